// The segment log over plain POSIX calls: segment files written and read at offsets, the last
// one repaired when the log is opened.
#include "forwarding/outbox_segments.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <span>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "files/little_endian.h"
#include "forwarding/crc32c.h"

namespace zephyra {

namespace {

constexpr std::size_t kHeaderBytes = OutboxSegments::kHeaderBytes;
constexpr std::uint64_t kMaxEntryBytes = OutboxSegments::kMaxEntryBytes;
constexpr std::size_t kSegmentDigits = 20;
/// No entry number goes beyond this (a beacon a millisecond would take ten million years): a
/// segment name above it is no segment of an outbox, and numbers never wrap.
constexpr std::uint64_t kMaxSequence = std::uint64_t{1} << 62;
/// Read at a time when a segment is searched for the next whole entry behind damage, and when
/// an entry's CRC is checked there.
constexpr std::size_t kSearchBlockBytes = 64 * 1024;
/// The search behind damage checks the CRC of a candidate only while the bytes of candidates
/// that failed stay within twice the bytes searched plus this: whatever the segment holds, the
/// search stays linear in its size. The next whole entry, which follows at most a damaged
/// entry's length further on, is always checked unless it is this much longer than that.
constexpr std::uint64_t kSearchSlackBytes = 4096;

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

/// Reads exactly `size` bytes at `offset`; false when the file ends before or a read fails.
bool readAt(int fd, char* out, std::size_t size, std::uint64_t offset) {
    return ReadFull(fd, std::span(out, size), offset).size == size;
}

/// The checksum of an entry: over its length, its sequence number and its bytes.
std::uint32_t entryChecksum(std::uint32_t length, std::uint64_t sequence, std::string_view bytes) {
    char fields[12];
    PutLittleEndian(fields, length, 4);
    PutLittleEndian(fields + 4, sequence, 8);
    return ~Crc32cUpdate(Crc32cUpdate(0xFFFFFFFFU, std::string_view(fields, sizeof fields)), bytes);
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
    if (ec != std::errc() || ptr != end || first > kMaxSequence) {
        return std::nullopt;
    }
    return first;
}

/// Whether the `length` bytes behind the header at `offset` give the entry checksum `checksum`,
/// read a block at a time into `block`.
bool checksumMatches(int fd, std::uint64_t offset, std::uint32_t length, std::uint64_t sequence,
                     std::uint32_t checksum, std::string& block) {
    char fields[12];
    PutLittleEndian(fields, length, 4);
    PutLittleEndian(fields + 4, sequence, 8);
    std::uint32_t crc = Crc32cUpdate(0xFFFFFFFFU, std::string_view(fields, sizeof fields));
    std::uint64_t at = offset + kHeaderBytes;
    std::uint64_t left = length;
    while (left > 0) {
        const auto part =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kSearchBlockBytes));
        block.resize(part);
        if (!readAt(fd, block.data(), part, at)) {
            return false;
        }
        crc = Crc32cUpdate(crc, block);
        at += part;
        left -= part;
    }
    return ~crc == checksum;
}

/// A whole entry found behind damage.
struct FoundEntry {
    std::uint64_t offset = 0;
    std::uint64_t sequence = 0;
};

/// The first whole entry behind damage at `from` in a segment of `size` bytes, where entry
/// `sequence` was expected and whose numbers stay below `bound`. Each byte from `from + 1` on
/// is taken as the start of a header, and its number and length checked before its CRC: the
/// number not below `sequence`, below `bound` and no further beyond `sequence` than entries of
/// a header each could fit in between; the length within what is left of the segment.
std::optional<FoundEntry> findEntryAfter(int fd, std::uint64_t size, std::uint64_t from,
                                         std::uint64_t sequence, std::uint64_t bound) {
    std::string window;  // the segment's bytes from windowStart on
    std::uint64_t windowStart = from + 1;
    std::string block;
    std::uint64_t failedBytes = 0;  // of candidates whose CRC was checked in vain
    for (std::uint64_t at = from + 1; size >= kHeaderBytes && at <= size - kHeaderBytes; ++at) {
        if (at + kHeaderBytes > windowStart + window.size()) {
            window.erase(0, static_cast<std::size_t>(at - windowStart));
            windowStart = at;
            const std::size_t kept = window.size();
            const auto more = static_cast<std::size_t>(
                std::min<std::uint64_t>(kSearchBlockBytes, size - windowStart - kept));
            window.resize(kept + more);
            if (!readAt(fd, window.data() + kept, more, windowStart + kept)) {
                return std::nullopt;
            }
        }
        const char* const header = window.data() + (at - windowStart);
        const std::uint64_t number = GetLittleEndian(header + 8, 8);
        if (number < sequence || number >= bound ||
            number - sequence > (at - from) / kHeaderBytes) {
            continue;
        }
        const std::uint64_t length = GetLittleEndian(header, 4);
        if (length > kMaxEntryBytes || length > size - at - kHeaderBytes ||
            failedBytes + length > 2 * (at - from) + kSearchSlackBytes) {
            continue;
        }
        const auto checksum = static_cast<std::uint32_t>(GetLittleEndian(header + 4, 4));
        if (checksumMatches(fd, at, static_cast<std::uint32_t>(length), number, checksum, block)) {
            return FoundEntry{at, number};
        }
        failedBytes += length;
    }
    return std::nullopt;
}

}  // namespace

OutboxSegments::OutboxSegments(std::string folder, int folderFd)
    : m_folder(std::move(folder)), m_folderFd(folderFd) {}

std::string OutboxSegments::path(std::uint64_t first) const {
    return m_folder + "/" + segmentName(first);
}

std::string OutboxSegments::scan() {
    DIR* dir = m_folderFd >= 0 ? ::fdopendir(::dup(m_folderFd)) : nullptr;
    if (dir == nullptr) {
        return "the outbox folder " + m_folder + " cannot be read: " + systemReason(errno);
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
        if (::fstatat(m_folderFd, segmentName(firsts[i]).c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
            0) {
            return "the outbox segment " + path(firsts[i]) +
                   " cannot be read: " + systemReason(errno);
        }
        m_segments.push_back({firsts[i], static_cast<std::uint64_t>(info.st_size)});
        m_totalBytes += static_cast<std::uint64_t>(info.st_size);
    }
    if (!firsts.empty()) {
        m_segments.push_back({firsts.back(), 0});  // measured when openLast() checks it
    }
    return {};
}

std::string OutboxSegments::openLast() {
    if (m_segments.empty()) {
        m_nextSequence = 0;
        m_durableSequence = 0;
        return beginSegment();
    }
    Segment& last = m_segments.back();
    const std::string lastPath = path(last.first);
    m_active = FileDescriptor(::open(lastPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!m_active.valid() || ::fstat(m_active.get(), &info) != 0) {
        return "the outbox segment " + lastPath + " cannot be opened: " + systemReason(errno);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t offset = 0;
    std::uint64_t sequence = last.first;
    std::uint64_t wholeEnd = 0;  // the end of the last whole entry
    std::string block;
    char header[kHeaderBytes];
    while (size - offset >= kHeaderBytes && readAt(m_active.get(), header, kHeaderBytes, offset)) {
        const auto length = static_cast<std::uint32_t>(GetLittleEndian(header, 4));
        if (length <= kMaxEntryBytes && GetLittleEndian(header + 8, 8) == sequence &&
            length <= size - offset - kHeaderBytes &&
            checksumMatches(m_active.get(), offset, length, sequence,
                            static_cast<std::uint32_t>(GetLittleEndian(header + 4, 4)), block)) {
            offset += kHeaderBytes + length;
            wholeEnd = offset;
            ++sequence;
            continue;
        }
        // Damage: the entries go on at the next whole one, if any does. Readers count the
        // entries in between as lost when they pass them.
        const std::optional<FoundEntry> found =
            findEntryAfter(m_active.get(), size, offset, sequence, kMaxSequence);
        if (!found) {
            break;
        }
        offset = found->offset;
        sequence = found->sequence;
    }
    if (wholeEnd < size) {
        // A partial or damaged end: cut it off, so that the next entry follows the last whole
        // one.
        if (::ftruncate(m_active.get(), static_cast<off_t>(wholeEnd)) != 0) {
            return "the outbox segment " + lastPath + " cannot be repaired: " + systemReason(errno);
        }
        m_tornBytesAtOpen = size - wholeEnd;
    }
    ::fdatasync(m_active.get());
    last.bytes = wholeEnd;
    m_totalBytes += wholeEnd;
    m_nextSequence = sequence;
    m_durableSequence = sequence;
    return {};
}

std::string OutboxSegments::beginSegment() {
    if (m_active.valid()) {
        if (m_segments.back().bytes == 0) {
            return {};
        }
        if (std::string reason = sync(); !reason.empty()) {
            return reason;
        }
    }
    const std::string newPath = path(m_nextSequence);
    FileDescriptor file(::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid()) {
        return "the outbox segment " + newPath + " cannot be made: " + systemReason(errno);
    }
    ::fsync(m_folderFd);
    m_active = std::move(file);
    m_segments.push_back({m_nextSequence, 0});
    return {};
}

std::string OutboxSegments::append(std::string_view entry) {
    std::string framed(kHeaderBytes, '\0');
    framed += entry;
    const auto length = static_cast<std::uint32_t>(entry.size());
    PutLittleEndian(framed.data(), length, 4);
    PutLittleEndian(framed.data() + 4, entryChecksum(length, m_nextSequence, entry), 4);
    PutLittleEndian(framed.data() + 8, m_nextSequence, 8);
    Segment& last = m_segments.back();
    if (const int error = WriteAll(m_active.get(), framed, last.bytes); error != 0) {
        // Cut what was written of it. Should even that fail, the next entry is written over
        // it, and what stays behind the last entry is cut when the outbox is opened again.
        [[maybe_unused]] const int cut =
            ::ftruncate(m_active.get(), static_cast<off_t>(last.bytes));
        return "the outbox segment " + path(last.first) +
               " cannot be written: " + systemReason(error);
    }
    last.bytes += framed.size();
    m_totalBytes += framed.size();
    ++m_nextSequence;
    return {};
}

void OutboxSegments::removeOldest() {
    const Segment oldest = m_segments.front();
    ::unlinkat(m_folderFd, segmentName(oldest.first).c_str(), 0);
    m_totalBytes -= oldest.bytes;
    m_segments.pop_front();
}

std::string OutboxSegments::sync() {
    if (m_durableSequence == m_nextSequence) {
        return {};
    }
    if (::fdatasync(m_active.get()) != 0) {
        return "the outbox segment " + path(m_segments.back().first) +
               " cannot be synced: " + systemReason(errno);
    }
    m_durableSequence = m_nextSequence;
    return {};
}

std::optional<OutboxSegments::EntryHeader> OutboxSegments::readEntry(Reader& reader,
                                                                     const Position& position,
                                                                     std::uint64_t sequence,
                                                                     std::string* bytes,
                                                                     std::string& reason) const {
    const std::size_t index = indexByFirst(position.segment);
    if (index == m_segments.size()) {
        return std::nullopt;
    }
    const std::uint64_t size = m_segments[index].bytes;
    if (!reader.file.valid() || reader.segment != position.segment) {
        reader.file = FileDescriptor(
            ::openat(m_folderFd, segmentName(position.segment).c_str(), O_RDONLY | O_CLOEXEC));
        reader.segment = position.segment;
        if (!reader.file.valid()) {
            reason = "the outbox segment " + path(position.segment) +
                     " cannot be opened: " + systemReason(errno);
            return std::nullopt;
        }
    }
    char raw[kHeaderBytes];
    if (size < kHeaderBytes || position.offset > size - kHeaderBytes ||
        !readAt(reader.file.get(), raw, kHeaderBytes, position.offset)) {
        return std::nullopt;
    }
    EntryHeader header;
    header.length = static_cast<std::uint32_t>(GetLittleEndian(raw, 4));
    header.checksum = static_cast<std::uint32_t>(GetLittleEndian(raw + 4, 4));
    header.sequence = GetLittleEndian(raw + 8, 8);
    // The number and the length first, so that no damaged length is read into memory.
    if (header.sequence != sequence || header.length > kMaxEntryBytes ||
        header.length > size - position.offset - kHeaderBytes) {
        return std::nullopt;
    }
    if (bytes != nullptr) {
        bytes->resize(header.length);
        if (!readAt(reader.file.get(), bytes->data(), header.length,
                    position.offset + kHeaderBytes) ||
            header.checksum != entryChecksum(header.length, sequence, *bytes)) {
            return std::nullopt;
        }
    }
    return header;
}

std::optional<std::pair<std::uint64_t, OutboxSegments::Position>> OutboxSegments::findAfterDamage(
    const Reader& reader, std::size_t index, std::uint64_t offset, std::uint64_t sequence) const {
    const Segment& segment = m_segments[index];
    if (!reader.file.valid() || reader.segment != segment.first) {
        return std::nullopt;  // the segment cannot be read at all
    }
    const std::optional<FoundEntry> found =
        findEntryAfter(reader.file.get(), segment.bytes, offset, sequence, end(index));
    if (!found) {
        return std::nullopt;
    }
    return std::make_pair(found->sequence, Position{segment.first, found->offset});
}

std::size_t OutboxSegments::indexOf(std::uint64_t sequence) const {
    const auto after =
        std::upper_bound(m_segments.begin(), m_segments.end(), sequence,
                         [](std::uint64_t value, const Segment& s) { return value < s.first; });
    return after == m_segments.begin() ? 0
                                       : static_cast<std::size_t>(after - m_segments.begin()) - 1;
}

std::size_t OutboxSegments::indexByFirst(std::uint64_t first) const {
    const std::size_t index = indexOf(first);
    return m_segments[index].first == first ? index : m_segments.size();
}

std::uint64_t OutboxSegments::end(std::size_t index) const {
    return index + 1 < m_segments.size() ? m_segments[index + 1].first : m_nextSequence;
}

}  // namespace zephyra
