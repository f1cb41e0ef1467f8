// The headless batch: the files are decoded as the open commands decode them, without a window
// and without a record limit, and every beacon becomes one line of the output, which goes to a
// file or to standard output: a row of the CSV report (--csv), a JSON object (--json) or a line
// of InfluxDB's line protocol (--influx). Files are read in pieces; memory does not grow with
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "core/regional.h"

namespace zephyra {

enum BatchExit : int {
    kBatchComplete = 0,
    kBatchIncomplete = 1,  ///< a file could not be read whole, or OUT could not be written
    kBatchUsage = 2,       ///< OUT may not be written (an input, not an earlier output, a folder)
};

inline constexpr std::string_view kNotAnEarlierJsonExport =
    "exists and is not an earlier output of --json (its first line is not a beacon's JSON "
    "object); it is left as it is";
inline constexpr std::string_view kNotAnEarlierInfluxExport =
    "exists and is not an earlier output of --influx (its first line is not one of the "
    "measurement zephyra5); it is left as it is";

struct BatchOptions {
    /// How much of a file is read at a time.
    std::size_t pieceSize = std::size_t{1} << 20;
    /// Show a progress line on `err` (a terminal) once the batch has run for a second.
    bool showProgress = false;
    /// The station's callsign, for JSON's "station" and InfluxDB's station tag; empty: none.
    std::string station;
};

/// Decodes `arguments` (files, and the *.kss and *.csv files of folders; KISS logs first, then
/// SatNOGS exports, each group in name order) and writes every beacon in `format` to `outPath`
/// ("-", /dev/stdout, /dev/stderr and /dev/fd/N: the descriptor). OUT is checked and opened
/// before anything is read, as OpenOut says: it may not be an input, and an existing regular
/// file is replaced only when it is empty or an earlier output of the same format (it begins
/// with the report's header line, with a JSON object of a beacon, or with a line of the
/// measurement zephyra5). JSON and InfluxDB lines need a reception time: beacons without one
/// are left out and counted. Problems, also folder entries left out, go to `err`, each line
/// starting with "zephyra5-decoder: ".
int RunBatch(const std::vector<std::string>& arguments, const std::string& outPath,
             BatchFormat format, const RegionalFormats& regional, std::ostream& err,
             const BatchOptions& options = {});

/// The line that counts the beacons left out for want of a reception time, without the
/// program's name: "3 beacons without a reception time are left out" ("1 beacon ... is").
std::string UntimedBeaconsText(std::uint64_t count);

}  // namespace zephyra
