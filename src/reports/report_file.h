// Writing a file the user gets: the bytes go to a temporary file in the same folder, which then
// replaces the target in one rename, so a failed write never leaves half a file behind.
#pragma once

#include <string>
#include <string_view>

namespace zephyra {

struct FileWriteResult {
    bool written = false;
    std::string reason;  ///< why the file was not written; empty when it was
};

/// Writes `bytes` to `path` ("/" separates folders; a path without one lies in the current
/// folder). An existing file of that name is replaced and keeps its permissions; on failure it
/// stays as it was and the temporary file is removed.
[[nodiscard]] FileWriteResult WriteReportFile(const std::string& path, std::string_view bytes);

}  // namespace zephyra
