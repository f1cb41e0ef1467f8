// The headless CSV batch: the files are decoded as the open commands decode them, without a
// window and without a record limit, and every beacon becomes one row of the CSV report, which
// goes to a file or to standard output. Files are read in pieces; memory does not grow with them.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "core/regional.h"

namespace zephyra {

enum BatchExit : int {
    kBatchComplete = 0,
    kBatchIncomplete = 1,  ///< a file could not be read whole, or OUT could not be written
    kBatchUsage = 2,       ///< OUT may not be written (an input, not an earlier report, a folder)
};

struct BatchOptions {
    /// How much of a file is read at a time.
    std::size_t pieceSize = std::size_t{1} << 20;
    /// Show a progress line on `err` (a terminal) once the batch has run for a second.
    bool showProgress = false;
};

/// Decodes `arguments` (files, and the *.kss and *.csv files of folders; KISS logs first, then
/// SatNOGS exports, each group in name order) and writes the CSV report of every beacon to
/// `outPath` ("-", /dev/stdout, /dev/stderr and /dev/fd/N: the descriptor). OUT is checked and
/// opened before anything is read, as OpenOut says: it may not be an input, and an existing
/// regular file is replaced only when it is empty or begins with the report's header line.
/// Problems, also folder entries left out, go to `err`, each line starting with
/// "zephyra5-decoder: ".
int RunCsvBatch(const std::vector<std::string>& arguments, const std::string& outPath,
                const RegionalFormats& regional, std::ostream& err,
                const BatchOptions& options = {});

}  // namespace zephyra
