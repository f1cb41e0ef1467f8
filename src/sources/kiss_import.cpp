// The KISS log import: one pass over the log's bytes, frame by frame, in pieces of any size.
#include "sources/kiss_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>

#include "core/byte_fields.h"
#include "core/file_io.h"
#include "core/frame_log.h"
#include "core/regional.h"
#include "core/text.h"
#include "sources/kiss_format.h"

namespace zephyra {

namespace {

constexpr std::uint64_t kHighestBit = std::uint64_t{1} << 63;
constexpr char kFend = static_cast<char>(kiss::FEND);
constexpr char kFesc = static_cast<char>(kiss::FESC);
constexpr std::size_t kTimeFrom = 24;  // "UTC" counts from 0-based index 24 on
constexpr std::size_t kTimeLength = 27;

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const char* findByte(const char* from, const char* end, char byte) {
    return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

}  // namespace

KissFrameWalker::KissFrameWalker(const CoreContext& core)
    : m_core(core), m_logging(core.sink == nullptr) {}

void KissFrameWalker::feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (!m_seenFend) {
        // Bytes before the first FEND belong to no frame.
        const char* first = findByte(p, end, kFend);
        if (first == nullptr) {
            return;
        }
        m_seenFend = true;
        p = first + 1;
    }
    if (m_open) {
        const char* close = findByte(p, end, kFend);
        if (close == nullptr) {
            stream({p, static_cast<std::size_t>(end - p)});
            return;
        }
        stream({p, static_cast<std::size_t>(close - p)});
        finishStreamed();
        p = close + 1;
    }
    while (p < end) {
        const char* close = findByte(p, end, kFend);
        if (close == nullptr) {
            // The frame goes on in the next piece.
            startStreamed();
            stream({p, static_cast<std::size_t>(end - p)});
            return;
        }
        if (close > p) {
            handlePiece({p, static_cast<std::size_t>(close - p)});
        }
        p = close + 1;
    }
}

void KissFrameWalker::handlePiece(std::string_view piece) {
    std::string_view frame = piece;
    // Most frames hold no escape byte and are used as they lie in the file.
    if (piece.find(kFesc) != std::string_view::npos) {
        kiss::UnescapeInto(m_unescaped, piece);
        frame = m_unescaped;
    }
    if (static_cast<std::uint8_t>(frame.front()) != kiss::kTimestampCommand) {
        handleDataFrame(frame.substr(0, kFrameBufferSize), frame.size(), [&] {
            AssignFrameHex(m_core.state.FrameHexText, asBytes(frame.substr(1)), frame.size());
        });
    } else if (frame.size() == kiss::kNumericTimestampLength) {
        handleNumericTimestamp(frame);
    } else if (const auto text = kiss::TextTimestamp(frame)) {
        m_core.state.RxTimeText.assign(*text);
        m_core.state.RxTimeMilliseconds = -1;
    }
}

template <typename FillHex>
void KissFrameWalker::handleDataFrame(std::string_view head, std::size_t length,
                                      FillHex&& fillHex) {
    TelemetryState& s = m_core.state;
    if (m_logging) {
        s.FrameHexText.clear();
        fillHex();
    }

    // The frame from index 0, command byte first; what lies past index 255 is not stored.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(),
                s.FrameBuffer.begin());

    if (m_logging) {
        m_line.assign(" | len:  | ");
        AppendDecimal(m_line, length);
        m_line += "\r\n";
        m_core.window.appendFrameLogLine(m_line);
        LogReceptionLine(m_core, m_line);
    }

    if (length == static_cast<std::size_t>(kKissBeaconLength)) {
        DecodeBeacon(m_core);
    }
}

void KissFrameWalker::handleNumericTimestamp(std::string_view frame) {
    TelemetryState& s = m_core.state;
    if (m_logging) {
        s.FrameHexText.clear();
        AppendHex(s.FrameHexText, asBytes(frame.substr(1)));
    }

    const std::uint64_t milliseconds = kiss::NumericTimestampMilliseconds(frame);
    // A count with its highest bit set lies hundreds of millions of years ahead, and read as a
    // signed number it would pass for a time shortly before 1970. Neither is a reception time,
    // so the one in force stays.
    if ((milliseconds & kHighestBit) != 0) {
        return;
    }
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    s.RxTimeText.clear();
    s.RxTimeMilliseconds = -1;
    if (const auto date = UnixSecondsToDate(seconds)) {
        AppendDateTimeText(s.RxTimeText, m_core.regional, *date);
        s.RxTimeMilliseconds = static_cast<std::int64_t>(milliseconds);
    }
    // The milliseconds are the count's last three digits: the fraction is taken of them alone,
    // since as a floating-point number of seconds a count beyond 2^53 would lose them.
    s.RxTimeText += '.';
    s.RxTimeText += FractionToMilliseconds(static_cast<double>(milliseconds % 1000) / 1000.0);
    s.RxTimeText += " UTC";
}

void KissFrameWalker::startStreamed() {
    m_open = true;
    m_pendingEscape = false;
    m_length = 0;
    m_hex.clear();
    m_searching = false;
    m_textTime.reset();
}

void KissFrameWalker::stream(std::string_view escaped) {
    const char* p = escaped.data();
    const char* const end = p + escaped.size();
    // The same rule as kiss::Unescape, one byte of look-ahead: DB DC gives C0, DB DD gives DB,
    // and a DB before anything else stays as it is.
    if (m_pendingEscape && p < end) {
        m_pendingEscape = false;
        if (static_cast<std::uint8_t>(*p) == kiss::TFEND) {
            emitByte(kFend);
            ++p;
        } else if (static_cast<std::uint8_t>(*p) == kiss::TFESC) {
            emitByte(kFesc);
            ++p;
        } else {
            emitByte(kFesc);
        }
    }
    while (p < end) {
        const char* escape = findByte(p, end, kFesc);
        const char* const runEnd = escape != nullptr ? escape : end;
        emitRun({p, static_cast<std::size_t>(runEnd - p)});
        p = runEnd;
        if (p == end) {
            break;
        }
        if (p + 1 == end) {
            m_pendingEscape = true;
            break;
        }
        const auto next = static_cast<std::uint8_t>(p[1]);
        if (next == kiss::TFEND) {
            emitByte(kFend);
            p += 2;
        } else if (next == kiss::TFESC) {
            emitByte(kFesc);
            p += 2;
        } else {
            emitByte(kFesc);
            ++p;
        }
    }
}

void KissFrameWalker::emitRun(std::string_view run) {
    if (run.empty()) {
        return;
    }
    if (m_length == 0) {
        m_searching = static_cast<std::uint8_t>(run.front()) == kiss::kTimestampCommand;
    }
    if (m_length < m_head.size()) {
        const std::size_t count = std::min(run.size(), m_head.size() - m_length);
        std::memcpy(m_head.data() + m_length, run.data(), count);
    }
    const bool data = static_cast<std::uint8_t>(m_head[0]) != kiss::kTimestampCommand;
    if (m_logging && data) {
        // The hex text covers the payload, everything after the command byte, up to its limit.
        AppendFrameHex(m_hex, asBytes(m_length == 0 ? run.substr(1) : run));
    }
    if (m_searching) {
        searchTimestamp(run);
    }
    m_length += run.size();
}

void KissFrameWalker::searchTimestamp(std::string_view run) {
    for (std::size_t k = 0; k < run.size() && m_searching; ++k) {
        const std::size_t index = m_length + k;
        m_recent[index % m_recent.size()] = run[k];
        if (index < 2 || run[k] != 'C' || m_recent[(index - 1) % m_recent.size()] != 'T' ||
            m_recent[(index - 2) % m_recent.size()] != 'U') {
            continue;
        }
        // The first "UTC" decides, wherever it stands.
        m_searching = false;
        if (index - 2 >= kTimeFrom) {
            std::string text(kTimeLength, '\0');
            for (std::size_t i = 0; i < kTimeLength; ++i) {
                text[i] = m_recent[(index + 1 + i) % m_recent.size()];
            }
            m_textTime = std::move(text);
        }
    }
}

void KissFrameWalker::finishStreamed() {
    if (m_pendingEscape) {
        // A DB at the frame's end stays as it is.
        m_pendingEscape = false;
        emitByte(kFesc);
    }
    m_open = false;
    const std::string_view head(m_head.data(), std::min(m_length, m_head.size()));
    if (static_cast<std::uint8_t>(head.front()) != kiss::kTimestampCommand) {
        handleDataFrame(head, m_length, [&] {
            if (m_hex.size() < 2 * (m_length - 1)) {
                AppendFrameLengthNote(m_hex, m_length);
            }
            m_core.state.FrameHexText.swap(m_hex);
        });
    } else if (m_length == kiss::kNumericTimestampLength) {
        handleNumericTimestamp(head);
    } else if (m_textTime) {
        m_core.state.RxTimeText.assign(*m_textTime);
        m_core.state.RxTimeMilliseconds = -1;
    }
}

void ImportKissBytes(const CoreContext& core, std::string_view bytes) {
    // What follows the last FEND is no frame.
    const std::size_t last = bytes.rfind(kFend);
    if (last == std::string_view::npos) {
        return;
    }
    KissFrameWalker walker(core);
    walker.feed(bytes.substr(0, last + 1));
}

void ImportKissFile(const SourceContext& sources, const std::string& path) {
    // Read in pieces, so that a large log never has to fit in memory whole.
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    StreamKissFile(sources.core(), path, kPieceBytes);
    RefreshAfterImport(sources.window);
}

std::string StreamKissFile(const CoreContext& core, const std::string& path, std::size_t pieceSize,
                           const std::function<void(std::uint64_t)>& afterPiece) {
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        return reason;
    }
    // A small file needs no more than its size (and one byte to see its end).
    struct stat info {};
    ::fstat(fd.get(), &info);
    pieceSize =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, 1,
                                std::max<std::size_t>(pieceSize, 1));
    const std::unique_ptr<char[]> buffer(new char[pieceSize]);
    KissFrameWalker walker(core);
    std::uint64_t total = 0;
    for (;;) {
        const ReadResult read = ReadSome(fd.get(), {buffer.get(), pieceSize});
        if (read.error != 0) {
            return std::generic_category().message(read.error);
        }
        if (read.size == 0) {
            return {};
        }
        walker.feed({buffer.get(), read.size});
        total += read.size;
        if (afterPiece) {
            afterPiece(total);
        }
    }
}

}  // namespace zephyra
