// The history's CSV table: the beacons received in a span of time, as the CSV report's table.
// It is written row by row into an atomic writer, so that a long table never stands whole in
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/channel_column.h"
#include "core/channel_table.h"
#include "core/regional.h"

namespace zephyra {

/// Writes the beacons received in [from, to] to `path` as the CSV report's table: the header
/// line, then per beacon its reception time in UTC ("yyyy-MM-dd HH:nn:ss.fff") and its nine
/// values as the panel shows them, each followed by ";", CR LF. Beacon i was received at
/// times[i] (milliseconds since 1970 UTC, ascending) and carried values[c][i]; every channel
/// must hold a value per beacon. Atomic; gives the empty text on success, else why nothing was
/// written.
std::string WriteHistoryCsv(const std::string& path, std::span<const std::int64_t> times,
                            const std::array<ChannelColumn, kChannelCount>& values,
                            std::int64_t from, std::int64_t to, const RegionalFormats& formats);

}  // namespace zephyra
