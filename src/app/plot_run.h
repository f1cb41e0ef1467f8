// The headless chart: the files are read as the batch reads them, every timed beacon of the
// chosen channels is drawn against its reception time, and the picture is written as a PNG.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "sources/history.h"

namespace zephyra {

/// Draws `data` as `request` asks and gives the PNG bytes in `png`; false (with `reason`) when
/// no picture could be made.
using PlotPainter = std::function<bool(const HistoryData& data, const PlotRequest& request,
                                       std::string& png, std::string& reason)>;

/// Reads `arguments` (files, and the *.kss and *.csv files of folders, less OUT), draws them
/// with `paint` and writes the picture to request.out ("-", /dev/stdout, /dev/stderr and
/// /dev/fd/N: the descriptor). OUT is checked and opened before anything is read, as OpenOut
/// says: it may not be an input, and an existing regular file is replaced only when it is
/// empty or a PNG picture. Gives the batch's exit statuses; problems, folder entries left out
/// and a picture without beacons are said on `err`, each line starting with
/// "zephyra5-decoder: ".
int RunPlot(const std::vector<std::string>& arguments, const PlotRequest& request,
            const PlotPainter& paint, std::ostream& err);

}  // namespace zephyra
