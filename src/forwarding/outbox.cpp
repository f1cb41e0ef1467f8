// The outbox over plain POSIX calls: segment files written with pwrite and read with pread,
// cursor files with two alternating slots, the list of cursor names, an flock on the lock file.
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
#include <span>
#include <system_error>
#include <utility>

#include "core/byte_fields.h"
#include "core/clock.h"
#include "core/text.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

namespace {

constexpr std::size_t kHeaderBytes = 16;
/// No entry is ever longer: a longer length in a header is damage, not an entry.
constexpr std::uint64_t kMaxEntryBytes = 16 * kMebibyte;
constexpr std::uint64_t kMinSegmentBytes = 64;
constexpr std::size_t kSegmentDigits = 20;
/// A segment of the outbox holds no more than this, whatever the bound.
constexpr std::uint64_t kMaxSegmentBytes = kMaxEntryBytes;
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

constexpr std::uint32_t kCursorMagic = 0x315A4351;  // "QCZ1" in the file's byte order
constexpr std::size_t kSlotBytes = 32;
constexpr std::size_t kCursorNameOffset = 2 * kSlotBytes;
constexpr int kCursorProbes = 16;
/// The longest name read from a cursor file when the list of names is made from the files.
constexpr std::size_t kMaxListedNameBytes = 64 * 1024;
/// The list of cursor names is read up to this; a longer one is taken as damaged.
constexpr std::size_t kMaxCursorListBytes = 1024 * 1024;
constexpr std::string_view kCursorListTemporaryName = "cursors.list.new";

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
    putLittle(fields, length, 4);
    putLittle(fields + 4, sequence, 8);
    std::uint32_t crc = crcUpdate(0xFFFFFFFFU, std::string_view(fields, sizeof fields));
    std::uint64_t at = offset + kHeaderBytes;
    std::uint64_t left = length;
    while (left > 0) {
        const auto part =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kSearchBlockBytes));
        block.resize(part);
        if (!preadAll(fd, block.data(), part, at)) {
            return false;
        }
        crc = crcUpdate(crc, block);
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
            if (!preadAll(fd, window.data() + kept, more, windowStart + kept)) {
                return std::nullopt;
            }
        }
        const char* const header = window.data() + (at - windowStart);
        const std::uint64_t number = getLittle(header + 8, 8);
        if (number < sequence || number >= bound ||
            number - sequence > (at - from) / kHeaderBytes) {
            continue;
        }
        const std::uint64_t length = getLittle(header, 4);
        if (length > kMaxEntryBytes || length > size - at - kHeaderBytes ||
            failedBytes + length > 2 * (at - from) + kSearchSlackBytes) {
            continue;
        }
        const auto checksum = static_cast<std::uint32_t>(getLittle(header + 4, 4));
        if (checksumMatches(fd, at, static_cast<std::uint32_t>(length), number, checksum, block)) {
            return FoundEntry{at, number};
        }
        failedBytes += length;
    }
    return std::nullopt;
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

/// Appends `text` as a field of the rejected log shows it, at most `limit` characters, so that
/// one rejection stays one line: printable ASCII as it is, control characters (tabs and line
/// ends among them) as spaces, any other character (a UTF-8 sequence) as one "?".
void appendPrintable(std::string& out, std::string_view text, std::size_t limit) {
    std::size_t shown = 0;
    bool beyondAscii = false;  // the byte before was one of a character beyond ASCII
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        const bool continuation = byte >= 0x80 && byte < 0xC0;
        if (continuation && beyondAscii) {
            continue;
        }
        if (shown == limit) {
            return;
        }
        beyondAscii = byte >= 0x80;
        out += byte < 0x20 || byte == 0x7F ? ' ' : beyondAscii ? '?' : c;
        ++shown;
    }
}

/// Appends a cursor name as a line of the list holds it: "\", DEL and bytes below 0x20 as
/// "\xHH", so that every name stays one line.
void appendListedName(std::string& out, std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            out += "\\x";
            out += HexByte(byte);
        } else {
            out += c;
        }
    }
}

/// The line of the list for `name`: the CRC-32C of the name in 8 hex digits, a space, the name.
std::string cursorListLine(std::string_view name) {
    std::string line;
    const std::uint32_t crc = ~crcUpdate(0xFFFFFFFFU, name);
    for (int shift = 24; shift >= 0; shift -= 8) {
        line += HexByte(static_cast<std::uint8_t>((crc >> shift) & 0xFFU));
    }
    line += ' ';
    appendListedName(line, name);
    line += '\n';
    return line;
}

/// The name of a line of the list (without its line end); none when the line is damaged.
std::optional<std::string> listedName(std::string_view line) {
    if (line.size() < 9 || line[8] != ' ') {
        return std::nullopt;
    }
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(line[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        crc = (crc << 4) | static_cast<std::uint32_t>(digit);
    }
    std::string name;
    for (std::size_t i = 9; i < line.size(); ++i) {
        if (line[i] != '\\') {
            name += line[i];
            continue;
        }
        if (i + 3 >= line.size() || line[i + 1] != 'x' || HexDigitValue(line[i + 2]) < 0 ||
            HexDigitValue(line[i + 3]) < 0) {
            return std::nullopt;
        }
        name += static_cast<char>(HexDigitValue(line[i + 2]) * 16 + HexDigitValue(line[i + 3]));
        i += 3;
    }
    if (~crcUpdate(0xFFFFFFFFU, name) != crc) {
        return std::nullopt;
    }
    return name;
}

/// "1 entry", "3 entries".
std::string entriesText(std::uint64_t count) {
    return DecimalText(count) + (count == 1 ? " entry" : " entries");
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
    loadCursorList();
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
    std::uint64_t wholeEnd = 0;  // the end of the last whole entry
    std::string block;
    char header[kHeaderBytes];
    while (size - offset >= kHeaderBytes &&
           preadAll(m_active.get(), header, kHeaderBytes, offset)) {
        const auto length = static_cast<std::uint32_t>(getLittle(header, 4));
        if (length <= kMaxEntryBytes && getLittle(header + 8, 8) == sequence &&
            length <= size - offset - kHeaderBytes &&
            checksumMatches(m_active.get(), offset, length, sequence,
                            static_cast<std::uint32_t>(getLittle(header + 4, 4)), block)) {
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
            return fail("the outbox segment " + path +
                        " cannot be repaired: " + systemReason(errno));
        }
        m_tornBytesAtOpen = size - wholeEnd;
    }
    ::fdatasync(m_active.get());
    last.bytes = wholeEnd;
    m_totalBytes += wholeEnd;
    m_nextSequence = sequence;
    m_durableSequence = sequence;
    return true;
}

void Outbox::loadCursorList() {
    bool whole = false;
    const FileDescriptor file(::openat(m_folderFd.get(), std::string(kCursorListName).c_str(),
                                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (file.valid() && ::fstat(file.get(), &info) == 0) {
        // One byte more than it holds, to see its end; a list longer than any is damaged.
        const auto held = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
        std::string content(
            static_cast<std::size_t>(std::min<std::uint64_t>(held, kMaxCursorListBytes)) + 1, '\0');
        std::size_t size = 0;
        for (;;) {
            const ssize_t n = ::pread(file.get(), content.data() + size, content.size() - size,
                                      static_cast<off_t>(size));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                whole = n == 0;
                break;
            }
            size += static_cast<std::size_t>(n);
            if (size == content.size()) {
                break;  // longer than it was, or than any list
            }
        }
        content.resize(size);
        whole = whole && size <= kMaxCursorListBytes;
        std::string_view rest = content;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::optional<std::string> name = listedName(rest.substr(0, end));
            if (end == std::string_view::npos || !name) {
                whole = false;
            } else {
                m_knownNames.insert(*name);
            }
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        if (whole) {
            return;
        }
        // A name may have been lost with a damaged line: while the outbox is open, any name
        // without a cursor file starts at the oldest entry, a repeat rather than a loss.
        m_namesUncertain = true;
    } else if (errno != ENOENT) {
        m_namesUncertain = true;
    }
    // No list, as in an outbox of an earlier version, or a damaged one: the cursor files hold
    // their names.
    DIR* dir = ::fdopendir(::dup(m_folderFd.get()));
    if (dir != nullptr) {
        ::rewinddir(dir);  // the duplicate shares the place where load() stopped reading
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view fileName(entry->d_name);
            if (!fileName.ends_with(kCursorSuffix)) {
                continue;
            }
            // Without waiting on a FIFO that only bears the name.
            const FileDescriptor cursorFile(::openat(
                m_folderFd.get(), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            std::string content(kCursorNameOffset + 4 + kMaxListedNameBytes + 1, '\0');
            const ssize_t n = cursorFile.valid()
                                  ? ::pread(cursorFile.get(), content.data(), content.size(), 0)
                                  : -1;
            if (n < static_cast<ssize_t>(kCursorNameOffset + 4)) {
                continue;
            }
            const std::uint64_t length = getLittle(content.data() + kCursorNameOffset, 4);
            if (length + kCursorNameOffset + 4 == static_cast<std::uint64_t>(n)) {
                m_knownNames.insert(content.substr(kCursorNameOffset + 4, length));
            }
        }
        ::closedir(dir);
    }
    m_listStale = true;
    writeCursorList();  // tried again by openCursor(), which says why when it fails
}

bool Outbox::writeCursorList() {
    std::string content;
    for (const std::string& name : m_knownNames) {
        content += cursorListLine(name);
    }
    const std::string temporary(kCursorListTemporaryName);
    const std::string path = m_folder + "/" + std::string(kCursorListName);
    const FileDescriptor file(::openat(m_folderFd.get(), temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                       0600));
    const bool written = file.valid() && pwriteAll(file.get(), content, 0) &&
                         ::fsync(file.get()) == 0 &&
                         ::renameat(m_folderFd.get(), temporary.c_str(), m_folderFd.get(),
                                    std::string(kCursorListName).c_str()) == 0 &&
                         ::fsync(m_folderFd.get()) == 0;
    if (!written) {
        const int error = errno;
        ::unlinkat(m_folderFd.get(), temporary.c_str(), 0);
        return fail("the outbox's list of cursors " + path +
                    " cannot be written: " + systemReason(error));
    }
    m_listStale = false;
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
    const bool known = m_namesUncertain || m_knownNames.contains(name);
    const std::uint64_t hash = nameHash(name);
    bool found = false;
    bool readable = false;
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
            break;  // a free name: the cursor has no file
        }
        // The name inside tells whose cursor the file holds; a file too short to hold it was
        // cut while it was made, and is this cursor's.
        std::string content(kCursorNameOffset + 4 + name.size() + 1, '\0');
        const ssize_t n = ::pread(file.get(), content.data(), content.size(), 0);
        if (n < 0) {
            fail("the outbox cursor " + m_folder + "/" + fileName +
                 " cannot be read: " + systemReason(errno));
            return std::nullopt;
        }
        content.resize(static_cast<std::size_t>(n));
        const bool complete = content.size() >= kCursorNameOffset + 4;
        if (complete && (getLittle(content.data() + kCursorNameOffset, 4) != name.size() ||
                         content.size() != kCursorNameOffset + 4 + name.size() ||
                         content.compare(kCursorNameOffset + 4, name.size(), name) != 0)) {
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
            readable = true;
        }
    }
    if (!readable) {
        // Without a record of where the cursor stood: a name the outbox has had starts at the
        // oldest entry held, so that nothing is missed; a new one (or one whose file was cut
        // while it was made) at the end.
        if (known) {
            cursor->next = m_segments.front().first;
            const std::uint64_t waiting = m_nextSequence - cursor->next;
            if (waiting > 0) {
                cursor->recordNotice = std::string(found ? "the record of what was sent is damaged"
                                                         : "no record of what was sent") +
                                       "; sending from the oldest entry held, " +
                                       entriesText(waiting);
            }
        } else {
            cursor->next = m_nextSequence;
        }
        // The whole file in one write: both slots and the name.
        std::string content(kCursorNameOffset + 4 + name.size(), '\0');
        const auto slot = cursorSlot(1, cursor->next);
        std::copy(slot.begin(), slot.end(), content.begin());
        putLittle(content.data() + kCursorNameOffset, name.size(), 4);
        std::copy(name.begin(), name.end(), content.begin() + kCursorNameOffset + 4);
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
    if (m_listStale || !m_knownNames.contains(name)) {
        m_knownNames.insert(cursor->name);
        if (!writeCursorList()) {
            m_listStale = true;
            return std::nullopt;
        }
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

std::vector<std::string> Outbox::takeNotices(CursorId id) {
    Cursor& cursor = *m_cursors[id];
    std::vector<std::string> notices;
    if (!cursor.recordNotice.empty()) {
        notices.push_back(std::exchange(cursor.recordNotice, {}));
    }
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
        // Find the entry from the start of its segment, entry by entry and past damage.
        const std::size_t index = segmentIndexOf(cursor.next);
        const Segment& segment = m_segments[index];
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
            const auto found = findAfterDamage(cursor, index, position.offset, sequence);
            if (!found) {
                position.offset = segment.bytes;
                sequence = segmentEnd(index);
                break;
            }
            sequence = found->first;
            position = found->second;
        }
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
        const std::size_t index = segmentIndexByFirst(cursor.position->segment);
        if (index + 1 == m_segments.size()) {
            return true;
        }
        const std::uint64_t nextFirst = m_segments[index + 1].first;
        if (cursor.position->offset < m_segments[index].bytes && cursor.next < nextFirst) {
            return true;
        }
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
    // The number and the length first, so that no damaged length is read into memory.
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

std::optional<std::pair<std::uint64_t, Outbox::Position>> Outbox::findAfterDamage(
    Cursor& cursor, std::size_t index, std::uint64_t offset, std::uint64_t sequence) {
    const Segment& segment = m_segments[index];
    if (!cursor.readFile.valid() || cursor.readSegment != segment.first) {
        return std::nullopt;  // the segment cannot be read at all
    }
    const std::optional<FoundEntry> found =
        findEntryAfter(cursor.readFile.get(), segment.bytes, offset, sequence, segmentEnd(index));
    if (!found) {
        return std::nullopt;
    }
    return std::make_pair(found->sequence, Position{segment.first, found->offset});
}

bool Outbox::skipDamage(Cursor& cursor) {
    const std::size_t index = segmentIndexByFirst(cursor.position->segment);
    const Segment& segment = m_segments[index];
    const auto found = findAfterDamage(cursor, index, cursor.position->offset, cursor.next);
    const std::uint64_t resume = found ? found->first : segmentEnd(index);
    if (resume > cursor.next) {
        countDamage(cursor, segment.first, resume - cursor.next);
        cursor.next = resume;
    }
    cursor.position = found ? found->second : Position{segment.first, segment.bytes};
    cursor.readEnd.reset();
    writeCursor(cursor, false);
    return settle(cursor);
}

void Outbox::countDamage(Cursor& cursor, std::uint64_t segment, std::uint64_t lost) {
    cursor.damaged += lost;
    const std::string path = segmentPath(segment);
    for (std::vector<OutboxDamage>* places : {&cursor.untoldDamage, &cursor.damagePlaces}) {
        if (!places->empty() && places->back().segment == path) {
            places->back().lost += lost;
        } else {
            places->push_back({path, lost});
        }
    }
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
        if (position.offset >= m_segments[index].bytes || sequence >= segmentEnd(index)) {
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
    constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
    std::string line = IsoUtcMillisecondsText(answer.utcMilliseconds);
    line += '\t';
    appendPrintable(line, answer.target, kWhole);
    line += '\t';
    appendPrintable(line, answer.answer, kWhole);
    line += '\t';
    appendPrintable(line, answer.body, kRejectedBodyLimit);
    line += '\t';
    const std::optional<QueuedBeacon> beacon = ParseQueuedBeaconEntry(entry.bytes);
    const std::string_view frame = beacon ? std::string_view(beacon->frame) : entry.bytes;
    AppendHex(line, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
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
