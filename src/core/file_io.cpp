// Whole-file reading and atomic writing over plain POSIX calls, so that every failure carries
// the system's reason.
#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"

namespace zephyra {

namespace {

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

constexpr std::string_view kTemporarySuffix = ".zephyra-tmp";
constexpr int kRandomLength = 6;  // the XXXXXX of mkstemps
constexpr std::time_t kStaleSeconds = 3600;

/// The process id in a temporary file's name ".<name>.<pid>-XXXXXX.zephyra-tmp"; 0 when the
/// name is not one of ours.
pid_t temporaryOwner(std::string_view name) {
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporarySuffix)) {
        return 0;
    }
    name.remove_suffix(kTemporarySuffix.size());
    if (name.size() < kRandomLength + 1 || name[name.size() - kRandomLength - 1] != '-') {
        return 0;
    }
    name.remove_suffix(kRandomLength + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return 0;
    }
    pid_t pid = 0;
    const char* first = name.data() + dot + 1;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, pid);
    return error == std::errc{} && end == last && pid > 0 ? pid : 0;
}

/// Removes the temporary files of earlier writes in the folder `folderPrefix` ("" or a path
/// ending in "/") whose process is gone or that nobody has written to for an hour. A file that
/// a running instance is writing is left alone.
void removeStaleTemporaries(const std::string& folderPrefix) {
    DIR* dir = ::opendir(folderPrefix.empty() ? "." : folderPrefix.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = temporaryOwner(entry->d_name);
        if (owner == 0) {
            continue;
        }
        const std::string path = folderPrefix + entry->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const bool ownerGone = ::kill(owner, 0) != 0 && errno == ESRCH;
        const bool idle = now - info.st_mtime > kStaleSeconds;
        if (ownerGone || idle) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

/// `path` with its symbolic links followed: the file they lead to, whether or not it exists;
/// empty when the links go round in a circle.
std::string followLinks(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        return result;
    }
    // A link whose target does not exist yet: its target, link by link.
    constexpr int kMostLinks = 40;
    std::string current = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n < 0) {
            return current;
        }
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (!next.starts_with('/')) {
            const std::string_view folder = FolderOf(current);
            next = folder.empty() ? next : std::string(folder) + (folder == "/" ? "" : "/") + next;
        }
        current = std::move(next);
    }
    return {};
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool FileDescriptor::close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

FileDescriptor OpenRegularFile(const std::string& path, std::string& reason) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        reason = std::generic_category().message(errno);
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = kCannotBeRead;
        return FileDescriptor();
    }
    // Reads of a regular file never block; the flag is cleared all the same.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* reason) {
    std::string why;
    const FileDescriptor fd = OpenRegularFile(path, why);
    if (!fd.valid()) {
        if (reason != nullptr) {
            *reason = why;
        }
        return std::nullopt;
    }
    struct stat info {};
    ::fstat(fd.get(), &info);
    std::string bytes;
    // The size is a hint only: the file may grow or shrink while it is read.
    bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (reason != nullptr) {
                *reason = std::generic_category().message(errno);
            }
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

bool NamesSameFile(const std::string& first, const std::string& second) {
    if (first == second) {
        return true;
    }
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

AtomicFileWriter::AtomicFileWriter(const std::string& requestedPath) {
    if (FileNameOf(requestedPath).empty()) {
        m_reason = "no file name";
        return;
    }
    // A symbolic link is followed, so that the file it names is replaced and the link stays.
    m_target = followLinks(requestedPath);
    if (m_target.empty()) {
        fail(ELOOP);
        return;
    }
    const std::string& path = m_target;
    struct stat original {};
    const bool exists = ::stat(path.c_str(), &original) == 0;
    if (exists && !S_ISREG(original.st_mode)) {
        fail(S_ISDIR(original.st_mode) ? EISDIR : EINVAL);
        return;
    }
    // A file that may not be written stays as it is, even though its folder would allow the
    // rename.
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        fail(errno);
        return;
    }

    // The temporary file lies beside the target, so that rename stays on one file system and
    // replaces the target in one step. Its name shows whose it is, so that one left behind by a
    // killed run can be recognised and removed.
    const std::string_view fileName = FileNameOf(path);
    const std::string folderPrefix = path.substr(0, path.size() - fileName.size());
    removeStaleTemporaries(folderPrefix);
    std::string name = folderPrefix + "." + std::string(fileName) + ".";
    AppendDecimal(name, ::getpid());
    name += "-XXXXXX";
    name += kTemporarySuffix;
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    m_fd = FileDescriptor(::mkstemps(pattern.data(), static_cast<int>(kTemporarySuffix.size())));
    if (!m_fd.valid()) {
        fail(errno);
        return;
    }
    m_temporary = pattern.data();

    mode_t mode = 0;
    if (exists) {
        mode = original.st_mode & 07777;
        // Keeps the owner where the system allows it; a failure here is harmless.
        [[maybe_unused]] const int ignored = ::fchown(m_fd.get(), original.st_uid, original.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(m_fd.get(), mode) != 0) {
        fail(errno);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!m_committed && !m_temporary.empty()) {
        m_fd.close();
        ::unlink(m_temporary.c_str());
    }
}

void AtomicFileWriter::fail(int error) {
    if (m_reason.empty()) {
        m_reason = std::generic_category().message(error);
    }
}

bool AtomicFileWriter::write(std::string_view piece) {
    if (!valid()) {
        return false;
    }
    if (!writeAll(m_fd.get(), piece)) {
        fail(errno);
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit(const std::function<std::string()>& beforeRename) {
    if (!valid()) {
        return false;
    }
    if (::fsync(m_fd.get()) != 0 || !m_fd.close()) {
        fail(errno);
        return false;
    }
    // Last, so that nothing slow lies between the caller's check and the rename.
    if (beforeRename) {
        if (std::string refusal = beforeRename(); !refusal.empty()) {
            m_reason = std::move(refusal);
            return false;
        }
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        fail(errno);
        return false;
    }
    m_committed = true;
    return true;
}

FileWriteResult WriteFileAtomically(const std::string& path, std::string_view content) {
    AtomicFileWriter writer(path);
    if (!writer.write(content) || !writer.commit()) {
        return {false, writer.reason()};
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
