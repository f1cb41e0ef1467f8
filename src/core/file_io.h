// Whole-file reading, and atomic whole-file writing for every file the user gets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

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

/// The whole content of the regular file at `path`; no value when it cannot be opened or read
/// (a directory, a FIFO, a device, a missing file, a read error). `reason`, when given,
/// receives why. A file too large for the memory at hand throws std::bad_alloc, which the
/// command that asked for it reports.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* reason = nullptr);

/// True when both paths name the same file: the same text, or the same existing file by device
/// and inode (so symbolic and hard links count).
bool NamesSameFile(const std::string& first, const std::string& second);

struct FileWriteResult {
    bool written = false;
    std::string reason;  ///< why the file was not written (the system's words); empty when it was
};

/// Writes a file in pieces and puts it in place in one step: the pieces go to a temporary file
/// beside the target (named as WriteFileAtomically names it), which commit() flushes and renames
/// over the target. Without a commit the target stays as it was and the temporary is removed.
/// A symbolic link is followed, also one whose target does not exist yet, so that the link
/// stays; an existing target that is not a regular file, or that may not be written, is
/// refused.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    /// True while the temporary file is open and every write has succeeded.
    bool valid() const { return m_fd.valid() && m_reason.empty(); }
    /// Why the writer failed (the system's words); empty while it has not.
    const std::string& reason() const { return m_reason; }
    /// The file the writer replaces: the target with links followed.
    const std::string& target() const { return m_target; }

    bool write(std::string_view piece);
    /// Flushes, closes and renames the temporary over the target. `beforeRename`, when given,
    /// runs just before the rename: a text it gives ends the commit with that reason, and the
    /// target stays as it was.
    bool commit(const std::function<std::string()>& beforeRename = {});

private:
    void fail(int error);

    std::string m_target;
    std::string m_temporary;
    FileDescriptor m_fd;
    std::string m_reason;
    bool m_committed = false;
};

/// Writes `content` to `path`: a temporary file in the same folder is written, flushed and
/// renamed over the target, which keeps its permission bits (a new file gets the usual ones).
/// Temporary files are named ".<name>.<process id>-XXXXXX.zephyra-tmp"; such files of earlier
/// runs in that folder whose process is gone, or that nobody has written to for an hour, are
/// removed first.
/// A symbolic link is followed, also one whose target does not exist yet. On failure the target is
/// untouched and no temporary file stays; an existing target that is not a regular file, or that
/// may not be written, is refused.
[[nodiscard]] FileWriteResult WriteFileAtomically(const std::string& path,
                                                  std::string_view content);

/// Writes `content` to `path` only when nothing of that name exists: a temporary file beside
/// it is written, flushed and linked to the name, so that a reader never sees a part of it and
/// an existing file is never replaced (then `written` is false and `reason` says so).
[[nodiscard]] FileWriteResult WriteNewFileAtomically(const std::string& path,
                                                     std::string_view content);

/// Creates `folder` and every missing folder above it, each with `mode` (less the umask), as
/// `mkdir -p` does. Gives the empty text when the folder exists afterwards, else the reason.
std::string CreateFolders(const std::string& folder, unsigned mode = 0700);

/// CreateFolders for the folder that holds `filePath`; nothing to do for a bare file name.
std::string CreateFolderOf(const std::string& filePath, unsigned mode = 0700);

}  // namespace zephyra
