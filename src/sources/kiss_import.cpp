// The KISS log import: one pass over the file's bytes, frame by frame.
#include "sources/kiss_import.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>

#include "core/byte_fields.h"
#include "core/file_io.h"
#include "core/regional.h"
#include "core/text.h"
#include "sources/kiss_format.h"

namespace zephyra {

namespace {

constexpr std::uint64_t kHighestBit = std::uint64_t{1} << 63;

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Walks the frames of one file. The buffers for the unescaped frame and the log line are kept
/// across frames, so that a frame costs no allocation of its own.
class KissImporter {
public:
    explicit KissImporter(const CoreContext& core) : m_core(core) {}

    void run(std::string_view bytes) {
        kiss::ForEachFramedPiece(bytes, [this](std::string_view piece) { handlePiece(piece); });
    }

private:
    void handlePiece(std::string_view piece) {
        std::string_view frame = piece;
        // Most frames hold no escape byte and are used as they lie in the file.
        if (piece.find(static_cast<char>(kiss::FESC)) != std::string_view::npos) {
            kiss::UnescapeInto(m_unescaped, piece);
            frame = m_unescaped;
        }
        if (static_cast<std::uint8_t>(frame.front()) != kiss::kTimestampCommand) {
            handleDataFrame(frame);
        } else if (frame.size() == kiss::kNumericTimestampLength) {
            handleNumericTimestamp(frame);
        } else if (const auto text = kiss::TextTimestamp(frame)) {
            m_core.state.RxTimeText.assign(*text);
        }
    }

    void handleDataFrame(std::string_view frame) {
        TelemetryState& s = m_core.state;
        s.FrameHexText.clear();
        AppendHex(s.FrameHexText, asBytes(frame.substr(1)));

        // The frame from index 0, command byte first; what lies past index 255 is not stored.
        const std::size_t stored = std::min(frame.size(), s.FrameBuffer.size());
        std::copy_n(reinterpret_cast<const std::uint8_t*>(frame.data()), stored,
                    s.FrameBuffer.begin());

        m_line.assign(" | len:  | ");
        AppendDecimal(m_line, frame.size());
        m_line += "\r\n";
        m_core.window.appendFrameLogLine(m_line);

        LogReceptionLine(m_core, m_line);

        if (frame.size() == static_cast<std::size_t>(kKissBeaconLength)) {
            DecodeBeacon(m_core);
        }
    }

    void handleNumericTimestamp(std::string_view frame) {
        TelemetryState& s = m_core.state;
        s.FrameHexText.clear();
        AppendHex(s.FrameHexText, asBytes(frame.substr(1)));

        const std::uint64_t milliseconds = kiss::NumericTimestampMilliseconds(frame);
        // A count with its highest bit set lies hundreds of millions of years ahead, and read
        // as a signed number it would pass for a time shortly before 1970. Neither is a
        // reception time, so the one in force stays.
        if ((milliseconds & kHighestBit) != 0) {
            return;
        }
        const double seconds = static_cast<double>(milliseconds) / 1000.0;
        s.RxTimeText.clear();
        if (const auto date = UnixSecondsToDate(seconds)) {
            AppendDateTimeText(s.RxTimeText, m_core.regional, *date);
        }
        // The milliseconds are the count's last three digits: as a floating-point number of
        // seconds a count beyond 2^53 would lose them.
        const auto fraction = static_cast<unsigned>(milliseconds % 1000);
        s.RxTimeText += '.';
        s.RxTimeText += static_cast<char>('0' + fraction / 100);
        s.RxTimeText += static_cast<char>('0' + fraction / 10 % 10);
        s.RxTimeText += static_cast<char>('0' + fraction % 10);
        s.RxTimeText += " UTC";
    }

    const CoreContext& m_core;
    std::string m_unescaped;
    std::string m_line;
};

}  // namespace

void ImportKissBytes(const CoreContext& core, std::string_view bytes) {
    KissImporter importer(core);
    importer.run(bytes);
}

void ImportKissFile(const SourceContext& sources, const std::string& path) {
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (bytes) {
        ImportKissBytes(sources.core(), *bytes);
    }
    RefreshAfterImport(sources.window);
}

}  // namespace zephyra
