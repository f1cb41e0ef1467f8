// conf.ini read at start-up.
#include "config/startup_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "config/conf_values.h"
#include "files/file_io.h"

namespace zephyra {

namespace {

// Also used when there is no configuration folder, with noConfigFolder as the reason.
std::string notRead(const std::string& why) {
    return "conf.ini not read: " + why + "; the defaults apply";
}

/// `text` for a file that was not read, for `why`.
void refuse(ConfIniText& text, const std::string& why) {
    text.problem = notRead(why);
    text.reason = why;
}

}  // namespace

ConfIniText ReadConfIniFile(const std::string& path) {
    ConfIniText text;
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        struct stat entry {};
        // The kCannotBeRead reason from OpenRegularFile is reported as a path that is not a
        // regular file.
        if (reason == kCannotBeRead) {
            refuse(text, path + " is not a regular file");
        } else if (::lstat(path.c_str(), &entry) == 0) {
            // Something stands there (a dangling link, a file without read permission).
            refuse(text, path + ": " + reason);
        } else if (errno != ENOENT) {
            // errno is lstat's here. Only an absent path (ENOENT) leaves problem empty, so a
            // missing conf.ini gives the defaults silently; any other lstat failure, such as no
            // access to a parent folder, is reported.
            refuse(text, path + ": " + reason);
        }
        return text;
    }
    // One byte more than allowed tells a file that is too large, also one that grows.
    std::string bytes(kMaxConfIniBytes + 1, '\0');
    const ReadResult read = ReadFull(fd.get(), bytes);
    if (read.error != 0) {
        refuse(text, path + ": " + std::generic_category().message(read.error));
        return text;
    }
    const std::size_t used = read.size;
    if (used > kMaxConfIniBytes) {
        refuse(text, path + " is larger than 1 MiB");
        return text;
    }
    // Shrinks the buffer to the bytes read: a 300-byte file leaves a 300-character string.
    bytes.resize(used);
    text.bytes = std::move(bytes);
    struct stat status {};
    if (::fstat(fd.get(), &status) == 0) {
        // Keeps the permission bits only. If fstat fails, mode stays 0 and ReadableSecretWarning
        // never warns.
        text.mode = static_cast<unsigned>(status.st_mode) & 07777U;
    }
    return text;
}

std::string ReadableSecretWarning(const std::string& path, std::string_view bytes, unsigned mode) {
    // 077 covers the group and other bits: mode 0600 never warns, while 0644 warns when the text
    // holds a secret.
    if ((mode & 077U) == 0 || !ConfIniHoldsSecret(bytes)) {
        return {};
    }
    return "conf.ini: " + path +
           " holds a password or token and others may read it; make it readable by its owner "
           "only: chmod 600 " +
           path;
}

StartupSettings LoadStartupSettings(const ProgramPaths& paths) {
    if (paths.confIniPath.empty()) {
        StartupSettings settings;
        settings.problems.push_back(notRead(paths.noConfigFolder));
        return settings;
    }
    const ConfIniText text = ReadConfIniFile(paths.confIniPath);
    // No bytes: an absent file gives plain defaults, and any other failure adds its reason.
    if (!text.bytes) {
        StartupSettings settings;
        if (!text.problem.empty()) {
            settings.problems.push_back(text.problem);
        }
        return settings;
    }
    StartupSettings settings = ParseStartupSettings(paths, *text.bytes);
    if (std::string warning = ReadableSecretWarning(paths.confIniPath, *text.bytes, text.mode);
        !warning.empty()) {
        settings.problems.push_back(std::move(warning));
    }
    return settings;
}

StartupSettings ParseStartupSettings(const ProgramPaths& paths, std::string_view bytes) {
    StartupSettings settings = ParseConfIni(bytes);
    std::string& caFile = settings.forwarding.caFile;
    // Only a given CA file is resolved: ConfFilePath expands a leading "~" and takes a relative
    // path from the folder of conf.ini.
    if (!caFile.empty()) {
        caFile = ConfFilePath(paths, caFile);
    }
    return settings;
}

}  // namespace zephyra
