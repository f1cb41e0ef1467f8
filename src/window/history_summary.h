// The history window's summary line and its tip: the beacons and files shown, what was left
// out, a cancelled reading, the problems with their reasons, and the result of the last save.
// Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sources/history.h"

namespace zephyra {

struct HistorySummaryText {
    std::string text;
    /// One line per problem: "path: reason", or the reason alone for the reading as a whole.
    std::string tip;
};

/// The summary of `data` after a reading with `problems` (path and reason; an empty path for
/// the reading as a whole), `cancelled` or not, with `note` (the result of the last save, or
/// empty) at its end; `limit` is the most beacons the window keeps.
HistorySummaryText HistorySummary(const HistoryData& data,
                                  const std::vector<std::pair<std::string, std::string>>& problems,
                                  bool cancelled, const std::string& note, std::size_t limit);

/// The summary line while reading: "Reading... 2 of 5 files, 1 beacon".
std::string ReadingProgressText(std::size_t done, std::size_t total, std::uint64_t beacons);

}  // namespace zephyra
