// The screenshot button "S": a picture of the window's client area, saved as a bitmap named
// after the file last opened and handed to the image converter, which makes a PNG of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_port.h"

class QWidget;

namespace zephyra {

struct TelemetryState;

/// What the capture needs of the main window.
class ScreenshotHost : public StatusLine, public MessagePort {
public:
    /// Shows or hides the chart-kind box `Check1` "B" and the screenshot button `Command1` "S".
    virtual void setCaptureButtonsVisible(bool visible) = 0;
    /// The client area whose pixels make the picture (the central widget, below the menu bar).
    virtual QWidget& clientArea() = 0;
};

inline constexpr std::string_view kConverterProgram = "nconvert";

/// The bitmap path before any protection: `imagePath` followed by the name part of
/// `currentFilePath` (from behind its last "/", at most as long as the position of its last
/// "." plus one), with every "txt" in the file name turned into "bmp". The folder part is kept
/// as configured.
std::string BitmapPath(std::string_view imagePath, std::string_view currentFilePath);

/// BitmapPath, renamed with ".bmp" where it would be read as a log or replace a file it must
/// not: a name ending in ".kss" or ".csv" (any letter case) always ends in ".bmp" instead, since
/// the open commands and the history read such a file as a log. Otherwise, where the path names
/// the opened file, an existing file that is not a bitmap or anything but a regular file (a
/// FIFO, a folder), first the extension becomes ".bmp", then ".bmp" is appended. No path when
/// the file name is empty (nothing opened) or every choice would replace such a file. `isInput`
/// names further files the bitmap must never replace (the files of the current open command,
/// the daily log).
std::optional<std::string> ProtectedBitmapPath(
    std::string_view imagePath, const std::string& currentFilePath,
    const std::function<bool(const std::string&)>& isInput = {});

/// The PNG path the status line names: the bitmap path with every "kss" in its file name turned
/// into "png".
std::string ConvertedStatusPath(std::string_view bitmapPath);

/// The PNG path the status line names for the bitmap saved at `bitmapPath` where BitmapPath
/// gave `wantedPath`: ConvertedStatusPath when they are the same; for a bitmap renamed with
/// ".bmp", the PNG the converter writes beside it (its ".bmp" turned into ".png").
std::string ConvertedStatusPath(std::string_view bitmapPath, std::string_view wantedPath);

/// The converter's arguments: PNG output, 256 colours, quiet, delete the source, then the
/// bitmap path as one argument (behind "./" when it begins with "-", so it is never an option).
std::vector<std::string> ConverterArguments(std::string_view bitmapPath);

/// The click on "S": hide "B" and "S", let pending events run, copy the client area, save it as
/// a bitmap, show both again and start the converter without waiting for it. Every outcome
/// ends up in the status line; a converter that cannot be started gets a message box.
void CaptureScreenshot(const TelemetryState& state, ScreenshotHost& host);

}  // namespace zephyra
