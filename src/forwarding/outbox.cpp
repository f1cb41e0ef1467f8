// The outbox: the segment log, the cursors over it and the rejected log put together, with
// the lock that keeps it to one process and the bound on its size.
#include "forwarding/outbox.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/text.h"

namespace zephyra {

namespace {

constexpr std::size_t kHeaderBytes = OutboxSegments::kHeaderBytes;
// The smallest segmentBytes the constructor allows, and the floor of the quarter of maxBytes.
constexpr std::uint64_t kMinSegmentBytes = 64;
/// A segment of the outbox holds no more than this, whatever the bound.
constexpr std::uint64_t kMaxSegmentBytes = OutboxSegments::kMaxEntryBytes;

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

/// "1 entry", "3 entries".
std::string entriesText(std::uint64_t count) {
    return DecimalText(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

// Every step that fails returns with status Failed and a reason, except a lock held elsewhere. The
// lock is taken before the folder is scanned, so segments and cursors are loaded only by the
// process that holds it.
Outbox::OpenResult Outbox::open(const std::string& folder, const OutboxOptions& options) {
    OpenResult result;
    if (const std::string reason = CreateFolders(folder, 0700); !reason.empty()) {
        result.reason = "the outbox folder " + folder + " cannot be made: " + reason;
        return result;
    }
    const std::string lockPath = folder + "/" + std::string(kOutboxLockName);
    // O_NOFOLLOW makes the open fail rather than follow a symbolic link at the lock's path.
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) {
        result.reason = "the outbox lock " + lockPath + " cannot be opened: " + systemReason(errno);
        return result;
    }
    // The lock is tried without waiting: EWOULDBLOCK means another process holds it, and any other
    // error is a plain failure.
    if (const int error = TryLockExclusive(lock.get()); error != 0) {
        if (error == EWOULDBLOCK) {
            result.status = OutboxOpenStatus::HeldByAnotherProcess;
            result.reason = "the outbox " + folder + " is held by another process";
        } else {
            result.reason = "the outbox " + folder + " cannot be locked: " + systemReason(error);
        }
        return result;
    }
    // This descriptor is handed to the segments, the cursor list and the rejected log as they are
    // built.
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        result.reason = "the outbox folder " + folder + " cannot be read: " + systemReason(errno);
        return result;
    }
    // Uses new rather than std::make_unique, because make_unique cannot reach the private
    // constructor.
    std::unique_ptr<Outbox> outbox(
        new Outbox(folder, options, std::move(lock), std::move(folderFd)));
    // On failure the outbox is destroyed on return, and its destructor still runs sync().
    if (!outbox->load()) {
        result.reason = outbox->lastError();
        return result;
    }
    result.outbox = std::move(outbox);
    result.status = OutboxOpenStatus::Opened;
    return result;
}

Outbox::Outbox(std::string folder, const OutboxOptions& options, FileDescriptor lock,
               FileDescriptor folderFd)
    : m_folder(std::move(folder)),
      m_options(options),
      m_lock(std::move(lock)),
      m_folderFd(std::move(folderFd)),
      m_segments(m_folder, m_folderFd.get()),
      m_cursorList(m_folder, m_folderFd.get()),
      m_rejectedLog(m_folder, m_folderFd.get(), options.rejectedLogBytes) {
    // With maxBytes 100, quarter is max(25, 64) = 64. The 1 MiB segmentBytes is clamped down to 64
    // (when kMaxSegmentBytes is not smaller), and maxBytes is raised to 4 × 64 = 256, so the bound
    // holds at least four full segments.
    const std::uint64_t quarter = std::max<std::uint64_t>(m_options.maxBytes / 4, kMinSegmentBytes);
    m_options.segmentBytes =
        std::clamp(m_options.segmentBytes, kMinSegmentBytes, std::min(quarter, kMaxSegmentBytes));
    m_options.maxBytes = std::max(m_options.maxBytes, 4 * m_options.segmentBytes);
}

// sync() reports nothing from here; a failure is only left in lastError().
Outbox::~Outbox() {
    sync();
}

bool Outbox::fail(std::string reason) {
    m_lastError = std::move(reason);
    return false;
}

bool Outbox::check(std::string reason) {
    return reason.empty() || fail(std::move(reason));
}

std::string Outbox::rejectedLogPath() const {
    return m_rejectedLog.path();
}

// The segments are scanned first; a failed scan or a failed openLast() fails the load.
bool Outbox::load() {
    if (!check(m_segments.scan())) {
        return false;
    }
    // A list that cannot be written now is tried again by openCursor(), which says why when it
    // fails; the outbox opens all the same.
    check(m_cursorList.load());
    return check(m_segments.openLast());
}

// A cursor's id is its index in m_cursors, which only grows, so ids stay valid while the outbox is
// open.
std::optional<Outbox::CursorId> Outbox::openCursor(std::string_view name) {
    for (CursorId id = 0; id < m_cursors.size(); ++id) {
        if (m_cursors[id]->name == name) {
            return id;
        }
    }
    // Asked before remember() below, which would make any name known.
    const bool known = m_cursorList.known(name);
    std::string reason;
    std::optional<OutboxCursorFile> file = OutboxCursorFile::find(
        m_folder, m_folderFd.get(), name, m_options.cursorSyncInterval, reason);
    if (!file) {
        fail(std::move(reason));
        return std::nullopt;
    }
    auto cursor = std::make_unique<Cursor>(std::string(name), std::move(*file));
    if (const std::optional<std::uint64_t> recorded = cursor->file.recorded()) {
        cursor->next = *recorded;
    } else {
        // Without a record of where the cursor stood: a name the outbox has had starts at the
        // oldest entry held, so that nothing is missed; a new one (or one whose file was cut
        // while it was made) at the end.
        if (known) {
            cursor->next = m_segments.front().first;
            // With the oldest entry held at 1000 and the next number 1120, waiting is 120, and the
            // notice ends with "120 entries".
            const std::uint64_t waiting = m_segments.nextSequence() - cursor->next;
            if (waiting > 0) {
                cursor->recordNotice =
                    std::string(cursor->file.found() ? "the record of what was sent is damaged"
                                                     : "no record of what was sent") +
                    "; sending from the oldest entry held, " + entriesText(waiting);
            }
        } else {
            cursor->next = m_segments.nextSequence();
        }
        if (!check(cursor->file.create(name, cursor->next))) {
            return std::nullopt;
        }
    }
    // The name joins the list only after its file exists; if either step fails, the cursor is left
    // out of m_cursors.
    if (!check(m_cursorList.remember(name))) {
        return std::nullopt;
    }
    // Entries removed while the cursor stood before them were passed or dropped; a cursor
    // beyond the end sends the entries again rather than skip new ones.
    cursor->next = std::clamp(cursor->next, m_segments.front().first, m_segments.nextSequence());
    m_cursors.push_back(std::move(cursor));
    return m_cursors.size() - 1;
}

const std::string& Outbox::cursorName(CursorId cursor) const {
    return m_cursors[cursor]->name;
}

OutboxCursorCounts Outbox::counts(CursorId cursor) const {
    const Cursor& c = *m_cursors[cursor];
    return {c.next, m_segments.nextSequence() - c.next, c.dropped, c.damaged, c.notQueued};
}

std::vector<std::string> Outbox::takeNotices(CursorId id) {
    Cursor& cursor = *m_cursors[id];
    std::vector<std::string> notices;
    if (!cursor.recordNotice.empty()) {
        notices.push_back(std::exchange(cursor.recordNotice, {}));
    }
    // untoldDamage is emptied; damagePlaces keeps the same counts for damage().
    for (const OutboxDamage& place : std::exchange(cursor.untoldDamage, {})) {
        notices.push_back("the outbox segment " + place.segment +
                          " is damaged: " + entriesText(place.lost) + " lost");
    }
    return notices;
}

const std::vector<OutboxDamage>& Outbox::damage(CursorId cursor) const {
    return m_cursors[cursor]->damagePlaces;
}

void Outbox::countNotQueued(std::uint64_t entries) {
    for (const auto& cursor : m_cursors) {
        cursor->notQueued += entries;
    }
}

OutboxAppendResult Outbox::append(std::string_view entry) {
    OutboxAppendResult result;
    // The longest entry is what fits in one segment with its header; this is checked first, so a
    // refused entry changes nothing.
    if (entry.size() > m_options.segmentBytes - kHeaderBytes) {
        result.reason =
            "an entry of " + DecimalText(entry.size()) + " bytes is longer than the outbox takes";
        return result;
    }
    const std::uint64_t need = kHeaderBytes + entry.size();
    // A new segment is begun when the entry would take the last one beyond segmentBytes; the check
    // above makes the entry fit in an empty segment.
    if (m_segments.back().bytes + need > m_options.segmentBytes &&
        !check(m_segments.beginSegment())) {
        result.reason = m_lastError;
        return result;
    }
    // The oldest segments go until the new entry fits under maxBytes; the last segment, which
    // takes the entry, is never dropped.
    while (m_segments.totalBytes() + need > m_options.maxBytes && m_segments.size() > 1) {
        dropOldestSegment(result.dropped);
    }
    const std::uint64_t sequence = m_segments.nextSequence();
    if (!check(m_segments.append(entry))) {
        result.reason = m_lastError;
        return result;
    }
    result.appended = true;
    result.sequence = sequence;
    return result;
}

// droppedForAll gains the entries of the oldest segment that the slowest cursor had not passed, or
// all of them when no cursor is open. Example: segment 100..199 with the next segment at 200, and
// cursors at 150 and 250. The slowest is 150, so 50 are added, and the cursor at 150 counts 50
// dropped and moves to 200.
void Outbox::dropOldestSegment(std::uint64_t& droppedForAll) {
    const std::uint64_t first = m_segments.front().first;
    const std::uint64_t end = m_segments[1].first;
    std::uint64_t slowest = end;
    for (const auto& c : m_cursors) {
        slowest = std::min(slowest, c->next);
    }
    droppedForAll += end - (m_cursors.empty() ? first : std::max(slowest, first));
    for (const auto& c : m_cursors) {
        if (c->next < end) {
            c->dropped += end - c->next;
            c->next = end;
            writeCursor(*c, false);
        }
    }
    removeOldestSegment();
}

// Positions in the removed segment move to the start of the next one. A read end there is
// forgotten, so advance() walks again, and the reader on that file is closed before the file is
// removed.
void Outbox::removeOldestSegment() {
    const std::uint64_t first = m_segments.front().first;
    const std::uint64_t end = m_segments[1].first;
    for (const auto& c : m_cursors) {
        if (c->position && c->position->segment == first) {
            c->position = Position{end, 0};
        }
        if (c->readEnd && c->readEnd->second.segment == first) {
            c->readEnd.reset();
        }
        if (c->reader.file.valid() && c->reader.segment == first) {
            c->reader.file.close();
        }
    }
    m_segments.removeOldest();
}

// With no open cursor nothing is removed here, and segments then go only by the size bound in
// append(). Otherwise the oldest segment goes while every cursor's next is at or past the first
// number of the segment after it.
void Outbox::removePassedSegments() {
    if (m_cursors.empty()) {
        return;
    }
    while (m_segments.size() > 1) {
        const std::uint64_t end = m_segments[1].first;
        for (const auto& c : m_cursors) {
            if (c->next < end) {
                return;
            }
        }
        removeOldestSegment();
    }
}

// Lifts a cursor that stands before the oldest entry held, forgetting its position. It then finds
// the position again when it is missing or its segment is gone (indexByFirst() gives size()).
bool Outbox::settle(Cursor& cursor) {
    if (cursor.next < m_segments.front().first) {
        cursor.next = m_segments.front().first;
        cursor.position.reset();
    }
    if (!cursor.position ||
        m_segments.indexByFirst(cursor.position->segment) == m_segments.size()) {
        // Find the entry from the start of its segment, entry by entry and past damage.
        const std::size_t index = m_segments.indexOf(cursor.next);
        const OutboxSegments::Segment& segment = m_segments[index];
        Position position{segment.first, 0};
        std::uint64_t sequence = segment.first;
        std::string bytes;
        while (sequence < cursor.next && position.offset < segment.bytes) {
            if (const std::optional<EntryHeader> header =
                    readEntry(cursor, position, sequence, &bytes)) {
                position.offset += kHeaderBytes + header->length;
                ++sequence;
                continue;
            }
            // Past damage, the walk goes on at the next whole entry; with none, the rest of the
            // segment is passed.
            const auto found =
                m_segments.findAfterDamage(cursor.reader, index, position.offset, sequence);
            if (!found) {
                position.offset = segment.bytes;
                sequence = m_segments.end(index);
                break;
            }
            sequence = found->first;
            position = found->second;
        }
        // Only entries from next on count. With next 105 and damage from 103 that is whole again
        // at 107, entries 105 and 106 are counted and next becomes 107.
        if (sequence > cursor.next) {
            // The cursor stood in damage: it goes on at the next whole entry.
            countDamage(cursor, segment.first, sequence - cursor.next);
            cursor.next = sequence;
            writeCursor(cursor, false);
        }
        cursor.position = position;
    }
    // Across the ends of segments: the next entry lies at the start of the next one. A segment
    // ends at its last byte or at the next segment's first number, whatever bytes follow.
    for (;;) {
        const std::size_t index = m_segments.indexByFirst(cursor.position->segment);
        if (index + 1 == m_segments.size()) {
            return true;
        }
        const std::uint64_t nextFirst = m_segments[index + 1].first;
        // The position stays when it lies inside the segment's bytes and next is still below the
        // next segment's first number.
        if (cursor.position->offset < m_segments[index].bytes && cursor.next < nextFirst) {
            return true;
        }
        // With the segment's bytes used up at next 180 and the next segment starting at 200, 20
        // entries are counted as damaged.
        if (cursor.next < nextFirst) {
            // The segment ended before its last number: those entries are missing.
            countDamage(cursor, m_segments[index].first, nextFirst - cursor.next);
            cursor.next = nextFirst;
            writeCursor(cursor, false);
        }
        cursor.position = Position{nextFirst, 0};
    }
}

std::optional<Outbox::EntryHeader> Outbox::readEntry(Cursor& cursor, const Position& position,
                                                     std::uint64_t sequence, std::string* bytes) {
    std::string reason;
    std::optional<EntryHeader> header =
        m_segments.readEntry(cursor.reader, position, sequence, bytes, reason);
    check(std::move(reason));
    return header;
}

// The cursor resumes at the next whole entry or, with none, at the segment's end, and the entries
// skipped count as damaged. Its read end is forgotten, its place is written, and settle() then
// carries it into the next segment.
bool Outbox::skipDamage(Cursor& cursor) {
    const std::size_t index = m_segments.indexByFirst(cursor.position->segment);
    const OutboxSegments::Segment& segment = m_segments[index];
    const auto found =
        m_segments.findAfterDamage(cursor.reader, index, cursor.position->offset, cursor.next);
    const std::uint64_t resume = found ? found->first : m_segments.end(index);
    if (resume > cursor.next) {
        countDamage(cursor, segment.first, resume - cursor.next);
        cursor.next = resume;
    }
    cursor.position = found ? found->second : Position{segment.first, segment.bytes};
    cursor.readEnd.reset();
    writeCursor(cursor, false);
    return settle(cursor);
}

// Entries lost in the same segment as the last record add to that record, in both the untold and
// the kept lists, so one notice covers a run of damage.
void Outbox::countDamage(Cursor& cursor, std::uint64_t segment, std::uint64_t lost) {
    cursor.damaged += lost;
    const std::string path = m_segments.path(segment);
    for (std::vector<OutboxDamage>* places : {&cursor.untoldDamage, &cursor.damagePlaces}) {
        if (!places->empty() && places->back().segment == path) {
            places->back().lost += lost;
        } else {
            places->push_back({path, lost});
        }
    }
}

// Reads from copies of next and its position. Beyond what settle() does, the cursor moves only
// when damage is skipped before any entry is taken.
std::vector<OutboxEntry> Outbox::read(CursorId id, std::size_t maxEntries, std::size_t maxBytes) {
    Cursor& cursor = *m_cursors[id];
    std::vector<OutboxEntry> entries;
    if (!settle(cursor)) {
        return entries;
    }
    std::uint64_t sequence = cursor.next;
    Position position = *cursor.position;
    std::size_t total = 0;
    while (entries.size() < maxEntries && sequence < m_segments.nextSequence()) {
        const std::size_t index = m_segments.indexByFirst(position.segment);
        // At the end of a segment, reading goes on only when the next segment begins exactly at
        // this number.
        if (position.offset >= m_segments[index].bytes || sequence >= m_segments.end(index)) {
            if (index + 1 == m_segments.size() || m_segments[index + 1].first != sequence) {
                break;  // the end, or a gap that settle() counts once the cursor gets there
            }
            position = Position{sequence, 0};
            continue;
        }
        std::string bytes;
        const std::optional<EntryHeader> header = readEntry(cursor, position, sequence, &bytes);
        if (!header) {
            if (!entries.empty()) {
                break;  // handed out first; the damage is passed at the next read
            }
            if (!skipDamage(cursor)) {
                return entries;
            }
            sequence = cursor.next;
            position = *cursor.position;
            continue;
        }
        // The first entry is always taken. After it, an entry is taken only while it fits in what
        // maxBytes leaves, computed without wrapping: with maxBytes 1000, a total of 900 and an
        // entry of 150 bytes, the read stops.
        if (!entries.empty() && bytes.size() > maxBytes - std::min(maxBytes, total)) {
            break;
        }
        total += bytes.size();
        entries.push_back({sequence, std::move(bytes)});
        position.offset += kHeaderBytes + header->length;
        ++sequence;
    }
    // Kept so that acknowledging the last entry handed out jumps here without reading again.
    cursor.readEnd = std::make_pair(sequence, position);
    // When the last entry handed out is at or past durableSequence(), the segments are synced
    // before returning.
    if (!entries.empty() && entries.back().sequence >= m_segments.durableSequence()) {
        syncAppended();
    }
    return entries;
}

// The read end is used only when it matches `sequence` exactly and its segment is still held.
// Otherwise the cursor walks entry by entry, settling after each to cross segment ends and
// skipping damage.
bool Outbox::advance(Cursor& cursor, std::uint64_t sequence) {
    if (cursor.readEnd && cursor.readEnd->first == sequence &&
        m_segments.indexByFirst(cursor.readEnd->second.segment) != m_segments.size()) {
        cursor.next = sequence;
        cursor.position = cursor.readEnd->second;
        return true;
    }
    if (!settle(cursor)) {
        return false;
    }
    while (cursor.next < sequence) {
        const std::optional<EntryHeader> header =
            readEntry(cursor, *cursor.position, cursor.next, nullptr);
        if (!header) {
            if (!skipDamage(cursor)) {
                return false;
            }
            continue;
        }
        cursor.position->offset += kHeaderBytes + header->length;
        ++cursor.next;
        if (!settle(cursor)) {
            return false;
        }
    }
    return true;
}

bool Outbox::acknowledge(CursorId id, std::uint64_t sequence) {
    Cursor& cursor = *m_cursors[id];
    // A number not yet appended fails; one the cursor has passed returns true without writing.
    if (sequence >= m_segments.nextSequence()) {
        return fail("entry " + DecimalText(sequence) + " was never appended to the outbox");
    }
    if (sequence < cursor.next) {
        return true;
    }
    const bool moved = advance(cursor, sequence + 1);
    // The write is forced to disk only when the cursor reaches the last entry appended.
    const bool written = writeCursor(cursor, cursor.next == m_segments.nextSequence());
    // Segments are removed even when the advance failed, and both results decide the return value.
    removePassedSegments();
    return moved && written;
}

bool Outbox::reject(CursorId id, const OutboxEntry& entry, const RejectedEntry& answer) {
    const bool logged = check(m_rejectedLog.append(entry.bytes, answer));
    // acknowledge() may overwrite lastError(), so the logging failure's reason is put back after
    // it; the entry is acknowledged even when logging failed.
    const std::string reason = m_lastError;
    const bool acknowledged = acknowledge(id, entry.sequence);
    if (!logged) {
        m_lastError = reason;
    }
    return logged && acknowledged;
}

bool Outbox::writeCursor(Cursor& cursor, bool forceSync) {
    return check(cursor.file.write(cursor.next, forceSync));
}

bool Outbox::syncAppended() {
    return check(m_segments.sync());
}

bool Outbox::sync() {
    // Every cursor is synced even after a failure; lastError() keeps the last failure.
    bool synced = syncAppended();
    for (const auto& cursor : m_cursors) {
        if (!check(cursor->file.sync())) {
            synced = false;
        }
    }
    return synced;
}

}  // namespace zephyra
