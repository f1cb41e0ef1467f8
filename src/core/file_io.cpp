// Whole-file reading and atomic writing over plain POSIX calls, so that every failure carries
// the system's reason.
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <vector>

#include "core/text.h"

namespace zephyra {

namespace {

/// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    /// Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) try {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string content;
    // The size is a hint only: the file may grow or shrink while it is read.
    std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    content.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            content.resize(content.size() * 2);
        }
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    content.resize(used);
    return content;
} catch (const std::bad_alloc&) {
    // A file too large for the memory at hand counts as unreadable.
    return std::nullopt;
}

FileWriteResult WriteFileAtomically(const std::string& requestedPath, std::string_view content) {
    const auto failed = [](int error) {
        return FileWriteResult{false, std::generic_category().message(error)};
    };
    const std::size_t slash = requestedPath.rfind('/');
    if (requestedPath.empty() || slash == requestedPath.size() - 1) {
        return {false, "no file name"};
    }
    // A symbolic link is followed, so that the file it names is replaced and the link stays.
    std::string path = requestedPath;
    if (char* resolved = ::realpath(requestedPath.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    struct stat original {};
    const bool exists = ::stat(path.c_str(), &original) == 0;
    if (exists && !S_ISREG(original.st_mode)) {
        return failed(S_ISDIR(original.st_mode) ? EISDIR : EINVAL);
    }
    // A file that may not be written stays as it is, even though its folder would allow the
    // rename.
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        return failed(errno);
    }

    // mkstemp makes the temporary file beside the target, so that rename stays on one file
    // system and replaces the target in one step.
    std::vector<char> pattern(path.begin(), path.end());
    const char suffix[] = ".tmp.XXXXXX";
    pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);  // the NUL included
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0) {
        return failed(errno);
    }
    const std::string temporary(pattern.data());

    mode_t mode = 0;
    if (exists) {
        mode = original.st_mode & 07777;
        // Keeps the owner where the system allows it; a failure here is harmless.
        [[maybe_unused]] const int ignored = ::fchown(fd.get(), original.st_uid, original.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error = 0;
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 ||
        !fd.close()) {
        error = errno;
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        fd.close();
        ::unlink(temporary.c_str());
        return failed(error);
    }
    return {true, {}};
}

FileWriteResult WriteNewFileAtomically(const std::string& path, std::string_view content) {
    const auto failed = [](int error) {
        return FileWriteResult{false, std::generic_category().message(error)};
    };
    if (path.empty() || path.back() == '/') {
        return {false, "no file name"};
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        return failed(EEXIST);
    }
    std::vector<char> pattern(path.begin(), path.end());
    const char suffix[] = ".tmp.XXXXXX";
    pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);  // the NUL included
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0) {
        return failed(errno);
    }
    const std::string temporary(pattern.data());
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int error = 0;
    // link() fails when the name exists by now, where rename() would replace it.
    if (::fchmod(fd.get(), 0666 & ~mask) != 0 || !writeAll(fd.get(), content) ||
        ::fsync(fd.get()) != 0 || !fd.close() || ::link(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    fd.close();
    ::unlink(temporary.c_str());
    if (error != 0) {
        return failed(error);
    }
    return {true, {}};
}

std::string CreateFolders(const std::string& folder, unsigned mode) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) == 0) {
        return folder.empty() || S_ISDIR(info.st_mode) ? std::string()
                                                       : std::generic_category().message(ENOTDIR);
    }
    // Each prefix that ends before a "/" in turn, then the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 &&
            errno != EEXIST) {
            return std::generic_category().message(errno);
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    if (::stat(folder.c_str(), &info) != 0) {
        return std::generic_category().message(errno);
    }
    return S_ISDIR(info.st_mode) ? std::string() : std::generic_category().message(ENOTDIR);
}

std::string CreateFolderOf(const std::string& filePath, unsigned mode) {
    return CreateFolders(std::string(FolderOf(filePath)), mode);
}

}  // namespace zephyra
