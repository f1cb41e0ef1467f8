// Temporary file plus rename, with POSIX calls so that every failure carries the system's reason.
#include "report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <system_error>

namespace zephyra {
namespace {

// The portable text for an errno value, such as "No such file or directory".
std::string ReasonOf(int error) {
    return std::generic_category().message(error);
}

FileWriteResult Failed(std::string reason) {
    return {false, std::move(reason)};
}

std::string TemporaryName(const std::string& folder, std::uint64_t token) {
    char digits[24];
    // A 64-bit token needs at most 16 hex digits, well within the 24-byte buffer.
    const auto end = std::to_chars(digits, digits + sizeof digits, token, 16).ptr;
    // The temporary name starts with "." and sits in the target's folder. It must be on the same
    // file system for the rename to replace the target in one step.
    return folder + ".zephyra5-" + std::string(digits, end) + ".tmp";
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

FileWriteResult WriteReportFile(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // An empty path or one ending in "/" names a folder, not a file: "logs/" gives nameStart 5 ==
    // size. "a.csv" gives folder "", so the temporary goes to the current folder.
    if (nameStart == path.size()) {
        return Failed("no file name");
    }
    const std::string folder = path.substr(0, nameStart);

    // Create a fresh temporary file beside the target; the umask applies as for any new file.
    std::random_device seed;
    std::mt19937_64 tokens(seed());
    std::string temporary;
    int fd = -1;
    // O_EXCL means an existing file is never opened. Only a name clash (EEXIST) is retried with a
    // new token, up to 16 times; any other open error ends the write at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder, tokens());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return Failed(ReasonOf(errno));
        }
    }
    if (fd < 0) {
        return Failed(ReasonOf(EEXIST));
    }

    // A file that is replaced keeps its permissions.
    struct stat existing {};
    // Only a regular file's bits are copied: permissions plus setuid, setgid and sticky. A failed
    // fchmod is ignored and leaves the umask-based mode.
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    }

    int error = 0;
    // fsync comes before the rename, so the name never points at bytes still only in memory.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        error = errno;
    }
    // The first errno is kept: a close error is recorded only when writing and syncing succeeded.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // The rename is attempted only after a clean write; on any error the target is untouched and
    // the temporary is removed.
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Failed(ReasonOf(error));
    }
    return {true, {}};
}

}  // namespace zephyra
