// Cursor files and the list of cursor names over plain POSIX calls: slots written at their
// offsets, the list replaced by a rename.
#include "forwarding/outbox_cursor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <system_error>
#include <utility>

#include "core/byte_fields.h"
#include "core/text.h"
#include "files/little_endian.h"
#include "forwarding/crc32c.h"

namespace zephyra {

namespace {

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
    PutLittleEndian(slot.data(), kCursorMagic, 4);
    PutLittleEndian(slot.data() + 8, generation, 8);
    PutLittleEndian(slot.data() + 16, next, 8);
    PutLittleEndian(slot.data() + 4, Crc32c(std::string_view(slot.data() + 8, 16)), 4);
    return slot;
}

struct SlotValue {
    std::uint64_t generation = 0;
    std::uint64_t next = 0;
};

std::optional<SlotValue> readSlot(const char* slot) {
    if (GetLittleEndian(slot, 4) != kCursorMagic ||
        GetLittleEndian(slot + 4, 4) != Crc32c(std::string_view(slot + 8, 16))) {
        return std::nullopt;
    }
    return SlotValue{GetLittleEndian(slot + 8, 8), GetLittleEndian(slot + 16, 8)};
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
    const std::uint32_t crc = Crc32c(name);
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
    if (Crc32c(name) != crc) {
        return std::nullopt;
    }
    return name;
}

}  // namespace

OutboxCursorFile::OutboxCursorFile(int folderFd, std::string path,
                                   std::chrono::milliseconds syncInterval)
    : m_folderFd(folderFd), m_path(std::move(path)), m_syncInterval(syncInterval) {}

std::optional<OutboxCursorFile> OutboxCursorFile::find(const std::string& folder, int folderFd,
                                                       std::string_view name,
                                                       std::chrono::milliseconds syncInterval,
                                                       std::string& reason) {
    OutboxCursorFile cursor(folderFd, {}, syncInterval);
    const std::uint64_t hash = nameHash(name);
    for (int probe = 0; probe < kCursorProbes && !cursor.m_file.valid(); ++probe) {
        cursor.m_fileName = cursorFileName(hash + static_cast<std::uint64_t>(probe));
        cursor.m_path = folder + "/" + cursor.m_fileName;
        FileDescriptor file(
            ::openat(folderFd, cursor.m_fileName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!file.valid()) {
            if (errno != ENOENT) {
                reason = "the outbox cursor " + cursor.m_path +
                         " cannot be opened: " + systemReason(errno);
                return std::nullopt;
            }
            break;  // a free name: the cursor has no file
        }
        // The name inside tells whose cursor the file holds; a file too short to hold it was
        // cut while it was made, and is this cursor's.
        std::string content(kCursorNameOffset + 4 + name.size() + 1, '\0');
        const ReadResult read = ReadSome(file.get(), content, 0);
        if (read.error != 0) {
            reason = "the outbox cursor " + cursor.m_path +
                     " cannot be read: " + systemReason(read.error);
            return std::nullopt;
        }
        content.resize(read.size);
        const bool complete = content.size() >= kCursorNameOffset + 4;
        if (complete && (GetLittleEndian(content.data() + kCursorNameOffset, 4) != name.size() ||
                         content.size() != kCursorNameOffset + 4 + name.size() ||
                         content.compare(kCursorNameOffset + 4, name.size(), name) != 0)) {
            continue;  // another cursor's file
        }
        cursor.m_file = std::move(file);
        const std::optional<SlotValue> first =
            complete ? readSlot(content.data()) : std::optional<SlotValue>();
        const std::optional<SlotValue> second =
            complete ? readSlot(content.data() + kSlotBytes) : std::optional<SlotValue>();
        if (first || second) {
            const SlotValue newest =
                !second || (first && first->generation > second->generation) ? *first : *second;
            cursor.m_generation = newest.generation;
            cursor.m_recorded = newest.next;
        }
    }
    cursor.m_lastSync = std::chrono::steady_clock::now();
    return std::optional<OutboxCursorFile>(std::move(cursor));
}

std::string OutboxCursorFile::create(std::string_view name, std::uint64_t next) {
    // The whole file in one write: both slots and the name.
    std::string content(kCursorNameOffset + 4 + name.size(), '\0');
    const auto slot = cursorSlot(1, next);
    std::copy(slot.begin(), slot.end(), content.begin());
    PutLittleEndian(content.data() + kCursorNameOffset, name.size(), 4);
    std::copy(name.begin(), name.end(), content.begin() + kCursorNameOffset + 4);
    if (!m_file.valid()) {
        m_file = FileDescriptor(
            ::openat(m_folderFd, m_fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    }
    int error = m_file.valid() && ::ftruncate(m_file.get(), 0) == 0 ? 0 : errno;
    if (error == 0) {
        error = WriteAll(m_file.get(), content, 0);
    }
    if (error == 0 && ::fdatasync(m_file.get()) != 0) {
        error = errno;
    }
    if (error != 0) {
        return "the outbox cursor " + m_path + " cannot be written: " + systemReason(error);
    }
    ::fsync(m_folderFd);
    m_generation = 1;
    m_lastSync = std::chrono::steady_clock::now();
    return {};
}

std::string OutboxCursorFile::write(std::uint64_t next, bool forceSync) {
    ++m_generation;
    const auto slot = cursorSlot(m_generation, next);
    const std::uint64_t offset = (m_generation % 2) * kSlotBytes;
    if (const int error =
            WriteAll(m_file.get(), std::string_view(slot.data(), slot.size()), offset);
        error != 0) {
        return "the outbox cursor " + m_path + " cannot be written: " + systemReason(error);
    }
    const auto now = std::chrono::steady_clock::now();
    if (forceSync || now - m_lastSync >= m_syncInterval) {
        if (::fdatasync(m_file.get()) != 0) {
            return "the outbox cursor " + m_path + " cannot be synced: " + systemReason(errno);
        }
        m_lastSync = now;
        m_unsynced = false;
    } else {
        m_unsynced = true;
    }
    return {};
}

std::string OutboxCursorFile::sync() {
    if (!m_unsynced) {
        return {};
    }
    if (::fdatasync(m_file.get()) != 0) {
        return "the outbox cursor " + m_path + " cannot be synced: " + systemReason(errno);
    }
    m_unsynced = false;
    m_lastSync = std::chrono::steady_clock::now();
    return {};
}

std::optional<std::string> OutboxCursorFile::nameInFile(int folderFd, const char* fileName,
                                                        std::size_t maxBytes) {
    // Without waiting on a FIFO that only bears the name.
    const FileDescriptor file(
        ::openat(folderFd, fileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string content(kCursorNameOffset + 4 + maxBytes + 1, '\0');
    const ReadResult read = ReadSome(file.get(), content, 0);
    if (read.error != 0 || read.size < kCursorNameOffset + 4) {
        return std::nullopt;
    }
    const std::uint64_t length = GetLittleEndian(content.data() + kCursorNameOffset, 4);
    if (length + kCursorNameOffset + 4 != read.size) {
        return std::nullopt;
    }
    return content.substr(kCursorNameOffset + 4, length);
}

OutboxCursorList::OutboxCursorList(std::string folder, int folderFd)
    : m_folder(std::move(folder)), m_folderFd(folderFd) {}

bool OutboxCursorList::known(std::string_view name) const {
    return m_namesUncertain || m_knownNames.contains(name);
}

std::string OutboxCursorList::load() {
    bool whole = false;
    const FileDescriptor file(::openat(m_folderFd, std::string(kCursorListName).c_str(),
                                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (file.valid() && ::fstat(file.get(), &info) == 0) {
        // One byte more than it holds, to see its end; a list longer than any is damaged.
        const auto held = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
        std::string content(
            static_cast<std::size_t>(std::min<std::uint64_t>(held, kMaxCursorListBytes)) + 1, '\0');
        const ReadResult read = ReadFull(file.get(), content, 0);
        // Whole when it ended before the buffer was full (longer than it was, or than any list).
        whole = read.error == 0 && read.size < content.size() && read.size <= kMaxCursorListBytes;
        content.resize(read.size);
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
            return {};
        }
        // A name may have been lost with a damaged line: while the outbox is open, any name
        // without a cursor file starts at the oldest entry, a repeat rather than a loss.
        m_namesUncertain = true;
    } else if (errno != ENOENT) {
        m_namesUncertain = true;
    }
    // No list, as in an outbox of an earlier version, or a damaged one: the cursor files hold
    // their names.
    DIR* dir = ::fdopendir(::dup(m_folderFd));
    if (dir != nullptr) {
        ::rewinddir(dir);  // the duplicate shares the place where the segments were listed
        while (const dirent* entry = ::readdir(dir)) {
            if (!std::string_view(entry->d_name).ends_with(kCursorSuffix)) {
                continue;
            }
            if (std::optional<std::string> name =
                    OutboxCursorFile::nameInFile(m_folderFd, entry->d_name, kMaxListedNameBytes)) {
                m_knownNames.insert(std::move(*name));
            }
        }
        ::closedir(dir);
    }
    m_listStale = true;
    return write();
}

std::string OutboxCursorList::remember(std::string_view name) {
    if (!m_listStale && m_knownNames.contains(name)) {
        return {};
    }
    m_knownNames.insert(std::string(name));
    if (std::string reason = write(); !reason.empty()) {
        m_listStale = true;
        return reason;
    }
    return {};
}

std::string OutboxCursorList::write() {
    std::string content;
    for (const std::string& name : m_knownNames) {
        content += cursorListLine(name);
    }
    const std::string temporary(kCursorListTemporaryName);
    const std::string path = m_folder + "/" + std::string(kCursorListName);
    const FileDescriptor file(::openat(m_folderFd, temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                       0600));
    int error = file.valid() ? WriteAll(file.get(), content, 0) : errno;
    if (error == 0 && (::fsync(file.get()) != 0 ||
                       ::renameat(m_folderFd, temporary.c_str(), m_folderFd,
                                  std::string(kCursorListName).c_str()) != 0 ||
                       ::fsync(m_folderFd) != 0)) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(m_folderFd, temporary.c_str(), 0);
        return "the outbox's list of cursors " + path +
               " cannot be written: " + systemReason(error);
    }
    m_listStale = false;
    return {};
}

}  // namespace zephyra
