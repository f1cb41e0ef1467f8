// Reading a file whole, for tests and benchmarks (the program itself reads its files in
// pieces): over the program's own reads, so that a benchmark's floor reads as fast as they do.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "files/file_io.h"

namespace zephyra::test {

/// The whole content of the regular file at `path`; no value when it cannot be opened or read.
inline std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    ::fstat(fd.get(), &info);
    // The size is a hint only: the file may grow or shrink while it is read.
    std::string bytes(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ReadResult read = ReadFull(fd.get(), std::span(bytes).subspan(used));
        used += read.size;
        if (read.error != 0) {
            return std::nullopt;
        }
        if (used < bytes.size()) {
            break;
        }
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace zephyra::test
