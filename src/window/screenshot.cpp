// Screenshot capture: naming, saving and converting the picture of the client area.
#include "window/screenshot.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/telemetry_state.h"
#include "core/text.h"
#include "files/file_io.h"
#include "reports/report_name.h"

namespace zephyra {
namespace {

constexpr std::string_view kBitmapExtension = ".bmp";

/// Where the file name of `path` starts.
std::size_t fileNameStart(std::string_view path) {
    return path.size() - FileNameOf(path).size();
}

/// `path` with every `from` in its file name replaced by `to`.
std::string replaceInFileName(std::string_view path, std::string_view from, std::string_view to) {
    std::string result(path);
    for (std::size_t at = result.find(from, fileNameStart(result)); at != std::string::npos;
         at = result.find(from, at + to.size())) {
        result.replace(at, from.size(), to);
    }
    return result;
}

/// Whether a bitmap may not replace what `path` names: anything but a regular file (a FIFO, a
/// folder, a link to either or to nothing), or a regular file whose content does not begin like
/// a BMP ("BM").
bool isExistingNonBitmap(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return false;
    }
    if (!std::filesystem::is_regular_file(path, error)) {
        return true;
    }
    return !FileBeginsWith(path, "BM").value_or(false);
}

bool wouldReplaceInput(const std::string& path, const std::string& currentFilePath,
                       const std::function<bool(const std::string&)>& isInput) {
    return NamesSameFile(path, currentFilePath) || (isInput && isInput(path)) ||
           isExistingNonBitmap(path);
}

/// A file name the open commands and the history take for a KISS log or a SatNOGS export.
bool namedLikeALog(std::string_view path) {
    const std::string_view name = FileNameOf(path);
    return EndsWithIgnoringCase(name, ".kss") || EndsWithIgnoringCase(name, ".csv");
}

/// `path` with the extension of its file name (or its end, when there is none) replaced by
/// `extension`.
std::string withExtension(std::string_view path, std::string_view extension) {
    const std::size_t nameStart = fileNameStart(path);
    const std::size_t dot = path.rfind('.');
    const std::size_t extensionStart =
        dot == std::string_view::npos || dot < nameStart ? path.size() : dot;
    std::string result(path.substr(0, extensionStart));
    result += extension;
    return result;
}

QString nativePath(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

/// Saves `picture` as a BMP through a temporary file; the reason when that fails.
std::optional<std::string> saveBitmap(const QImage& picture, const std::string& path) {
    QSaveFile file(nativePath(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString().toStdString();
    }
    if (!picture.save(&file, "BMP")) {
        file.cancelWriting();
        return std::string("the picture could not be encoded");
    }
    if (!file.commit()) {
        return file.errorString().toStdString();
    }
    return std::nullopt;
}

bool startConverter(const std::string& bitmapPath) {
    QStringList arguments;
    for (const std::string& argument : ConverterArguments(bitmapPath)) {
        arguments << nativePath(argument);
    }
    return QProcess::startDetached(
        QString::fromLatin1(kConverterProgram.data(),
                            static_cast<qsizetype>(kConverterProgram.size())),
        arguments);
}

}  // namespace

std::string BitmapPath(std::string_view imagePath, std::string_view currentFilePath) {
    // Positions count from 1; 0 means there is no such character.
    const std::size_t lastDot = currentFilePath.rfind('.');
    const std::size_t d = lastDot == std::string_view::npos ? 0 : lastDot + 1;
    const std::string_view namePart = currentFilePath.substr(fileNameStart(currentFilePath), d + 1);
    std::string path(imagePath);
    path += namePart;
    return replaceInFileName(path, "txt", "bmp");
}

std::optional<std::string> ProtectedBitmapPath(
    std::string_view imagePath, const std::string& currentFilePath,
    const std::function<bool(const std::string&)>& isInput) {
    const std::string path = BitmapPath(imagePath, currentFilePath);
    if (FileNameOf(path).empty()) {
        return std::nullopt;
    }
    // A bitmap named like a log would be read as one.
    const std::string choices[] = {
        namedLikeALog(path) ? std::string() : path,
        withExtension(path, kBitmapExtension),
        path + std::string(kBitmapExtension),
    };
    for (const std::string& choice : choices) {
        if (!choice.empty() && !wouldReplaceInput(choice, currentFilePath, isInput)) {
            return choice;
        }
    }
    return std::nullopt;
}

std::string ConvertedStatusPath(std::string_view bitmapPath) {
    return replaceInFileName(bitmapPath, "kss", "png");
}

std::string ConvertedStatusPath(std::string_view bitmapPath, std::string_view wantedPath) {
    if (bitmapPath == wantedPath) {
        return ConvertedStatusPath(bitmapPath);
    }
    // The converter names its PNG after the bitmap, with its own extension.
    return withExtension(bitmapPath, ".png");
}

std::vector<std::string> ConverterArguments(std::string_view bitmapPath) {
    std::string path(bitmapPath);
    if (path.starts_with('-')) {
        path.insert(0, "./");
    }
    return {"-out", "png", "-colors", "256", "-quiet", "-D", path};
}

void CaptureScreenshot(const TelemetryState& state, ScreenshotHost& host) {
    host.setCaptureButtonsVisible(false);
    // Let the window repaint without the two buttons before it is copied.
    QApplication::processEvents();
    const QImage picture = host.clientArea().grab().toImage();

    const std::string wanted = BitmapPath(state.ImagePath, state.CurrentFilePath);
    const auto path =
        ProtectedBitmapPath(state.ImagePath, state.CurrentFilePath,
                            [&state](const std::string& p) { return state.namesInputFile(p); });
    std::optional<std::string> failure;
    if (!path) {
        failure = FileNameOf(wanted).empty() ? "no input file" : "it would replace an input file";
    } else {
        // The installed program's own folder is made when the first picture goes there.
        if (!state.CreatableImageFolder.empty() &&
            state.ImagePath.starts_with(state.CreatableImageFolder)) {
            CreateFolderOf(*path);
        }
        failure = saveBitmap(picture, *path);
    }
    if (failure) {
        host.setCaptureButtonsVisible(true);
        host.setStatusText((path ? *path : wanted) + " could not be written: " + *failure);
        return;
    }

    host.setStatusText(*path + " saved");
    host.setCaptureButtonsVisible(true);
    if (!startConverter(*path)) {
        host.showMessage("Error", "nconvert.exe not found");
        return;
    }
    host.setStatusText(ConvertedStatusPath(*path, wanted) + " converted and saved");
}

}  // namespace zephyra
