// What the history window saves: the visible beacons as the CSV table of the reports, and the
// check that a file to be written is none of the files the history was read from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/regional.h"
#include "sources/history.h"

namespace zephyra {

/// Writes the beacons of `data` received in [from, to] to `path` as the CSV report's table:
/// the header line, then per beacon its reception time in UTC ("yyyy-MM-dd HH:nn:ss.fff") and
/// its nine values as the panel shows them, each followed by ";", CR LF. Atomic; gives the
/// empty text on success, else why nothing was written. All nine channels must be kept.
std::string WriteHistoryCsv(const std::string& path, const HistoryData& data, std::int64_t from,
                            std::int64_t to, const RegionalFormats& formats);

/// The first of `inputs` that `path` names (by device and inode, so links count), or the
/// empty text when it names none.
std::string InputNamedBy(const std::string& path, const std::vector<std::string>& inputs);

}  // namespace zephyra
