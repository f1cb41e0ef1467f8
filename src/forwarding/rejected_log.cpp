// The rejected log: a line made printable field by field, appended and synced.
#include "forwarding/rejected_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <span>
#include <system_error>

#include "core/byte_fields.h"
#include "core/clock.h"
#include "files/file_io.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

namespace {

std::string systemReason(int error) {
    return std::generic_category().message(error);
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

}  // namespace

RejectedLog::RejectedLog(const std::string& folder, int folderFd, std::uint64_t maxBytes)
    : m_path(folder + "/" + std::string(kRejectedLogName)),
      m_folderFd(folderFd),
      m_maxBytes(maxBytes) {}

std::string RejectedLog::append(std::string_view entry, const RejectedEntry& answer) {
    constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
    std::string line = IsoUtcMillisecondsText(answer.utcMilliseconds);
    line += '\t';
    appendPrintable(line, answer.target, kWhole);
    line += '\t';
    appendPrintable(line, answer.answer, kWhole);
    line += '\t';
    appendPrintable(line, answer.body, kRejectedBodyLimit);
    line += '\t';
    const std::optional<QueuedBeacon> beacon = ParseQueuedBeaconEntry(entry);
    const std::string_view frame = beacon ? std::string_view(beacon->frame) : entry;
    AppendHex(line, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
    line += '\n';

    struct stat info {};
    if (::stat(m_path.c_str(), &info) == 0 && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) + line.size() > m_maxBytes) {
        ::renameat(m_folderFd, std::string(kRejectedLogName).c_str(), m_folderFd,
                   std::string(kRejectedOldLogName).c_str());
    }
    const FileDescriptor file(
        ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid()) {
        return "the rejected log " + m_path + " cannot be opened: " + systemReason(errno);
    }
    if (const int error = WriteAll(file.get(), line); error != 0) {
        return "the rejected log " + m_path + " cannot be written: " + systemReason(error);
    }
    ::fdatasync(file.get());
    return {};
}

}  // namespace zephyra
