// Whole-file reading, and atomic whole-file writing for every file the user gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

/// The whole content of the regular file at `path`; no value when it cannot be opened or read
/// (a directory, a missing file, a read error).
std::optional<std::string> ReadWholeFile(const std::string& path);

struct FileWriteResult {
    bool written = false;
    std::string reason;  ///< why the file was not written (the system's words); empty when it was
};

/// Writes `content` to `path`: a temporary file in the same folder is written, flushed and
/// renamed over the target, which keeps its permission bits (a new file gets the usual ones).
/// A symbolic link is followed. On failure the target is untouched and no temporary file stays;
/// an existing target that is not a regular file, or that may not be written, is refused.
[[nodiscard]] FileWriteResult WriteFileAtomically(const std::string& path,
                                                  std::string_view content);

/// Writes `content` to `path` only when nothing of that name exists: a temporary file beside
/// it is written, flushed and linked to the name, so that a reader never sees a part of it and
/// an existing file is never replaced (then `written` is false and `reason` says so).
[[nodiscard]] FileWriteResult WriteNewFileAtomically(const std::string& path,
                                                     std::string_view content);

/// Creates `folder` and every missing folder above it, each with `mode` (less the umask), as
/// `mkdir -p` does. Gives the empty text when the folder exists afterwards, else the reason.
std::string CreateFolders(const std::string& folder, unsigned mode = 0700);

/// CreateFolders for the folder that holds `filePath`; nothing to do for a bare file name.
std::string CreateFolderOf(const std::string& filePath, unsigned mode = 0700);

}  // namespace zephyra
