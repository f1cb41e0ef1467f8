// The headless chart: the files are read as the batch reads them, every timed beacon of the
// chosen channels is drawn against its reception time, and the picture is written as a PNG or
// an SVG.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "sources/history.h"

namespace zephyra {

/// Draws `data` as `request` asks and gives the bytes of the picture, in request.format, in
/// `picture`; false (with `reason`) when no picture could be made.
using PlotPainter = std::function<bool(const HistoryData& data, const PlotRequest& request,
                                       std::string& picture, std::string& reason)>;

/// How an SVG picture of this program begins: the XML declaration its writer puts first.
inline constexpr std::string_view kSvgSignature =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
inline constexpr std::string_view kNotAnSvgPicture =
    "exists and is not an SVG picture; it is left as it is";

/// Reads `arguments` (files, and the *.kss and *.csv files of folders, less OUT), draws them
/// with `paint` and writes the picture to request.out ("-", /dev/stdout, /dev/stderr and
/// /dev/fd/N: the descriptor). OUT is checked and opened before anything is read, as OpenOut
/// says: it may not be an input, and an existing regular file is replaced only when it is
/// empty or a picture of request.format (a PNG picture, or an SVG picture that begins with
/// kSvgSignature). Gives the batch's exit statuses; problems, folder entries left out and a
/// picture without beacons are said on `err`, each line starting with "zephyra5-decoder: ".
int RunPlot(const std::vector<std::string>& arguments, const PlotRequest& request,
            const PlotPainter& paint, std::ostream& err);

}  // namespace zephyra
