// The outbox over plain POSIX calls: segment files written with pwrite and read with pread,
// cursor files with two alternating slots, an flock on the lock file.
#include "forwarding/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

namespace {

constexpr std::size_t kHeaderBytes = 16;
/// No entry is ever longer: a longer length in a header is damage, not an entry.
constexpr std::uint64_t kMaxEntryBytes = 16 * kMebibyte;
constexpr std::uint64_t kMinSegmentBytes = 64;
constexpr std::size_t kSegmentDigits = 20;
/// A segment of the outbox holds no more than this, whatever the bound.
constexpr std::uint64_t kMaxSegmentBytes = kMaxEntryBytes;

constexpr std::uint32_t kCursorMagic = 0x315A4351;  // "QCZ1" in the file's byte order
constexpr std::size_t kSlotBytes = 32;
constexpr std::size_t kNameOffset = 2 * kSlotBytes;
constexpr int kCursorProbes = 16;
/// The part of a server's answer that the rejected log keeps.
constexpr std::size_t kRejectedAnswerLimit = 4096;

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

/// CRC-32C (Castagnoli), reflected, as iSCSI and ext4 use it.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0x82F63B78U : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}();

std::uint32_t crcUpdate(std::uint32_t crc, std::string_view bytes) {
    for (const char c : bytes) {
        crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFU] ^ (crc >> 8);
    }
    return crc;
}

void putLittle(char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

std::uint64_t getLittle(const char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[i])) << (8 * i);
    }
    return value;
}

/// The checksum of an entry: over its length, its sequence number and its bytes.
std::uint32_t entryChecksum(std::uint32_t length, std::uint64_t sequence, std::string_view bytes) {
    char fields[12];
    putLittle(fields, length, 4);
    putLittle(fields + 4, sequence, 8);
    return ~crcUpdate(crcUpdate(0xFFFFFFFFU, std::string_view(fields, sizeof fields)), bytes);
}

bool preadAll(int fd, char* out, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool pwriteAll(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::string segmentName(std::uint64_t first) {
    std::string name;
    AppendDecimal(name, first, static_cast<int>(kSegmentDigits));
    name += kSegmentSuffix;
    return name;
}

/// The first number of a segment file's name; none for any other name.
std::optional<std::uint64_t> segmentNumber(std::string_view name) {
    if (name.size() != kSegmentDigits + kSegmentSuffix.size() || !name.ends_with(kSegmentSuffix)) {
        return std::nullopt;
    }
    std::uint64_t first = 0;
    const char* const end = name.data() + kSegmentDigits;
    const auto [ptr, ec] = std::from_chars(name.data(), end, first);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return first;
}

/// FNV-1a, 64 bits: a short, stable file name for a cursor of any name.
std::uint64_t nameHash(std::string_view name) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ULL;
    }
    return hash;
}

std::string cursorFileName(std::uint64_t hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i) {
        name[static_cast<std::size_t>(i)] = kDigits[hash & 0xFU];
        hash >>= 4;
    }
    name += kCursorSuffix;
    return name;
}

std::array<char, kSlotBytes> cursorSlot(std::uint64_t generation, std::uint64_t next) {
    std::array<char, kSlotBytes> slot{};
    putLittle(slot.data(), kCursorMagic, 4);
    putLittle(slot.data() + 8, generation, 8);
    putLittle(slot.data() + 16, next, 8);
    putLittle(slot.data() + 4, ~crcUpdate(0xFFFFFFFFU, std::string_view(slot.data() + 8, 16)), 4);
    return slot;
}

struct SlotValue {
    std::uint64_t generation = 0;
    std::uint64_t next = 0;
};

std::optional<SlotValue> readSlot(const char* slot) {
    if (getLittle(slot, 4) != kCursorMagic ||
        getLittle(slot + 4, 4) !=
            (~crcUpdate(0xFFFFFFFFU, std::string_view(slot + 8, 16)) & 0xFFFFFFFFU)) {
        return std::nullopt;
    }
    return SlotValue{getLittle(slot + 8, 8), getLittle(slot + 16, 8)};
}

/// A byte of an entry or an answer in the rejected log: printable ASCII as it is, the rest as
/// an escape, so that one rejection stays one line.
void appendEscaped(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte > 0x7E) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xFU];
        } else {
            out += c;
        }
    }
}

}  // namespace

Outbox::OpenResult Outbox::open(const std::string& folder, const OutboxOptions& options) {
    OpenResult result;
    if (const std::string reason = CreateFolders(folder, 0700); !reason.empty()) {
        result.reason = "the outbox folder " + folder + " cannot be made: " + reason;
        return result;
    }
    const std::string lockPath = folder + "/" + std::string(kOutboxLockName);
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) {
        result.reason = "the outbox lock " + lockPath + " cannot be opened: " + systemReason(errno);
        return result;
    }
    int locked = 0;
    do {
        locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            result.status = OutboxOpenStatus::HeldByAnotherProcess;
            result.reason = "the outbox " + folder + " is held by another process";
        } else {
            result.reason = "the outbox " + folder + " cannot be locked: " + systemReason(errno);
        }
        return result;
    }
    std::unique_ptr<Outbox> outbox(new Outbox(folder, options, std::move(lock)));
    if (!outbox->load()) {
        result.reason = outbox->lastError();
        return result;
    }
    result.outbox = std::move(outbox);
    result.status = OutboxOpenStatus::Opened;
    return result;
}

Outbox::Outbox(std::string folder, const OutboxOptions& options, FileDescriptor lock)
    : m_folder(std::move(folder)), m_options(options), m_lock(std::move(lock)) {
    const std::uint64_t quarter = std::max<std::uint64_t>(m_options.maxBytes / 4, kMinSegmentBytes);
    m_options.segmentBytes =
        std::clamp(m_options.segmentBytes, kMinSegmentBytes, std::min(quarter, kMaxSegmentBytes));
    m_options.maxBytes = std::max(m_options.maxBytes, 4 * m_options.segmentBytes);
}

Outbox::~Outbox() {
    sync();
}

bool Outbox::fail(std::string reason) {
    m_lastError = std::move(reason);
    return false;
}

std::string Outbox::segmentPath(std::uint64_t first) const {
    return m_folder + "/" + segmentName(first);
}

std::string Outbox::rejectedLogPath() const {
    return m_folder + "/" + std::string(kRejectedLogName);
}

bool Outbox::load() {
    m_folderFd = FileDescriptor(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = m_folderFd.valid() ? ::fdopendir(::dup(m_folderFd.get())) : nullptr;
    if (dir == nullptr) {
        return fail("the outbox folder " + m_folder + " cannot be read: " + systemReason(errno));
    }
    std::vector<std::uint64_t> firsts;
    while (const dirent* entry = ::readdir(dir)) {
        if (const auto first = segmentNumber(entry->d_name)) {
            firsts.push_back(*first);
        }
    }
    ::closedir(dir);
    std::sort(firsts.begin(), firsts.end());

    for (std::size_t i = 0; i + 1 < firsts.size(); ++i) {
        struct stat info {};
        if (::fstatat(m_folderFd.get(), segmentName(firsts[i]).c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            return fail("the outbox segment " + segmentPath(firsts[i]) +
                        " cannot be read: " + systemReason(errno));
        }
        m_segments.push_back({firsts[i], static_cast<std::uint64_t>(info.st_size)});
        m_totalBytes += static_cast<std::uint64_t>(info.st_size);
    }
    if (firsts.empty()) {
        m_nextSequence = 0;
        m_durableSequence = 0;
        return beginSegment();
    }
    m_segments.push_back({firsts.back(), 0});
    return repairLastSegment();
}

bool Outbox::repairLastSegment() {
    Segment& last = m_segments.back();
    const std::string path = segmentPath(last.first);
    m_active = FileDescriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!m_active.valid() || ::fstat(m_active.get(), &info) != 0) {
        return fail("the outbox segment " + path + " cannot be opened: " + systemReason(errno));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t offset = 0;
    std::uint64_t sequence = last.first;
    std::string bytes;
    char header[kHeaderBytes];
    while (size - offset >= kHeaderBytes &&
           preadAll(m_active.get(), header, kHeaderBytes, offset)) {
        const auto length = static_cast<std::uint32_t>(getLittle(header, 4));
        if (length > kMaxEntryBytes || getLittle(header + 8, 8) != sequence ||
            length > size - offset - kHeaderBytes) {
            break;
        }
        bytes.resize(length);
        if (!preadAll(m_active.get(), bytes.data(), length, offset + kHeaderBytes) ||
            getLittle(header + 4, 4) != entryChecksum(length, sequence, bytes)) {
            break;
        }
        offset += kHeaderBytes + length;
        ++sequence;
    }
    if (offset < size) {
        // A partial or damaged entry at the end: cut it off, so that the next entry follows
        // the last whole one.
        if (::ftruncate(m_active.get(), static_cast<off_t>(offset)) != 0) {
            return fail("the outbox segment " + path +
                        " cannot be repaired: " + systemReason(errno));
        }
        m_tornBytesAtOpen = size - offset;
    }
    ::fdatasync(m_active.get());
    last.bytes = offset;
    m_totalBytes += offset;
    m_nextSequence = sequence;
    m_durableSequence = sequence;
    return true;
}

bool Outbox::beginSegment() {
    if (m_active.valid()) {
        if (m_segments.back().bytes == 0) {
            return true;
        }
        if (!syncAppended()) {
            return false;
        }
    }
    const std::string path = segmentPath(m_nextSequence);
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid()) {
        return fail("the outbox segment " + path + " cannot be made: " + systemReason(errno));
    }
    ::fsync(m_folderFd.get());
    m_active = std::move(file);
    m_segments.push_back({m_nextSequence, 0});
    return true;
}

std::size_t Outbox::segmentIndexOf(std::uint64_t sequence) const {
    const auto after =
        std::upper_bound(m_segments.begin(), m_segments.end(), sequence,
                         [](std::uint64_t value, const Segment& s) { return value < s.first; });
    return after == m_segments.begin() ? 0
                                       : static_cast<std::size_t>(after - m_segments.begin()) - 1;
}

std::size_t Outbox::segmentIndexByFirst(std::uint64_t first) const {
    const std::size_t index = segmentIndexOf(first);
    return m_segments[index].first == first ? index : m_segments.size();
}

std::uint64_t Outbox::segmentEnd(std::size_t index) const {
    return index + 1 < m_segments.size() ? m_segments[index + 1].first : m_nextSequence;
}

std::optional<Outbox::CursorId> Outbox::openCursor(std::string_view name) {
    for (CursorId id = 0; id < m_cursors.size(); ++id) {
        if (m_cursors[id]->name == name) {
            return id;
        }
    }
    auto cursor = std::make_unique<Cursor>();
    cursor->name = std::string(name);
    const std::uint64_t hash = nameHash(name);
    bool found = false;
    bool damaged = false;
    std::string fileName;
    for (int probe = 0; probe < kCursorProbes && !found; ++probe) {
        fileName = cursorFileName(hash + static_cast<std::uint64_t>(probe));
        FileDescriptor file(
            ::openat(m_folderFd.get(), fileName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!file.valid()) {
            if (errno != ENOENT) {
                fail("the outbox cursor " + m_folder + "/" + fileName +
                     " cannot be opened: " + systemReason(errno));
                return std::nullopt;
            }
            break;  // a free name: the cursor is new
        }
        // The name inside tells whose cursor the file holds; a file too short to hold it was
        // cut while it was made, and is this cursor's.
        std::string content(kNameOffset + 4 + name.size() + 1, '\0');
        const ssize_t n = ::pread(file.get(), content.data(), content.size(), 0);
        if (n < 0) {
            fail("the outbox cursor " + m_folder + "/" + fileName +
                 " cannot be read: " + systemReason(errno));
            return std::nullopt;
        }
        content.resize(static_cast<std::size_t>(n));
        const bool complete = content.size() >= kNameOffset + 4;
        if (complete && (getLittle(content.data() + kNameOffset, 4) != name.size() ||
                         content.size() != kNameOffset + 4 + name.size() ||
                         content.compare(kNameOffset + 4, name.size(), name) != 0)) {
            continue;  // another cursor's file
        }
        found = true;
        cursor->file = std::move(file);
        const std::optional<SlotValue> first =
            complete ? readSlot(content.data()) : std::optional<SlotValue>();
        const std::optional<SlotValue> second =
            complete ? readSlot(content.data() + kSlotBytes) : std::optional<SlotValue>();
        if (first || second) {
            const SlotValue newest =
                !second || (first && first->generation > second->generation) ? *first : *second;
            cursor->generation = newest.generation;
            cursor->next = newest.next;
        } else {
            // Neither slot is whole: start at the oldest entry kept, so that nothing is missed.
            damaged = true;
            cursor->next = m_segments.front().first;
        }
    }
    if (!found) {
        cursor->next = m_nextSequence;
    }
    if (!found || damaged) {
        // The whole file in one write: both slots and the name.
        std::string content(kNameOffset + 4 + name.size(), '\0');
        const auto slot = cursorSlot(1, cursor->next);
        std::copy(slot.begin(), slot.end(), content.begin());
        putLittle(content.data() + kNameOffset, name.size(), 4);
        std::copy(name.begin(), name.end(), content.begin() + kNameOffset + 4);
        if (!cursor->file.valid()) {
            cursor->file = FileDescriptor(::openat(m_folderFd.get(), fileName.c_str(),
                                                   O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        }
        if (!cursor->file.valid() || ::ftruncate(cursor->file.get(), 0) != 0 ||
            !pwriteAll(cursor->file.get(), content, 0) || ::fdatasync(cursor->file.get()) != 0) {
            fail("the outbox cursor " + m_folder + "/" + fileName +
                 " cannot be written: " + systemReason(errno));
            return std::nullopt;
        }
        ::fsync(m_folderFd.get());
        cursor->generation = 1;
    }
    // Entries removed while the cursor stood before them were passed or dropped; a cursor
    // beyond the end sends the entries again rather than skip new ones.
    cursor->next = std::clamp(cursor->next, m_segments.front().first, m_nextSequence);
    cursor->fileName = fileName;
    cursor->lastSync = std::chrono::steady_clock::now();
    m_cursors.push_back(std::move(cursor));
    return m_cursors.size() - 1;
}

const std::string& Outbox::cursorName(CursorId cursor) const {
    return m_cursors[cursor]->name;
}

OutboxCursorCounts Outbox::counts(CursorId cursor) const {
    const Cursor& c = *m_cursors[cursor];
    return {c.next, m_nextSequence - c.next, c.dropped, c.damaged, c.notQueued};
}

void Outbox::countNotQueued(std::uint64_t entries) {
    for (const auto& cursor : m_cursors) {
        cursor->notQueued += entries;
    }
}

OutboxAppendResult Outbox::append(std::string_view entry) {
    OutboxAppendResult result;
    if (entry.size() > m_options.segmentBytes - kHeaderBytes) {
        result.reason =
            "an entry of " + DecimalText(entry.size()) + " bytes is longer than the outbox takes";
        return result;
    }
    const std::uint64_t need = kHeaderBytes + entry.size();
    if (m_segments.back().bytes + need > m_options.segmentBytes && !beginSegment()) {
        result.reason = m_lastError;
        return result;
    }
    while (m_totalBytes + need > m_options.maxBytes && m_segments.size() > 1) {
        dropOldestSegment(result.dropped);
    }

    std::string framed(kHeaderBytes, '\0');
    framed += entry;
    const auto length = static_cast<std::uint32_t>(entry.size());
    putLittle(framed.data(), length, 4);
    putLittle(framed.data() + 4, entryChecksum(length, m_nextSequence, entry), 4);
    putLittle(framed.data() + 8, m_nextSequence, 8);
    Segment& last = m_segments.back();
    if (!pwriteAll(m_active.get(), framed, last.bytes)) {
        const int error = errno;
        // Cut what was written of it. Should even that fail, the next entry is written over
        // it, and what stays behind the last entry is cut when the outbox is opened again.
        [[maybe_unused]] const int cut =
            ::ftruncate(m_active.get(), static_cast<off_t>(last.bytes));
        result.reason = "the outbox segment " + segmentPath(last.first) +
                        " cannot be written: " + systemReason(error);
        fail(result.reason);
        return result;
    }
    last.bytes += need;
    m_totalBytes += need;
    result.appended = true;
    result.sequence = m_nextSequence++;
    return result;
}

void Outbox::dropOldestSegment(std::uint64_t& droppedForAll) {
    const Segment oldest = m_segments.front();
    const std::uint64_t end = m_segments[1].first;
    std::uint64_t slowest = end;
    for (const auto& c : m_cursors) {
        slowest = std::min(slowest, c->next);
    }
    droppedForAll += end - (m_cursors.empty() ? oldest.first : std::max(slowest, oldest.first));
    for (const auto& c : m_cursors) {
        if (c->next < end) {
            c->dropped += end - c->next;
            c->next = end;
            writeCursor(*c, false);
        }
    }
    removeOldestSegment();
}

void Outbox::removeOldestSegment() {
    const Segment oldest = m_segments.front();
    const std::uint64_t end = m_segments[1].first;
    for (const auto& c : m_cursors) {
        if (c->position && c->position->segment == oldest.first) {
            c->position = Position{end, 0};
        }
        if (c->readEnd && c->readEnd->second.segment == oldest.first) {
            c->readEnd.reset();
        }
        if (c->readFile.valid() && c->readSegment == oldest.first) {
            c->readFile.close();
        }
    }
    ::unlinkat(m_folderFd.get(), segmentName(oldest.first).c_str(), 0);
    m_totalBytes -= oldest.bytes;
    m_segments.pop_front();
}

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

bool Outbox::settle(Cursor& cursor) {
    if (cursor.next < m_segments.front().first) {
        cursor.next = m_segments.front().first;
        cursor.position.reset();
    }
    if (!cursor.position || segmentIndexByFirst(cursor.position->segment) == m_segments.size()) {
        // Find the entry from the start of its segment, header by header.
        const std::size_t index = segmentIndexOf(cursor.next);
        Position position{m_segments[index].first, 0};
        std::uint64_t sequence = position.segment;
        while (sequence < cursor.next && position.offset < m_segments[index].bytes) {
            const std::optional<EntryHeader> header =
                readEntry(cursor, position, sequence, nullptr);
            if (!header) {
                cursor.position = position;
                return skipDamage(cursor);
            }
            position.offset += kHeaderBytes + header->length;
            ++sequence;
        }
        cursor.position = position;
    }
    // Across the ends of segments: the next entry lies at the start of the next one.
    for (;;) {
        const std::size_t index = segmentIndexByFirst(cursor.position->segment);
        if (cursor.position->offset < m_segments[index].bytes || index + 1 == m_segments.size()) {
            return true;
        }
        const std::uint64_t nextFirst = m_segments[index + 1].first;
        if (cursor.next < nextFirst) {
            // The segment ended before its last number: those entries are missing.
            cursor.damaged += nextFirst - cursor.next;
            cursor.next = nextFirst;
            writeCursor(cursor, false);
        }
        cursor.position = Position{nextFirst, 0};
    }
}

std::optional<Outbox::EntryHeader> Outbox::readEntry(Cursor& cursor, const Position& position,
                                                     std::uint64_t sequence, std::string* bytes) {
    const std::size_t index = segmentIndexByFirst(position.segment);
    if (index == m_segments.size()) {
        return std::nullopt;
    }
    const std::uint64_t size = m_segments[index].bytes;
    if (!cursor.readFile.valid() || cursor.readSegment != position.segment) {
        cursor.readFile = FileDescriptor(::openat(
            m_folderFd.get(), segmentName(position.segment).c_str(), O_RDONLY | O_CLOEXEC));
        cursor.readSegment = position.segment;
        if (!cursor.readFile.valid()) {
            fail("the outbox segment " + segmentPath(position.segment) +
                 " cannot be opened: " + systemReason(errno));
            return std::nullopt;
        }
    }
    char raw[kHeaderBytes];
    if (size < kHeaderBytes || position.offset > size - kHeaderBytes ||
        !preadAll(cursor.readFile.get(), raw, kHeaderBytes, position.offset)) {
        return std::nullopt;
    }
    EntryHeader header;
    header.length = static_cast<std::uint32_t>(getLittle(raw, 4));
    header.checksum = static_cast<std::uint32_t>(getLittle(raw + 4, 4));
    header.sequence = getLittle(raw + 8, 8);
    if (header.sequence != sequence || header.length > kMaxEntryBytes ||
        header.length > size - position.offset - kHeaderBytes) {
        return std::nullopt;
    }
    if (bytes != nullptr) {
        bytes->resize(header.length);
        if (!preadAll(cursor.readFile.get(), bytes->data(), header.length,
                      position.offset + kHeaderBytes) ||
            header.checksum != entryChecksum(header.length, sequence, *bytes)) {
            return std::nullopt;
        }
    }
    return header;
}

bool Outbox::skipDamage(Cursor& cursor) {
    std::size_t index = segmentIndexByFirst(cursor.position->segment);
    if (index + 1 == m_segments.size()) {
        // Damage in the segment being written: new entries go to a new one.
        if (!beginSegment()) {
            return false;
        }
        index = segmentIndexByFirst(cursor.position->segment);
    }
    const std::uint64_t nextFirst = m_segments[index + 1].first;
    if (cursor.next < nextFirst) {
        cursor.damaged += nextFirst - cursor.next;
        cursor.next = nextFirst;
    }
    cursor.position = Position{nextFirst, 0};
    cursor.readEnd.reset();
    writeCursor(cursor, false);
    return settle(cursor);
}

std::vector<OutboxEntry> Outbox::read(CursorId id, std::size_t maxEntries, std::size_t maxBytes) {
    Cursor& cursor = *m_cursors[id];
    std::vector<OutboxEntry> entries;
    if (!settle(cursor)) {
        return entries;
    }
    std::uint64_t sequence = cursor.next;
    Position position = *cursor.position;
    std::size_t total = 0;
    while (entries.size() < maxEntries && sequence < m_nextSequence) {
        const std::size_t index = segmentIndexByFirst(position.segment);
        if (position.offset >= m_segments[index].bytes) {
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
        if (!entries.empty() && bytes.size() > maxBytes - std::min(maxBytes, total)) {
            break;
        }
        total += bytes.size();
        entries.push_back({sequence, std::move(bytes)});
        position.offset += kHeaderBytes + header->length;
        ++sequence;
    }
    cursor.readEnd = std::make_pair(sequence, position);
    if (!entries.empty() && entries.back().sequence >= m_durableSequence) {
        syncAppended();
    }
    return entries;
}

bool Outbox::advance(Cursor& cursor, std::uint64_t sequence) {
    if (cursor.readEnd && cursor.readEnd->first == sequence &&
        segmentIndexByFirst(cursor.readEnd->second.segment) != m_segments.size()) {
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
    if (sequence >= m_nextSequence) {
        return fail("entry " + DecimalText(sequence) + " was never appended to the outbox");
    }
    if (sequence < cursor.next) {
        return true;
    }
    const bool moved = advance(cursor, sequence + 1);
    const bool written = writeCursor(cursor, cursor.next == m_nextSequence);
    removePassedSegments();
    return moved && written;
}

bool Outbox::reject(CursorId id, const OutboxEntry& entry, const RejectedEntry& answer) {
    std::string line = IsoUtcMillisecondsText(answer.utcMilliseconds);
    line += '\t';
    appendEscaped(line, answer.target);
    line += '\t';
    appendEscaped(line, answer.answer);
    line += '\t';
    appendEscaped(line, entry.bytes);
    line += '\t';
    appendEscaped(line, answer.body.substr(0, kRejectedAnswerLimit));
    line += '\n';
    const bool logged = appendRejectedLine(line);
    const std::string reason = m_lastError;
    const bool acknowledged = acknowledge(id, entry.sequence);
    if (!logged) {
        m_lastError = reason;
    }
    return logged && acknowledged;
}

bool Outbox::appendRejectedLine(std::string_view line) {
    const std::string path = rejectedLogPath();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) + line.size() > m_options.rejectedLogBytes) {
        ::renameat(m_folderFd.get(), std::string(kRejectedLogName).c_str(), m_folderFd.get(),
                   std::string(kRejectedOldLogName).c_str());
    }
    const FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid()) {
        return fail("the rejected log " + path + " cannot be opened: " + systemReason(errno));
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(file.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail("the rejected log " + path + " cannot be written: " + systemReason(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fdatasync(file.get());
    return true;
}

bool Outbox::writeCursor(Cursor& cursor, bool forceSync) {
    ++cursor.generation;
    const auto slot = cursorSlot(cursor.generation, cursor.next);
    const std::uint64_t offset = (cursor.generation % 2) * kSlotBytes;
    if (!pwriteAll(cursor.file.get(), std::string_view(slot.data(), slot.size()), offset)) {
        return fail("the outbox cursor " + m_folder + "/" + cursor.fileName +
                    " cannot be written: " + systemReason(errno));
    }
    const auto now = std::chrono::steady_clock::now();
    if (forceSync || now - cursor.lastSync >= m_options.cursorSyncInterval) {
        if (::fdatasync(cursor.file.get()) != 0) {
            return fail("the outbox cursor " + m_folder + "/" + cursor.fileName +
                        " cannot be synced: " + systemReason(errno));
        }
        cursor.lastSync = now;
        cursor.unsynced = false;
    } else {
        cursor.unsynced = true;
    }
    return true;
}

bool Outbox::syncAppended() {
    if (m_durableSequence == m_nextSequence) {
        return true;
    }
    if (::fdatasync(m_active.get()) != 0) {
        return fail("the outbox segment " + segmentPath(m_segments.back().first) +
                    " cannot be synced: " + systemReason(errno));
    }
    m_durableSequence = m_nextSequence;
    return true;
}

bool Outbox::sync() {
    bool synced = syncAppended();
    for (const auto& cursor : m_cursors) {
        if (cursor->unsynced) {
            if (::fdatasync(cursor->file.get()) == 0) {
                cursor->unsynced = false;
                cursor->lastSync = std::chrono::steady_clock::now();
            } else {
                synced = fail("the outbox cursor " + m_folder + "/" + cursor->fileName +
                              " cannot be synced: " + systemReason(errno));
            }
        }
    }
    return synced;
}

}  // namespace zephyra
