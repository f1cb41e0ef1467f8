// conf.ini read at start-up.
#include "config/startup_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/file_io.h"

namespace zephyra {

namespace {

std::string notRead(const std::string& why) {
    return "conf.ini not read: " + why + "; the defaults apply";
}

}  // namespace

ConfIniText ReadConfIniFile(const std::string& path) {
    ConfIniText text;
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        struct stat entry {};
        if (reason == kCannotBeRead) {
            text.problem = notRead(path + " is not a regular file");
        } else if (::lstat(path.c_str(), &entry) == 0) {
            // Something stands there (a dangling link, a file without read permission).
            text.problem = notRead(path + ": " + reason);
        } else if (errno != ENOENT) {
            text.problem = notRead(path + ": " + reason);
        }
        return text;
    }
    // One byte more than allowed tells a file that is too large, also one that grows.
    std::string bytes(kMaxConfIniBytes + 1, '\0');
    const ReadResult read = ReadFull(fd.get(), bytes);
    if (read.error != 0) {
        text.problem = notRead(path + ": " + std::generic_category().message(read.error));
        return text;
    }
    const std::size_t used = read.size;
    if (used > kMaxConfIniBytes) {
        text.problem = notRead(path + " is larger than 1 MiB");
        return text;
    }
    bytes.resize(used);
    text.bytes = std::move(bytes);
    return text;
}

StartupSettings LoadStartupSettings(const ProgramPaths& paths) {
    if (paths.confIniPath.empty()) {
        StartupSettings settings;
        settings.problems.push_back(notRead(paths.noConfigFolder));
        return settings;
    }
    const ConfIniText text = ReadConfIniFile(paths.confIniPath);
    if (!text.bytes) {
        StartupSettings settings;
        if (!text.problem.empty()) {
            settings.problems.push_back(text.problem);
        }
        return settings;
    }
    return ParseConfIni(*text.bytes);
}

}  // namespace zephyra
