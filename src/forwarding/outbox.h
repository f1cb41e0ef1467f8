// The outbox: entries waiting to be sent, kept in order on disk until every target has passed
// them. Each target reads through its own named cursor, so one target that is down never holds
// the others. Entries are opaque bytes; what they mean is the sender's business, but for the
// rejected log, which shows a queued beacon by its frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_io.h"
#include "forwarding/outbox_cursor.h"
#include "forwarding/outbox_segments.h"
#include "forwarding/rejected_log.h"

namespace zephyra {

inline constexpr std::uint64_t kMebibyte = 1024 * 1024;
/// The outbox's size bound when none is configured.
inline constexpr std::uint64_t kDefaultOutboxBytes = 64 * kMebibyte;

/// The files of an outbox folder: this lock, the segments (kSegmentSuffix,
/// outbox_segments.h), the cursors and their list (kCursorSuffix, kCursorListName,
/// outbox_cursor.h) and the rejected log (kRejectedLogName, rejected_log.h). Segments are named
/// by the sequence number of their first entry in 20 digits, cursors by a hash of their name:
/// none of them looks like a log (*.kss, *.csv).
inline constexpr std::string_view kOutboxLockName = "outbox.lock";

struct OutboxOptions {
    /// The most bytes the segments may take together; when an entry would go beyond it, the
    /// oldest segments are dropped, sent or not.
    std::uint64_t maxBytes = kDefaultOutboxBytes;
    /// A segment is closed and a new one begun when the next entry would take it beyond this.
    /// Taken as at most a quarter of maxBytes, so that dropping the oldest segment always makes
    /// room. Entries are at most this long (less their 16-byte header).
    std::uint64_t segmentBytes = kMebibyte;
    /// How often a cursor that moves on is forced to the disk while entries still wait behind
    /// it. A cursor is written at every move (a killed process loses none), and synced at once
    /// when it reaches the end; a power failure in a burst may thus send the entries of the last
    /// interval once more, never lose one. Zero syncs at every move.
    std::chrono::milliseconds cursorSyncInterval{1000};
    /// The rejected log is moved to kRejectedOldLogName when it grows beyond this.
    std::uint64_t rejectedLogBytes = 4 * kMebibyte;
};

enum class OutboxOpenStatus : std::uint8_t {
    Opened,
    HeldByAnotherProcess,  ///< another open outbox holds the folder's lock
    Failed,                ///< the folder or its files could not be made or read
};

struct OutboxEntry {
    std::uint64_t sequence = 0;  ///< the entry's number: one more than the entry before it
    std::string bytes;
};

struct OutboxAppendResult {
    bool appended = false;
    std::uint64_t sequence = 0;  ///< the new entry's number
    /// Entries that had not been passed by every cursor and were dropped to make room.
    std::uint64_t dropped = 0;
    std::string reason;  ///< why the entry was not appended
};

/// Where one cursor stands.
struct OutboxCursorCounts {
    std::uint64_t next = 0;     ///< the number of the next entry this cursor hands out
    std::uint64_t waiting = 0;  ///< entries from there to the end
    /// Entries this cursor had not passed that the size bound dropped since the outbox was
    /// opened.
    std::uint64_t dropped = 0;
    /// Entries this cursor had not passed that were found damaged on disk, or missing from a
    /// segment cut short, since the outbox was opened.
    std::uint64_t damaged = 0;
    /// Entries meant for this cursor that never got into the outbox (the disk refused them and
    /// they could not wait), as counted by countNotQueued().
    std::uint64_t notQueued = 0;
};

/// Entries that one cursor lost to damage in one segment.
struct OutboxDamage {
    std::string segment;     ///< the segment file's path
    std::uint64_t lost = 0;  ///< the entries lost there
};

/// The folder `outbox/`: entries appended in segment files, one cursor file per target, a
/// lock file and the rejected log. One process at a time: opening takes an flock on the lock
/// file, and a second opener gets HeldByAnotherProcess.
///
/// Each entry is framed by its length, its sequence number and a CRC-32C of all three, so that
/// a partial entry at the end (a write cut by a power failure) is found and dropped when the
/// outbox is opened, never read as an entry. Entries are written at once (a killed process
/// loses none) and made durable (fdatasync) before any cursor hands them out, so that nothing
/// sent can be lost. Memory holds the list of segments and the cursors, never the entries.
///
/// Damage on disk costs only the entries it hits: past a damaged entry, or a stretch of them,
/// reading goes on at the next whole entry of the segment (found by its number, its length
/// and its CRC); a segment cut short loses the entries cut off. Each cursor counts the entries
/// it lost so and learns of them once through takeNotices().
///
/// The rejected log holds one line per refused entry, its fields separated by tabs: the time
/// (UTC, ISO 8601 with milliseconds), the target, the status of the answer, up to
/// kRejectedBodyLimit printable characters of the answer's body (control characters as spaces,
/// other characters beyond ASCII as "?") and the frame of the entry as upper-case hex: the
/// beacon's frame for a queued beacon (queued_beacon.h), the entry's own bytes for any other.
///
/// Not thread-safe: one thread uses an outbox.
class Outbox {
public:
    using CursorId = std::size_t;

    struct OpenResult {
        std::unique_ptr<Outbox> outbox;  ///< set when status is Opened
        OutboxOpenStatus status = OutboxOpenStatus::Failed;
        std::string reason;  ///< why it was not opened
    };

    /// Opens the outbox in `folder`, made with its parents (mode 0700) when missing.
    static OpenResult open(const std::string& folder, const OutboxOptions& options = {});

    /// Syncs what was appended and where the cursors stand, and lets go of the lock.
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    /// The cursor named `name` (any text: a URL, "mqtt"), as it was left. A name the outbox has
    /// never had starts at the end: it hands out what is appended from now on. A name it has had
    /// (kCursorListName) whose file is missing or damaged starts at the oldest entry held, and
    /// says so through takeNotices(): a repeat rather than a loss. No value when its file or the
    /// list cannot be made or read; lastError() says why. Opening the same name again gives the
    /// same cursor.
    std::optional<CursorId> openCursor(std::string_view name);

    /// Appends one entry after the last. Nothing is appended for an entry longer than a segment
    /// allows or when the disk refuses it; the outbox stays as it was.
    OutboxAppendResult append(std::string_view entry);

    /// The entries from the cursor on, at most `maxEntries` and, beyond the first, at most
    /// `maxBytes` together, without moving the cursor. Entries that were not yet durable are
    /// synced first. Empty when nothing waits. Damage at the cursor moves it on to the next
    /// whole entry; the entries it passed count as damaged and make a notice.
    std::vector<OutboxEntry> read(CursorId cursor, std::size_t maxEntries = 1,
                                  std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

    /// Moves the cursor past the entry `sequence` and what comes before it, and writes it to its
    /// file. A sequence the cursor has passed already changes nothing (it may have been dropped
    /// meanwhile). Segments that every open cursor has passed are removed. False, with
    /// lastError(), when the cursor could not be written or `sequence` was never appended.
    bool acknowledge(CursorId cursor, std::uint64_t sequence);

    /// Writes `entry` with the target's answer to the rejected log (synced), then moves the
    /// cursor past it as acknowledge() does.
    bool reject(CursorId cursor, const OutboxEntry& entry, const RejectedEntry& answer);

    OutboxCursorCounts counts(CursorId cursor) const;
    /// What the cursor's sender is to be told once, each text once, in order: that the cursor's
    /// file was missing or damaged ("no record of what was sent; sending from the oldest entry
    /// held, 120 entries"), and the entries lost to damage in each segment since the last call
    /// ("the outbox segment <path> is damaged: 3 entries lost").
    std::vector<std::string> takeNotices(CursorId cursor);
    /// The entries the cursor lost to damage since the outbox was opened, per segment.
    const std::vector<OutboxDamage>& damage(CursorId cursor) const;
    /// Counts `entries` that were meant for every target but could not be appended, for each
    /// open cursor.
    void countNotQueued(std::uint64_t entries);
    /// The name the cursor was opened with.
    const std::string& cursorName(CursorId cursor) const;

    /// Makes everything appended and every cursor durable now.
    bool sync();

    const std::string& folder() const { return m_folder; }
    std::string rejectedLogPath() const;
    /// The bytes of all segments together.
    std::uint64_t sizeBytes() const { return m_segments.totalBytes(); }
    std::size_t segmentCount() const { return m_segments.size(); }
    /// The number the next appended entry gets.
    std::uint64_t nextSequence() const { return m_segments.nextSequence(); }
    /// The bytes behind the last whole entry of the last segment (a partial or damaged end)
    /// found when the outbox was opened, and cut off; zero when the last segment ended cleanly.
    std::uint64_t tornBytesAtOpen() const { return m_segments.tornBytesAtOpen(); }
    /// Why the last operation that failed did so; empty when none has.
    const std::string& lastError() const { return m_lastError; }

private:
    using Position = OutboxSegments::Position;
    using EntryHeader = OutboxSegments::EntryHeader;

    struct Cursor {
        Cursor(std::string cursorName, OutboxCursorFile cursorFile)
            : name(std::move(cursorName)), file(std::move(cursorFile)) {}

        std::string name;
        OutboxCursorFile file;
        std::uint64_t next = 0;
        std::optional<Position> position;  ///< of `next`; found again when not known
        /// Where reading stopped: the number after the last entry handed out, and its place.
        std::optional<std::pair<std::uint64_t, Position>> readEnd;
        OutboxSegments::Reader reader;  ///< the segment being read
        std::uint64_t dropped = 0;
        std::uint64_t damaged = 0;
        std::uint64_t notQueued = 0;
        std::string recordNotice;                ///< a missing or damaged file, not yet told
        std::vector<OutboxDamage> untoldDamage;  ///< per segment, not yet told
        std::vector<OutboxDamage> damagePlaces;  ///< per segment, since the outbox was opened
    };

    Outbox(std::string folder, const OutboxOptions& options, FileDescriptor lock,
           FileDescriptor folderFd);

    bool load();
    /// Removes the oldest segment; cursors inside it move to the next one.
    void dropOldestSegment(std::uint64_t& droppedForAll);
    /// Deletes the oldest segment (never the last one); cursors that stood or read in it move
    /// on to the next one.
    void removeOldestSegment();
    void removePassedSegments();

    /// Places the cursor's position on `next`, across the ends of segments.
    bool settle(Cursor& cursor);
    /// The entry at `position` through the cursor's reader, as OutboxSegments::readEntry().
    std::optional<EntryHeader> readEntry(Cursor& cursor, const Position& position,
                                         std::uint64_t sequence, std::string* bytes);
    /// Moves the cursor past damage at its position: on to the next whole entry of the segment,
    /// or to its end when none follows.
    bool skipDamage(Cursor& cursor);
    /// Counts `lost` entries of the segment `segment` as lost to damage for the cursor.
    void countDamage(Cursor& cursor, std::uint64_t segment, std::uint64_t lost);
    /// Moves the cursor to `sequence`, entry by entry from where it stands.
    bool advance(Cursor& cursor, std::uint64_t sequence);
    bool writeCursor(Cursor& cursor, bool forceSync);
    bool syncAppended();
    /// Keeps `reason` as lastError() unless it is empty; true when it is.
    bool check(std::string reason);
    bool fail(std::string reason);

    std::string m_folder;
    OutboxOptions m_options;
    FileDescriptor m_lock;
    FileDescriptor m_folderFd;  ///< before the parts below, which use it
    OutboxSegments m_segments;
    OutboxCursorList m_cursorList;
    RejectedLog m_rejectedLog;
    std::vector<std::unique_ptr<Cursor>> m_cursors;
    std::string m_lastError;
};

}  // namespace zephyra
