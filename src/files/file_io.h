// The program's file primitives: reads and writes that go on after an interruption, which file
// a path names, and atomic whole-file writing for every file the user gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zephyra {

/// The part of `path` behind its last "/" (all of it when there is none).
std::string_view FileNameOf(std::string_view path);
/// The part of `path` before its last "/"; "/" for a file in the root folder, empty when there
/// is no "/".
std::string_view FolderOf(std::string_view path);

/// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    /// Closes now and reports whether the close succeeded.
    bool close();

private:
    int m_fd;
};

/// What every read of a file says when the path names no regular file (a folder, a FIFO, a
/// device).
inline constexpr std::string_view kCannotBeRead = "cannot be read";
/// What a write says about a path that names something other than a regular file.
inline constexpr std::string_view kNotRegularFile = "is not a regular file";

/// Opens the regular file at `path` for reading. A FIFO or a device is opened without blocking
/// and refused, so that nothing that is not a file can hold the program up. On failure the
/// descriptor is invalid and `reason` says why (the system's words, or kCannotBeRead).
FileDescriptor OpenRegularFile(const std::string& path, std::string& reason);

/// Writes every byte of `bytes` to `fd`, going on after an interruption or a partial write.
/// At `offset` (pwrite) when given, else at the descriptor's position. Gives 0, or the errno of
/// the write that failed (ENOSPC for a write that took nothing).
int WriteAll(int fd, std::string_view bytes, std::optional<std::uint64_t> offset = std::nullopt);

/// What a read gave: the number of bytes that came, and the errno of a read that failed (0
/// when none did).
struct ReadResult {
    std::size_t size = 0;
    int error = 0;
};

/// One read of at most buffer.size() bytes, again after an interruption; size 0 at the end of
/// the file. From `offset` (pread) when given, else from the descriptor's position.
ReadResult ReadSome(int fd, std::span<char> buffer,
                    std::optional<std::uint64_t> offset = std::nullopt);

/// Reads until `buffer` is full, the file ends or a read fails, again after an interruption:
/// a size below buffer.size() without an error means the file ended. From `offset` (pread)
/// when given, else from the descriptor's position.
ReadResult ReadFull(int fd, std::span<char> buffer,
                    std::optional<std::uint64_t> offset = std::nullopt);

/// Takes the exclusive lock (flock) of the file open as `fd` without waiting, again after an
/// interruption. Gives 0, EWOULDBLOCK when another open file holds the lock, or the errno of
/// the call that failed. The lock lasts while the file stays open.
int TryLockExclusive(int fd);

/// Whether the regular file at `path` begins with `start`; a beginning that cannot be read
/// does not. No value when the path cannot be opened as a regular file: `reason`, when given,
/// receives why (as OpenRegularFile says).
std::optional<bool> FileBeginsWith(const std::string& path, std::string_view start,
                                   std::string* reason = nullptr);

/// A file by device and inode: every name that leads to it, links included, gives the same.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The file that `path` leads to, links followed; with `followLinks` false the entry itself
/// (a link is then a file of its own). No value when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path, bool followLinks = true);
/// The file open as `fd`; no value for a descriptor that is not open.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

/// True when both paths name the same file: the same text, or the same existing file by device
/// and inode (so symbolic and hard links count).
bool NamesSameFile(const std::string& first, const std::string& second);

/// The index of the first of `files` that names the same file as `path`, as NamesSameFile
/// says; no value when none does.
std::optional<std::size_t> FindSameFile(const std::string& path,
                                        std::span<const std::string> files);

/// The index of the first of `files` that leads to the file `identity` (links followed); no
/// value when none does.
std::optional<std::size_t> FindFile(const FileIdentity& identity,
                                    std::span<const std::string> files);

struct FileWriteResult {
    bool written = false;
    std::string reason;  ///< why the file was not written (the system's words); empty when it was
};

/// Where a writer keeps the content until its commit.
enum class TemporaryKind {
    /// A file without a name (O_TMPFILE) in the target's folder that is named only at the
    /// commit, so that a writer that is killed leaves nothing behind. Where the file system has
    /// no such files, a named one is taken instead.
    Anonymous,
    /// A named file beside the target, marked with kTemporaryMark and locked (flock) while it
    /// is written.
    Named,
};

/// The extended attribute that marks a named temporary file of this program. The clean-up
/// before each write removes only files named as its temporaries that carry this mark, belong
/// to the same user and are locked by nobody; a file system without extended attributes thus
/// gets no clean-up, and a file of the user is never removed.
inline constexpr char kTemporaryMark[] = "user.zephyra5-decoder.tmp";

/// True when `path` leads to a regular file that is not empty and does not begin with `start`,
/// or whose beginning cannot be read: a file that a writer of content beginning with `start`
/// must leave alone. A missing file, an empty one and one that is not regular give false.
bool IsForeignFile(const std::string& path, std::string_view start);

/// Writes a file in pieces and puts it in place in one step: the pieces go to a temporary file
/// in the target's folder (see TemporaryKind), which commit() flushes and renames over the
/// target. Without a commit the target stays as it was and no temporary file stays.
/// A symbolic link is followed, also one whose target does not exist yet, so that the link
/// stays; an existing target that is not a regular file, or that may not be written, is
/// refused. A target that did not exist when the writer was made is not replaced by the
/// commit when something has appeared there since ("File exists").
/// Temporary names are ".<the target's name, cut to 32 bytes>-XXXXXX.zephyra-tmp", so that
/// a target whose name is as long as the system allows can still be written.
class AtomicFileWriter {
public:
    /// `permissions`, when given, are the file's permission bits instead of the target's (or,
    /// for a new file, the usual ones); they hold from before the first byte is written.
    explicit AtomicFileWriter(const std::string& path,
                              TemporaryKind kind = TemporaryKind::Anonymous,
                              std::optional<unsigned> permissions = std::nullopt);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    /// True while the temporary file is open and every write has succeeded.
    bool valid() const { return m_fd.valid() && m_reason.empty(); }
    /// Why the writer failed (the system's words); empty while it has not.
    const std::string& reason() const { return m_reason; }
    /// The file the writer replaces: the target with links followed.
    const std::string& target() const { return m_target; }
    /// The kind of temporary file in use: Named where an anonymous one was asked for and the
    /// file system has none.
    TemporaryKind kind() const { return m_kind; }
    /// Whether the target existed when the writer was made: then the commit replaces it;
    /// otherwise the commit fails when a file has appeared there since.
    bool replaces() const { return m_replaces; }

    bool write(std::string_view piece);
    /// Flushes, closes and renames the temporary over the target. `beforeRename`, when given,
    /// runs just before the rename: a text it gives ends the commit with that reason, and the
    /// target stays as it was.
    bool commit(const std::function<std::string()>& beforeRename = {});

private:
    void fail(int error);
    /// Flushes the file and gives it the target's name; false, with the reason, when it fails.
    bool putInPlace(const std::function<std::string()>& beforeRename);
    /// Runs the caller's last check; false, with its reason, when it refuses.
    bool askBeforeNaming(const std::function<std::string()>& beforeRename);
    /// Removes the temporary file: it has no name any more.
    void discard();
    /// Opens a file without a name in the target's folder; true also where the file system
    /// has none (then nothing is open), false on a failure that a named file would share.
    bool openAnonymous();
    bool openNamed();
    void markAndLock();
    bool removeMark();
    /// Gives the anonymous file a temporary name beside the target.
    bool linkTemporaryName();

    std::string m_target;
    std::string m_folderPrefix;  ///< the target's folder, ending in "/", or empty
    std::string m_temporary;     ///< the temporary file's name while it has one
    FileDescriptor m_fd;
    std::string m_reason;
    TemporaryKind m_kind = TemporaryKind::Named;
    bool m_replaces = false;  ///< whether the target existed when the writer was made
    bool m_marked = false;
    bool m_committed = false;
};

/// Writes `content` to `path` through an AtomicFileWriter: the target is replaced in one step
/// and keeps its permission bits (a new file gets the usual ones). On failure the target is
/// untouched, no temporary file stays and `reason` says why.
[[nodiscard]] FileWriteResult WriteFileAtomically(const std::string& path, std::string_view content,
                                                  TemporaryKind kind = TemporaryKind::Anonymous);

/// Writes `content` to `path` only when nothing of that name exists, not even a dangling
/// link: written as WriteFileAtomically writes, and named only at the end by a step that fails
/// when the name has been taken meanwhile, so that a reader never sees a part of it and an
/// existing file is never replaced (then `written` is false and `reason` says so).
[[nodiscard]] FileWriteResult WriteNewFileAtomically(const std::string& path,
                                                     std::string_view content,
                                                     TemporaryKind kind = TemporaryKind::Anonymous);

/// Creates `folder` and every missing folder above it, each with `mode` (less the umask), as
/// `mkdir -p` does. Gives the empty text when the folder exists afterwards, else the reason.
std::string CreateFolders(const std::string& folder, unsigned mode = 0700);

/// CreateFolders for the folder that holds `filePath`; nothing to do for a bare file name.
std::string CreateFolderOf(const std::string& filePath, unsigned mode = 0700);

/// Appends `bytes` to the regular file at `path`, creating it, and its folders, when they do
/// not exist. Anything but a regular file is refused (kNotRegularFile) without blocking, and a
/// symbolic link in its place is never followed. Gives the empty text on success, else the
/// reason for the failure.
std::string AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace zephyra
