// Reading the lines of a SatNOGS export from its end, their form, and their frames.
#include "sources/satnogs_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/byte_fields.h"
#include "core/text.h"
#include "files/file_io.h"

namespace zephyra {

namespace {

constexpr std::size_t kTimeLength = 19;  // "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t kHexStart = 20;    // character 21, behind the separator
/// Of a line's hex text only this much is ever needed: 255 bytes fit behind index 0.
constexpr std::size_t kHexHeadLength = 2 * (kFrameBufferSize - 1) + 2;
// Returned when no line end lies before the given end, so the line reaches back to offset 0; also
// returned after a failed read, which next tells apart by checking failure().
constexpr std::uint64_t kNoSeparator = std::numeric_limits<std::uint64_t>::max();
/// Lines between two calls of a file's progress function.
constexpr std::uint64_t kLinesPerProgress = 1024;

}  // namespace

// Any shortfall records a reason and gives the empty view: the error's message, or, when the read
// simply ended early, that the file shrank. The view returned lies in `scratch`, so a later read
// into the same string replaces it.
std::string_view ExportFile::read(std::uint64_t offset, std::size_t length, std::string& scratch) {
    scratch.resize(length);
    const ReadResult read = ReadFull(m_fd, scratch, offset);
    if (read.size < length) {
        m_failure = read.error != 0 ? std::generic_category().message(read.error)
                                    : "it was shortened while it was read";
        return {};
    }
    return scratch;
}

// The piece size is raised to at least 4; an empty export, or a failed read of its last bytes,
// leaves the walker done before its first line.
SatnogsLineWalker::SatnogsLineWalker(ExportBytes& bytes, std::string_view lineEnd,
                                     std::size_t pieceSize)
    : m_bytes(bytes), m_lineEnd(lineEnd), m_pieceSize(std::max<std::size_t>(pieceSize, 4)) {
    const std::uint64_t size = bytes.size();
    m_done = size == 0;
    m_end = size;
    // The empty piece after a final line end is no line.
    if (size >= m_lineEnd.size() &&
        bytes.read(size - m_lineEnd.size(), m_lineEnd.size(), m_scratch) == m_lineEnd) {
        // In "A\r\nB\r\n" (6 bytes) the last two bytes match, so m_end becomes 4 and the first
        // line walked is "B".
        m_end -= m_lineEnd.size();
    }
    m_done = m_done || !m_bytes.failure().empty();
}

// Gives a view only when the whole range lies inside the current piece, without reading: with a
// view of 50 bytes at 100, offset 120 with length 40 reaches 160 and gives no value.
std::optional<std::string_view> SatnogsLineWalker::buffered(std::uint64_t offset,
                                                            std::uint64_t length) const {
    if (offset < m_viewStart || offset + length > m_viewStart + m_view.size()) {
        return std::nullopt;
    }
    return m_view.substr(static_cast<std::size_t>(offset - m_viewStart),
                         static_cast<std::size_t>(length));
}

// Searches backwards from `end` for the last line end before it and gives the offset of its first
// byte, the CR for CR LF, reading earlier pieces as the search moves past the start of the view.
std::uint64_t SatnogsLineWalker::separatorBefore(std::uint64_t end) {
    const bool crLf = m_lineEnd.size() == 2;
    std::uint64_t e = end;
    while (e > 0) {
        // With CR LF the byte before a LF must be in view as well.
        const std::uint64_t viewEnd = m_viewStart + m_view.size();
        // With CR LF, a view's first byte is left out unless the view starts at 0, as the CR
        // before an LF there would lie outside; the next piece ends right after that byte and
        // holds its predecessor too.
        std::uint64_t low = m_viewStart + (crLf && m_viewStart > 0 ? 1 : 0);
        if (e <= low || e > viewEnd) {
            // A short line stays in view whole: the new piece ends where the line ends.
            const std::uint64_t top = m_end - e < m_pieceSize / 2 ? m_end : e;
            const std::uint64_t from = top > m_pieceSize ? top - m_pieceSize : 0;
            m_view = m_bytes.read(from, static_cast<std::size_t>(top - from), m_buffer);
            m_viewStart = from;
            if (m_view.size() != top - from) {
                m_view = {};
                return kNoSeparator;
            }
            low = m_viewStart + (crLf && m_viewStart > 0 ? 1 : 0);
        }
        const char* const base = m_view.data();
        auto high = static_cast<std::size_t>(e - m_viewStart);
        const auto lowest = static_cast<std::size_t>(low - m_viewStart);
        while (high > lowest) {
            // With LF the last LF found is the separator; with CR LF an LF without a CR before it
            // is skipped by searching below it, so it stays inside the line.
            const void* found = ::memrchr(base + lowest, '\n', high - lowest);
            if (found == nullptr) {
                break;
            }
            const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - base);
            if (!crLf) {
                return m_viewStart + at;
            }
            if (at > 0 && base[at - 1] == '\r') {
                return m_viewStart + at - 1;
            }
            high = at;
        }
        // Nothing in this piece: the search goes on below it, and ends with no separator once it
        // reaches offset 0.
        e = low;
    }
    return kNoSeparator;
}

// Lengths are compared first, so lines of different length are never read; a failed read gives
// false, and next then stops on the recorded failure.
bool SatnogsLineWalker::sameAsPrevious(std::uint64_t start, std::uint64_t length) {
    if (length != m_previousLength) {
        return false;
    }
    if (m_previousKept) {
        if (const auto line = buffered(start, length)) {
            return *line == m_previous;
        }
    }
    // Long lines are compared piece by piece, where they lie in the export.
    for (std::uint64_t done = 0; done < length;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, m_pieceSize));
        // Two scratch strings keep both views alive at once, since a view is only valid until its
        // scratch is used again.
        const std::string_view a = m_bytes.read(start + done, n, m_scratch);
        const std::string_view b = m_bytes.read(m_previousStart + done, n, m_scratch2);
        if (a.size() != n || b.size() != n || a != b) {
            return false;
        }
        done += n;
    }
    return true;
}

// Sets time, hex head and hex length for the line at [start, start + length); false when a read
// failed.
bool SatnogsLineWalker::readFacts(std::uint64_t start, std::uint64_t length) {
    std::string_view head;
    const std::optional<std::string_view> line = buffered(start, length);
    if (line) {
        head = *line;
    } else {
        // A line outside the view is read only as far as its time, separator and hex head.
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, kHexStart + kHexHeadLength));
        head = m_bytes.read(start, n, m_scratch);
        if (head.size() != n) {
            return false;
        }
    }
    m_time = head.substr(0, std::min(head.size(), kTimeLength));
    // A line of 20 characters or fewer has no hex text: its time is all of it, up to 19
    // characters.
    if (head.size() <= kHexStart) {
        m_hexHead = {};
        m_hexLength = 0;
        return true;
    }
    const std::string_view hex = head.substr(kHexStart);
    const std::size_t bar = hex.find('|');
    // With the whole line in view, a missing "|" makes the hex text run to the line's end.
    if (line || bar != std::string_view::npos) {
        m_hexHead = hex.substr(0, bar);
        m_hexLength = m_hexHead.size();
        return true;
    }
    // A line too long to hold: its start is kept, the rest is only searched for the "|".
    m_timeCopy.assign(m_time);
    m_time = m_timeCopy;
    m_hexCopy.assign(hex);
    m_hexHead = m_hexCopy;
    m_hexLength = hex.size();
    for (std::uint64_t at = start + head.size(); at < start + length;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(start + length - at, m_pieceSize));
        const std::string_view piece = m_bytes.read(at, n, m_scratch);
        if (piece.size() != n) {
            return false;
        }
        const std::size_t pieceBar = piece.find('|');
        if (pieceBar != std::string_view::npos) {
            m_hexLength += pieceBar;
            break;
        }
        m_hexLength += n;
        at += n;
    }
    return true;
}

// Each line is [separator + line end, previous end); a line with no separator before it starts at
// 0 and is the last one given. For "A\r\nA\r\nB" the walk gives "B" and "A", skips the first "A",
// and linesRead ends at 3.
bool SatnogsLineWalker::next() {
    while (!m_done) {
        const std::uint64_t end = m_end;
        const std::uint64_t separator = separatorBefore(end);
        if (!m_bytes.failure().empty()) {
            break;
        }
        std::uint64_t start = 0;
        if (separator == kNoSeparator) {
            m_done = true;
        } else {
            start = separator + m_lineEnd.size();
            m_end = separator;
        }
        ++m_linesRead;
        const std::uint64_t length = end - start;
        if (m_hasPrevious && sameAsPrevious(start, length)) {
            continue;
        }
        if (!m_bytes.failure().empty()) {
            break;
        }
        m_hasPrevious = true;
        m_previousStart = start;
        m_previousLength = length;
        const std::optional<std::string_view> line = buffered(start, length);
        // Only a line in view and at most half a piece long is copied, which bounds the copy; a
        // longer one is compared where it lies in the export.
        m_previousKept = line && length <= m_pieceSize / 2;
        if (m_previousKept) {
            m_previous.assign(*line);
        }
        if (!readFacts(start, length)) {
            break;
        }
        return true;
    }
    m_done = true;
    return false;
}

void SatnogsFrameMaker::takeLine(std::string_view time, std::string_view hex,
                                 std::uint64_t hexLength) {
    FrameValue frame;
    // Two hex characters make one byte, an odd last one a byte of its own: 5 characters give a
    // length of 3. Only as many bytes as fit in m_bytes are stored.
    frame.length = (hexLength + 1) / 2;
    const auto stored =
        static_cast<std::size_t>(std::min<std::uint64_t>(frame.length, m_bytes.size()));
    HexPairsToBytes(hex, stored, m_bytes.data());
    // The span points into m_bytes and the text views into the walker, so both last only until the
    // next line is taken.
    frame.bytes = std::span<const std::uint8_t>(m_bytes).first(stored);
    frame.bufferIndex = 1;
    frame.hexText = hex;
    frame.hexLength = hexLength;
    frame.time.text = time;
    m_sink.takeFrame(frame);
}

// Scans forward in pieces and stops at the first CR LF; an empty export or one without CR LF gives
// LF.
std::optional<std::string> ExportLineEnd(ExportBytes& bytes, std::size_t pieceSize,
                                         std::string& failure) {
    std::string scratch;
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    char last = '\0';
    for (std::uint64_t at = 0; at < bytes.size();) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - at, pieceSize));
        const std::string_view piece = bytes.read(at, n, scratch);
        if (piece.size() != n) {
            failure = bytes.failure();
            return std::nullopt;
        }
        // `last` catches a CR LF split across two pieces; the front is safe as every piece read
        // here holds at least one byte.
        if ((last == '\r' && piece.front() == '\n') ||
            piece.find(kCrLf) != std::string_view::npos) {
            return std::string(kCrLf);
        }
        last = piece.back();
        at += n;
    }
    return std::string("\n");
}

std::string ReadSatnogsFile(const std::string& path, FrameSink& sink, HeldReceptionTime& time,
                            std::size_t pieceSize,
                            const std::function<bool(std::uint64_t)>& afterLine) {
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        return reason;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::generic_category().message(errno);
    }
    ExportFile file(fd.get(), static_cast<std::uint64_t>(info.st_size));
    // The line end is found in a forward pass over the whole file before the walk from its end
    // begins.
    const std::optional<std::string> lineEnd = ExportLineEnd(file, pieceSize, reason);
    if (!lineEnd) {
        return reason;
    }
    SatnogsLineWalker walker(file, *lineEnd, pieceSize);
    SatnogsFrameMaker frames(sink);
    std::uint64_t handled = 0;
    bool goOn = true;
    while (goOn && walker.next()) {
        frames.takeLine(walker.time(), walker.hexHead(), walker.hexLength());
        time.set({walker.time(), std::nullopt, std::nullopt});
        // Counted over the lines handed on, duplicates left out, though `afterLine` receives
        // linesRead, which counts them: 2048 handed lines call it twice.
        if (++handled % kLinesPerProgress == 0 && afterLine) {
            goOn = afterLine(walker.linesRead());
        }
    }
    // Stopping through `afterLine` records no failure, so it also gives the empty text.
    return file.failure();
}

bool IsSatnogsExportLine(std::string_view line) {
    if (line.size() <= kHexStart || line[kHexStart - 1] != '|') {
        return false;
    }
    const std::string_view rest = line.substr(kHexStart);
    // The hex digits run up to the first "|" after the separator or to the end: "0A1B||obs" gives
    // 4 digits, "|x" gives none and the line fails.
    const std::size_t digits = std::min(rest.find('|'), rest.size());
    return digits > 0 &&
           std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(digits),
                       [](char c) { return HexDigitValue(c) >= 0; });
}

bool HasSatnogsExportForm(const std::string& path) {
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        return false;
    }
    std::string prefix(kExportFormPrefix, '\0');
    const ReadResult read = ReadFull(fd.get(), prefix, 0);
    if (read.error != 0) {
        return false;
    }
    // A part shorter than asked for is the whole file.
    const bool whole = read.size < prefix.size();
    const std::string_view text(prefix.data(), read.size);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A line the end of the part cuts off may go on differently.
        if (end == std::string_view::npos && !whole) {
            break;
        }
        end = std::min(end, text.size());
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (IsSatnogsExportLine(line)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace zephyra
