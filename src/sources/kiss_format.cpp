// The KISS log format: unescaping, the two kinds of timestamp frame and the text timestamp frame
// writer.
#include "sources/kiss_format.h"

namespace zephyra::kiss {

namespace {

constexpr char kFend = static_cast<char>(FEND);
constexpr char kFesc = static_cast<char>(FESC);
constexpr char kTfend = static_cast<char>(TFEND);
constexpr char kTfesc = static_cast<char>(TFESC);

}  // namespace

void UnescapeInto(std::string& out, std::string_view escaped) {
    out.resize(escaped.size());
    char* const begin = out.data();

    // First pass: every DB DC becomes C0, scanning left to right without overlap.
    char* w = begin;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == kFesc && i + 1 < escaped.size() && escaped[i + 1] == kTfend) {
            *w++ = kFend;
            ++i;
        } else {
            *w++ = escaped[i];
        }
    }
    const char* const firstEnd = w;

    // Second pass over that result, in place: every DB DD becomes DB. The written part never
    // overtakes the part still to be read.
    w = begin;
    for (const char* r = begin; r < firstEnd; ++r) {
        *w++ = *r;
        if (*r == kFesc && r + 1 < firstEnd && r[1] == kTfesc) {
            ++r;
        }
    }
    out.resize(static_cast<std::size_t>(w - begin));
}

std::string Unescape(std::string_view escaped) {
    std::string out;
    UnescapeInto(out, escaped);
    return out;
}

std::optional<std::string_view> TextTimestamp(std::string_view frame) {
    const std::size_t at = frame.find("UTC");
    // "UTC" must begin at 1-based position 25 or later, that is 0-based index 24 or later, so
    // that the 24 characters before it lie inside the frame.
    if (at == std::string_view::npos || at < 24) {
        return std::nullopt;
    }
    return frame.substr(at - 24, 27);
}

std::uint64_t NumericTimestampMilliseconds(std::string_view frame) {
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < kNumericTimestampLength && i < frame.size(); ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(frame[i]);
    }
    return value;
}

std::string AppendTextTimestampFrame(std::string& out, std::string_view utcNowText) {
    std::string text;
    text.reserve(utcNowText.size() + 4);
    text += utcNowText;
    text += " UTC";
    out += kFend;
    out += static_cast<char>(kTimestampCommand);
    out += text;
    out += kFend;
    return text;
}

}  // namespace zephyra::kiss
