// The SatNOGS CSV import and the line-end normalisation that runs before it.
#include "sources/satnogs_import.h"

#include <algorithm>
#include <array>

#include "core/file_io.h"
#include "core/text.h"

namespace zephyra {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kTimeLength = 19;  // "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t kHexStart = 20;    // character 21, behind the separator
constexpr std::size_t kProgressStep = 100;

/// The byte value of every pair of plain hex digits, indexed by the pair's two character codes
/// (first character in the high byte); -1 for every pair that is not two plain digits.
const std::array<std::int16_t, 65536> kPairValues = [] {
    std::array<std::int16_t, 65536> table{};
    for (int index = 0; index < 65536; ++index) {
        const int high = HexDigitValue(static_cast<char>(index >> 8));
        const int low = HexDigitValue(static_cast<char>(index & 0xFF));
        table[static_cast<std::size_t>(index)] =
            static_cast<std::int16_t>(high >= 0 && low >= 0 ? high * 16 + low : -1);
    }
    return table;
}();

/// Writes the first `count` bytes of the hex text's frame to `out`. Lines of plain digit pairs
/// take the quick loop; any other character sends the line through HexPairValue pair by pair.
void storeHexFrame(std::string_view hex, std::size_t count, std::uint8_t* out) {
    const auto* digits = reinterpret_cast<const std::uint8_t*>(hex.data());
    const std::size_t pairs = std::min(count, hex.size() / 2);
    int invalid = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const int value =
            kPairValues[static_cast<std::size_t>(digits[2 * i] << 8 | digits[2 * i + 1])];
        invalid |= value;
        out[i] = static_cast<std::uint8_t>(value);
    }
    if (invalid < 0) {
        for (std::size_t i = 0; i < pairs; ++i) {
            out[i] = HexPairValue(hex.substr(2 * i, 2));
        }
    }
    // An odd digit count leaves the last digit as a byte of its own.
    if (pairs < count) {
        out[pairs] = HexPairValue(hex.substr(2 * pairs));
    }
}

void appendCountLine(SourceWindow& window, std::string_view caption, std::size_t count) {
    std::string line(caption);
    AppendDecimal(line, count);
    line += kCrLf;
    window.appendFrameLogLine(line);
}

/// The import after the first yield: counts, duplicates, then every line from the last.
void importText(const SourceContext& sources, std::string_view text) {
    TelemetryState& s = sources.state;
    SourceWindow& window = sources.window;
    const CoreContext core = sources.core();
    std::vector<std::string_view> lines = SplitCrLfLines(text);
    appendCountLine(window, "records from SatNOGS: ", lines.size());
    const std::vector<std::string_view> list = RemoveAdjacentDuplicates(std::move(lines), window);
    appendCountLine(window, "after removing duplicates: ", list.size());

    for (std::size_t j = list.size(); j >= 1; --j) {
        // The yield comes before the line is set up, so that a live frame arriving meanwhile
        // is decoded whole with its own reception time.
        if (j % kProgressStep == 0) {
            window.setPositionText(DecimalText(j));
            window.yieldToEventLoop();
            if (window.closing()) {
                return;
            }
        }
        const std::string_view line = list[j - 1];
        s.RxTimeText.assign(line.substr(0, std::min(line.size(), kTimeLength)));
        const std::string_view hex = SatnogsHexText(line);
        s.FrameHexText.assign(hex);

        // Frame byte i goes to index i + 1, where a KISS frame has its payload byte i.
        const std::size_t length = (hex.size() + 1) / 2;
        const std::size_t stored = std::min(length, s.FrameBuffer.size() - 1);
        storeHexFrame(hex, stored, s.FrameBuffer.data() + 1);
        if (length == static_cast<std::size_t>(kSatnogsBeaconLength)) {
            DecodeBeacon(core);
        }
    }
}

}  // namespace

std::vector<std::string_view> SplitCrLfLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(kCrLf, start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + kCrLf.size();
    }
    return lines;
}

std::vector<std::string_view> RemoveAdjacentDuplicates(std::vector<std::string_view> lines,
                                                       SourceWindow& window) {
    const std::size_t compared = lines.size();
    // Compacted in place: each line is compared with the last one kept.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (kept == 0 || lines[i] != lines[kept - 1]) {
            lines[kept++] = lines[i];
        }
    }
    lines.resize(kept);
    // Nothing repaints while the comparisons run, so the box shows the last number only.
    if (compared >= 2) {
        window.setPositionText(DecimalText(compared));
    }
    return lines;
}

std::string_view SatnogsHexText(std::string_view line) {
    if (line.size() <= kHexStart) {
        return {};
    }
    std::string_view hex = line.substr(kHexStart);
    // Newer exports follow the frame with "||observer".
    if (const std::size_t bar = hex.find('|'); bar != std::string_view::npos) {
        hex = hex.substr(0, bar);
    }
    return hex;
}

std::uint8_t HexPairValue(std::string_view pair) {
    // Two plain digits, by far the common case.
    if (pair.size() == 2) {
        const int high = HexDigitValue(pair[0]);
        const int low = HexDigitValue(pair[1]);
        if ((high | low) >= 0) {
            return static_cast<std::uint8_t>(high * 16 + low);
        }
    }
    unsigned value = 0;
    for (const char c : pair) {
        if (c == ' ') {
            continue;
        }
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint8_t>(value);
}

std::string WithCrLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

LineEndResult NormaliseLineEnds(const std::string& path, std::string* reason) {
    const std::optional<std::string> content = ReadWholeFile(path, reason);
    if (!content) {
        return LineEndResult::Unreadable;
    }
    // A file without any LF would be written back byte for byte the same; it is left alone.
    if (content->find(kCrLf) != std::string::npos || content->find('\n') == std::string::npos) {
        return LineEndResult::Unchanged;
    }
    const FileWriteResult written = WriteFileAtomically(path, WithCrLfLineEnds(*content));
    if (!written.written) {
        if (reason != nullptr) {
            *reason = written.reason;
        }
        return LineEndResult::NotRewritten;
    }
    return LineEndResult::Rewritten;
}

void ImportSatnogsBytes(const SourceContext& sources, std::string_view bytes) {
    sources.window.setPointerBusy(true);
    sources.window.yieldToEventLoop();
    importText(sources, bytes);
    RefreshAfterImport(sources.window);
}

void ImportSatnogsCsv(const SourceContext& sources, const std::string& path) {
    sources.window.setPointerBusy(true);
    sources.window.yieldToEventLoop();
    if (sources.window.closing()) {
        sources.window.setPointerBusy(false);
        return;
    }
    const std::optional<std::string> bytes = ReadWholeFile(path);
    importText(sources, bytes ? std::string_view(*bytes) : std::string_view());
    RefreshAfterImport(sources.window);
}

}  // namespace zephyra
