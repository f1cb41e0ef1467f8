// The KISS log format: FEND framing, escapes, timestamp frames. File import, daily log and
// live client all use this one module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephyra::kiss {

inline constexpr std::uint8_t FEND = 0xC0;
inline constexpr std::uint8_t FESC = 0xDB;
inline constexpr std::uint8_t TFEND = 0xDC;
inline constexpr std::uint8_t TFESC = 0xDD;
inline constexpr std::uint8_t kTimestampCommand = 0x09;
inline constexpr std::size_t kNumericTimestampLength = 9;
/// A text timestamp frame as written: FEND, command 9, 23 characters of time, " UTC", FEND.
inline constexpr std::size_t kTextTimestampFrameLength = 30;

/// Undoes the escapes of one frame: every DB DC becomes C0, then, in that result, every DB DD
/// becomes DB; a DB before any other byte stays with it. (DB DD DC gives DB DC.)
std::string Unescape(std::string_view escaped);

/// Unescapes `escaped` into `out` (replacing its contents, keeping its capacity) by the same
/// rule as Unescape().
void UnescapeInto(std::string& out, std::string_view escaped);

/// Calls `onFrame(piece)` for every non-empty piece that stands between two FEND bytes, still
/// escaped, in order. Bytes before the first and after the last FEND belong to no frame.
template <typename OnFrame>
void ForEachFramedPiece(std::string_view bytes, OnFrame&& onFrame);

/// The 27 characters "yyyy-MM-dd HH:nn:ss.fff UTC" of a text timestamp frame (command byte
/// first), found from the first "UTC" at position 25 or later; no value otherwise.
std::optional<std::string_view> TextTimestamp(std::string_view frame);

/// Milliseconds since 1970 of a numeric timestamp frame (exactly 9 bytes, command byte first).
std::uint64_t NumericTimestampMilliseconds(std::string_view frame);

/// Appends the 30-byte text timestamp frame for `utcNowText` (23 characters) to `out` and
/// returns the 27 characters it wrote between the command byte and the closing FEND.
std::string AppendTextTimestampFrame(std::string& out, std::string_view utcNowText);

template <typename OnFrame>
void ForEachFramedPiece(std::string_view bytes, OnFrame&& onFrame) {
    std::size_t open = bytes.find(static_cast<char>(FEND));
    while (open != std::string_view::npos) {
        const std::size_t close = bytes.find(static_cast<char>(FEND), open + 1);
        if (close == std::string_view::npos) {
            return;
        }
        if (close > open + 1) {
            onFrame(bytes.substr(open + 1, close - open - 1));
        }
        open = close;
    }
}

}  // namespace zephyra::kiss
