// The headless CSV batch: the files are imported as the open commands import them, without a
// window, and the CSV report of all records goes to a file or to standard output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/regional.h"

namespace zephyra {

enum BatchExit : int {
    kBatchComplete = 0,
    kBatchIncomplete = 1,  ///< a file could not be read, beacons did not fit, OUT not written
    kBatchUsage = 2,
};

/// Imports `files` (KISS logs first, then SatNOGS exports, each group in name order) and writes
/// the CSV report of records 1..RecordCount to `outPath`, or to `out` when it is "-". Problems go
/// to `err`, each line starting with "zephyra5-decoder: ".
int RunCsvBatch(const std::vector<std::string>& files, const std::string& outPath,
                const RegionalFormats& regional, const Clock& clock, std::ostream& out,
                std::ostream& err);

}  // namespace zephyra
