// Reads, writes, file identities and atomic writing over plain POSIX calls, so that every
// failure carries the system's reason.
#include "files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace zephyra {

std::string_view FileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

namespace {

constexpr std::string_view kTemporarySuffix = ".zephyra-tmp";
constexpr std::size_t kRandomLength = 6;
/// How much of the target's name a temporary name keeps: enough to tell whose it is, short
/// enough that a target named as long as the system allows still gets a temporary file.
constexpr std::size_t kNameHeadLength = 32;
constexpr int kNameAttempts = 100;
constexpr char kMarkValue = '1';

/// Six letters or digits, different at every call.
std::string randomLetters() {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::array<unsigned char, kRandomLength> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(bytes.size())) {
        // Without the system's randomness the names still differ; the exclusive creation
        // catches what they share.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                            (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
        for (unsigned char& byte : bytes) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string letters;
    for (const unsigned char byte : bytes) {
        letters += kLetters[byte % kLetters.size()];
    }
    return letters;
}

/// A fresh temporary name for a file named `fileName`: ".<head of the name>-XXXXXX.zephyra-tmp".
/// The head is cut between characters, never within one of UTF-8.
std::string temporaryName(std::string_view fileName) {
    std::size_t cut = std::min(fileName.size(), kNameHeadLength);
    while (cut > 0 && cut < fileName.size() &&
           (static_cast<unsigned char>(fileName[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string name = ".";
    name += fileName.substr(0, cut);
    name += '-';
    name += randomLetters();
    name += kTemporarySuffix;
    return name;
}

/// True when `name` has the shape of a temporary name ".<head>-XXXXXX.zephyra-tmp".
bool looksTemporary(std::string_view name) {
    if (name.size() < 2 + kRandomLength + kTemporarySuffix.size() || name.front() != '.' ||
        !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    name.remove_suffix(kTemporarySuffix.size());
    return name[name.size() - kRandomLength - 1] == '-';
}

bool hasMark(int fd) {
    return ::fgetxattr(fd, kTemporaryMark, nullptr, 0) >= 0;
}

/// Removes what killed writers left in the folder `folderPrefix` ("" or a path ending in "/"):
/// files named as temporaries, marked as ours, of this user, that nobody holds locked. Anything
/// else stays, whatever its name or age.
void removeLeftTemporaries(const std::string& folderPrefix) {
    const int folderFd = ::open(folderPrefix.empty() ? "." : folderPrefix.c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!looksTemporary(entry->d_name)) {
            continue;
        }
        const FileDescriptor fd(::openat(
            folderFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
        struct stat info {};
        if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != user || !hasMark(fd.get())) {
            continue;
        }
        // A writer holds its lock until its file has its final name and no mark: the lock is
        // free only for a writer that was killed. The name must still lead to the same marked
        // file once the lock is ours.
        struct stat now {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && hasMark(fd.get()) &&
            ::fstatat(folderFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

/// The name under which the system shows an open file, for linking a file that has none.
std::string openFilePath(int fd) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), fd).ptr;
    return "/proc/self/fd/" + std::string(digits.data(), end);
}

/// Renames `from` to `to` unless `to` exists. Where the file system cannot rename so, a hard
/// link does the same; where it has no hard links either, a plain rename is the best there is.
int renameToNewName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) {
        return errno;
    }
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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

int WriteAll(int fd, std::string_view bytes, std::optional<std::uint64_t> offset) {
    while (!bytes.empty()) {
        const ssize_t n =
            offset ? ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
                   : ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (offset) {
            *offset += static_cast<std::uint64_t>(n);
        }
    }
    return 0;
}

ReadResult ReadSome(int fd, std::span<char> buffer, std::optional<std::uint64_t> offset) {
    for (;;) {
        const ssize_t n =
            offset ? ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(*offset))
                   : ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            return {static_cast<std::size_t>(n), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

ReadResult ReadFull(int fd, std::span<char> buffer, std::optional<std::uint64_t> offset) {
    ReadResult result;
    while (result.size < buffer.size()) {
        const ReadResult piece =
            ReadSome(fd, buffer.subspan(result.size),
                     offset ? std::optional<std::uint64_t>(*offset + result.size) : std::nullopt);
        if (piece.error != 0) {
            result.error = piece.error;
            break;
        }
        if (piece.size == 0) {
            break;
        }
        result.size += piece.size;
    }
    return result;
}

int TryLockExclusive(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

std::optional<bool> FileBeginsWith(const std::string& path, std::string_view start,
                                   std::string* reason) {
    std::string why;
    const FileDescriptor fd = OpenRegularFile(path, why);
    if (!fd.valid()) {
        if (reason != nullptr) {
            *reason = std::move(why);
        }
        return std::nullopt;
    }
    std::string beginning(start.size(), '\0');
    const ReadResult read = ReadFull(fd.get(), beginning);
    return read.size == start.size() && beginning == start;
}

bool IsForeignFile(const std::string& path, std::string_view start) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        return false;
    }
    // What cannot be read cannot be shown to be ours.
    return !FileBeginsWith(path, start).value_or(false);
}

namespace {

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLinks) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

bool NamesSameFile(const std::string& first, const std::string& second) {
    return FindSameFile(first, std::span<const std::string>(&second, 1)).has_value();
}

std::optional<std::size_t> FindSameFile(const std::string& path,
                                        std::span<const std::string> files) {
    const std::optional<FileIdentity> identity = IdentityOf(path);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == path || (identity && IdentityOf(files[i]) == identity)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> FindFile(const FileIdentity& identity,
                                    std::span<const std::string> files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (IdentityOf(files[i]) == identity) {
            return i;
        }
    }
    return std::nullopt;
}

AtomicFileWriter::AtomicFileWriter(const std::string& requestedPath, TemporaryKind kind,
                                   std::optional<unsigned> permissions) {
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
    m_replaces = ::stat(path.c_str(), &original) == 0;
    if (m_replaces && !S_ISREG(original.st_mode)) {
        fail(S_ISDIR(original.st_mode) ? EISDIR : EINVAL);
        return;
    }
    // A file that may not be written stays as it is, even though its folder would allow the
    // rename.
    if (m_replaces && ::access(path.c_str(), W_OK) != 0) {
        fail(errno);
        return;
    }

    // The temporary file lies in the target's folder, so that the rename stays on one file
    // system and replaces the target in one step.
    const std::string_view fileName = FileNameOf(path);
    m_folderPrefix = path.substr(0, path.size() - fileName.size());
    removeLeftTemporaries(m_folderPrefix);
    if (kind == TemporaryKind::Anonymous && !openAnonymous()) {
        return;
    }
    if (!m_fd.valid() && !openNamed()) {
        return;
    }
    markAndLock();

    mode_t mode = 0;
    if (m_replaces) {
        mode = original.st_mode & 07777;
        // Keeps the owner where the system allows it; a failure here is harmless.
        [[maybe_unused]] const int ignored = ::fchown(m_fd.get(), original.st_uid, original.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (permissions) {
        mode = static_cast<mode_t>(*permissions & 07777);
    }
    if (::fchmod(m_fd.get(), mode) != 0) {
        fail(errno);
    }
}

bool AtomicFileWriter::openAnonymous() {
    const std::string folder = m_folderPrefix.empty() ? "." : m_folderPrefix;
    FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // A file system without such files (or a system from before them) gets a named one.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return true;
        }
        fail(errno);
        return false;
    }
    // The file is named at the commit through its entry in /proc; without /proc it could not
    // be, and a named file is taken instead.
    struct stat info {};
    if (::stat(openFilePath(fd.get()).c_str(), &info) != 0) {
        return true;
    }
    m_fd = std::move(fd);
    m_kind = TemporaryKind::Anonymous;
    return true;
}

bool AtomicFileWriter::openNamed() {
    const std::string_view fileName = FileNameOf(m_target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = m_folderPrefix + temporaryName(fileName);
        m_fd = FileDescriptor(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (m_fd.valid()) {
            m_temporary = std::move(name);
            m_kind = TemporaryKind::Named;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    fail(errno);
    return false;
}

void AtomicFileWriter::markAndLock() {
    // The lock comes first: a clean-up that sees the mark finds the lock taken. Without a lock
    // there is no mark, so that the file is never taken for one a killed writer left.
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) {
        m_marked = ::fsetxattr(m_fd.get(), kTemporaryMark, &kMarkValue, 1, 0) == 0;
    }
}

bool AtomicFileWriter::removeMark() {
    if (m_marked && ::fremovexattr(m_fd.get(), kTemporaryMark) != 0 && errno != ENODATA) {
        fail(errno);
        return false;
    }
    m_marked = false;
    return true;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!m_committed) {
        discard();
    }
}

void AtomicFileWriter::discard() {
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_fd.close();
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
    if (const int error = WriteAll(m_fd.get(), piece); error != 0) {
        fail(error);
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit(const std::function<std::string()>& beforeRename) {
    if (!valid()) {
        return false;
    }
    m_committed = putInPlace(beforeRename);
    if (!m_committed) {
        discard();
    }
    return m_committed;
}

bool AtomicFileWriter::askBeforeNaming(const std::function<std::string()>& beforeRename) {
    // Last, so that nothing slow lies between the caller's check and the naming.
    if (beforeRename) {
        if (std::string refusal = beforeRename(); !refusal.empty()) {
            m_reason = std::move(refusal);
            return false;
        }
    }
    return true;
}

bool AtomicFileWriter::putInPlace(const std::function<std::string()>& beforeRename) {
    if (::fsync(m_fd.get()) != 0) {
        fail(errno);
        return false;
    }
    // The file loses its mark before it takes the target's name, which may look like a
    // temporary one: a file the user named is never cleaned up.
    if (m_kind == TemporaryKind::Anonymous) {
        if (!m_replaces) {
            // Named straight at the target; the link fails when something has appeared there.
            if (!removeMark() || !askBeforeNaming(beforeRename) ||
                ::linkat(AT_FDCWD, openFilePath(m_fd.get()).c_str(), AT_FDCWD, m_target.c_str(),
                         AT_SYMLINK_FOLLOW) != 0) {
                fail(errno);
                return false;
            }
            // The content is on the disk since the fsync; a late close error changes nothing.
            m_fd.close();
            return true;
        }
        // A name of its own first (marked and locked, so that a kill now leaves a file the
        // clean-up removes), then the rename over the target.
        if (!linkTemporaryName()) {
            return false;
        }
    }
    if (!removeMark() || !m_fd.close()) {
        fail(errno);
        return false;
    }
    if (!askBeforeNaming(beforeRename)) {
        return false;
    }
    const int error = m_replaces
                          ? (::rename(m_temporary.c_str(), m_target.c_str()) == 0 ? 0 : errno)
                          : renameToNewName(m_temporary, m_target);
    if (error != 0) {
        fail(error);
        return false;
    }
    m_temporary.clear();
    return true;
}

bool AtomicFileWriter::linkTemporaryName() {
    const std::string source = openFilePath(m_fd.get());
    const std::string_view fileName = FileNameOf(m_target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = m_folderPrefix + temporaryName(fileName);
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temporary = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    fail(errno);
    return false;
}

FileWriteResult WriteFileAtomically(const std::string& path, std::string_view content,
                                    TemporaryKind kind) {
    AtomicFileWriter writer(path, kind);
    if (!writer.write(content) || !writer.commit()) {
        return {false, writer.reason()};
    }
    return {true, {}};
}

FileWriteResult WriteNewFileAtomically(const std::string& path, std::string_view content,
                                       TemporaryKind kind) {
    // A dangling link counts as a name that is taken: its target is not written.
    struct stat existing {};
    if (!FileNameOf(path).empty() && ::lstat(path.c_str(), &existing) == 0) {
        return {false, std::generic_category().message(EEXIST)};
    }
    AtomicFileWriter writer(path, kind);
    if (writer.valid() && writer.replaces()) {
        return {false, std::generic_category().message(EEXIST)};  // it has appeared meanwhile
    }
    if (!writer.write(content) || !writer.commit()) {
        return {false, writer.reason()};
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

std::string AppendToFile(const std::string& path, std::string_view bytes) {
    // A FIFO or a device in the file's place must not hold up the writer: it is opened without
    // blocking and refused. A symbolic link is never followed, so that the bytes never land in
    // a file that a link in the folder points to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return std::string(kNotRegularFile);
    }
    constexpr int kFlags =
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    FileDescriptor file(::open(path.c_str(), kFlags, 0666));
    if (!file.valid() && errno == ENOENT) {
        // The folder is made when the first file is written into it.
        const std::string failure = CreateFolderOf(path);
        if (!failure.empty()) {
            return failure;
        }
        file = FileDescriptor(::open(path.c_str(), kFlags, 0666));
    }
    if (!file.valid()) {
        // A link put in the file's place since the check above.
        return errno == ELOOP ? std::string(kNotRegularFile)
                              : std::generic_category().message(errno);
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::string(kNotRegularFile);
    }
    if (const int error = WriteAll(file.get(), bytes); error != 0) {
        return std::generic_category().message(error);
    }
    if (!file.close() && errno != EINTR) {
        return std::generic_category().message(errno);
    }
    return {};
}

}  // namespace zephyra
