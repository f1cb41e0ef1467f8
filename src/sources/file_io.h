// Whole-file reading and atomic whole-file writing for the frame sources.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

/// The whole content of the regular file at `path`; no value when it cannot be opened or read
/// (a directory, a missing file, a read error).
std::optional<std::string> ReadWholeFile(const std::string& path);

/// Replaces the file at `path` with `content`: writes a temporary file in the same folder,
/// flushes it and renames it over the original, which keeps its permission bits. Gives false,
/// with the original untouched and the temporary file removed, when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace zephyra
