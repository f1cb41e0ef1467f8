// The one reading loop over a batch of files: each file through the reader of its kind into one
// frame sink, with progress, a way to stop, and the reception time carried over from file to
// file or cleared between them. The headless batch, the headless chart and the history read
// their files with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame.h"

namespace zephyra {

/// The two kinds of file the program reads.
enum class FileKind : std::uint8_t {
    Kiss,     ///< a KISS log
    Satnogs,  ///< a SatNOGS CSV export
};

/// A name ending in ".csv" (any letter case) is a SatNOGS export, any other a KISS log.
FileKind FileKindOf(std::string_view path);

/// What becomes of the reception time in force when the next file begins.
enum class TimeBetweenFiles : std::uint8_t {
    CarriedOver,  ///< as the open commands do: a file's first frames take the last file's time
    Cleared,      ///< a file's frames before its first timestamp have no reception time
};

struct FileBatchOptions {
    /// How much of a file is read at a time.
    std::size_t pieceSize = std::size_t{1} << 20;
    TimeBetweenFiles timeBetweenFiles = TimeBetweenFiles::CarriedOver;
    /// Runs as each file begins, with its place in the batch (from 0) and its path.
    std::function<void(std::size_t index, const std::string& path)> fileBegins;
    /// Runs before each file, now and then while one is read, and at the end, with the files
    /// done and the files in all; reading stops as soon as it gives false.
    std::function<bool(std::size_t filesDone, std::size_t files)> progress;
    /// Runs for each file that could not be read whole, with why.
    std::function<void(const std::string& path, const std::string& why)> problem;
    /// The end of what `problem` says of a file during whose reading memory ran out.
    std::string outOfMemoryNote = "the file's frames are missing or incomplete";
};

/// One file of a batch.
struct BatchFile {
    std::string path;
    FileKind kind;
};

/// Reads `files` in order, each whole, handing every frame to `sink`. Gives false when the
/// progress function stopped it.
bool ReadFileBatch(const std::vector<BatchFile>& files, FrameSink& sink,
                   const FileBatchOptions& options);

/// The files of a plan's two lists: the KISS logs, then the SatNOGS exports.
std::vector<BatchFile> BatchFiles(const std::vector<std::string>& kissFiles,
                                  const std::vector<std::string>& csvFiles);

}  // namespace zephyra
