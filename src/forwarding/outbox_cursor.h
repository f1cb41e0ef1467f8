// The outbox's cursor files, one per target, each with two alternating slots for where the
// cursor stands, and the list of every cursor name the outbox has had (kCursorListName).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "files/file_io.h"

namespace zephyra {

/// Cursor files are named by a hash of the cursor's name with this.
inline constexpr std::string_view kCursorSuffix = ".cursor";
/// The names of every cursor the outbox has had, one a line, so that a cursor whose file is
/// lost is known again.
inline constexpr std::string_view kCursorListName = "cursors.list";

/// The file of one cursor in the outbox folder: two slots of 32 bytes, each with a magic
/// number, a CRC-32C, a generation and the number of the next entry, written in turn so that
/// one always stays whole, then the cursor's name, which tells whose cursor a file holds when
/// the hashes of two names meet. Every failure gives the reason as text; success gives the
/// empty text.
class OutboxCursorFile {
public:
    /// Looks for the file of the cursor `name` in `folder` (open as `folderFd`, kept open by
    /// the caller): the first of the names its hash gives that is free or holds `name`. No
    /// value, with `reason`, when a file could not be opened or read.
    static std::optional<OutboxCursorFile> find(const std::string& folder, int folderFd,
                                                std::string_view name,
                                                std::chrono::milliseconds syncInterval,
                                                std::string& reason);

    /// Whether a file of this cursor was found, whole or not.
    bool found() const { return m_file.valid(); }
    /// The number of the next entry in the newer whole slot; none for a cursor without a file
    /// or whose slots are both damaged.
    std::optional<std::uint64_t> recorded() const { return m_recorded; }

    /// Writes the whole file anew (made when missing), both slots holding `next`, and syncs it.
    std::string create(std::string_view name, std::uint64_t next);
    /// Writes `next` to the older slot. Synced when `forceSync` is set or the sync interval has
    /// passed since the last sync; otherwise the file stays unsynced until then or sync().
    std::string write(std::uint64_t next, bool forceSync);
    /// Syncs the file when a write has not been synced yet.
    std::string sync();
    bool unsynced() const { return m_unsynced; }

    /// The name of a cursor file's cursor; none when the file does not hold one whole, or holds
    /// one longer than `maxBytes`.
    static std::optional<std::string> nameInFile(int folderFd, const char* fileName,
                                                 std::size_t maxBytes);

private:
    OutboxCursorFile(int folderFd, std::string path, std::chrono::milliseconds syncInterval);

    int m_folderFd;
    std::string m_fileName;  ///< in the outbox folder
    std::string m_path;      ///< shown in errors, never the name
    std::chrono::milliseconds m_syncInterval;
    FileDescriptor m_file;
    std::optional<std::uint64_t> m_recorded;
    std::uint64_t m_generation = 0;  ///< of the slot written last
    bool m_unsynced = false;
    std::chrono::steady_clock::time_point m_lastSync{};
};

/// The list of cursor names (kCursorListName): a line for each, the CRC-32C of the name in 8
/// hex digits, a space and the name, control characters and "\" as "\xHH". Written anew as a
/// whole (a temporary file, synced, renamed over the list) whenever a name is added.
class OutboxCursorList {
public:
    OutboxCursorList(std::string folder, int folderFd);

    /// Reads the list; when it is missing or damaged, takes the names inside the cursor files
    /// as known and writes the list anew. Gives why that write failed; openCursor() tries it
    /// again.
    std::string load();
    /// Whether a cursor of this name may have been there before: a name on the list, or any
    /// name while the list was found damaged.
    bool known(std::string_view name) const;
    /// Adds `name` to the list, writing it when the name is new or the list on disk is stale.
    std::string remember(std::string_view name);

private:
    std::string write();

    std::string m_folder;
    int m_folderFd;
    std::set<std::string, std::less<>> m_knownNames;  ///< every cursor name the outbox has had
    /// The list was damaged, so a name may have been lost from it: every name counts as known.
    bool m_namesUncertain = false;
    bool m_listStale = false;  ///< the list on disk does not hold m_knownNames yet
};

}  // namespace zephyra
