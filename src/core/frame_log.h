// The frame log behind the hidden box `Text5`: lines ending in CR LF, of which only the newest
// part is kept, so that its memory stays bounded however long the program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace zephyra {

/// How much of the frame log is kept at least: its newest whole lines.
inline constexpr std::size_t kFrameLogKeepBytes = std::size_t{4} << 20;

/// How much of a frame's hex text FrameHexText (and so the frame log) holds: its first 64 KiB,
/// the first 32 KiB of the frame. A longer frame is cut there and its length noted behind.
inline constexpr std::size_t kFrameHexTextLimit = std::size_t{64} << 10;

/// Appends the hex text of `bytes` to `hex`, a frame's hex text so far, as far as it stays
/// within kFrameHexTextLimit characters.
void AppendFrameHex(std::string& hex, std::span<const std::uint8_t> bytes);

/// Appends to `hex`, a hex text cut at kFrameHexTextLimit, the note of the whole frame's
/// length: " ... (frame of N bytes)".
void AppendFrameLengthNote(std::string& hex, std::uint64_t frameLength);

/// `hex` := the hex text of `payload`, the bytes of a frame `frameLength` bytes long behind its
/// command byte (or all of them), cut at kFrameHexTextLimit with the length noted.
void AssignFrameHex(std::string& hex, std::span<const std::uint8_t> payload,
                    std::uint64_t frameLength);

class FrameLogText {
public:
    FrameLogText() = default;
    /// A log that keeps at least its newest `keepBytes` bytes.
    explicit FrameLogText(std::size_t keepBytes) : m_keep(keepBytes) {}

    /// Appends `text` (one or more lines). When the log passes twice its bound, its oldest whole
    /// lines are dropped so that about the bound is left: amortised constant time per byte.
    void append(std::string_view text);
    FrameLogText& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    /// Replaces the log with `text`.
    FrameLogText& operator=(std::string_view text) {
        clear();
        append(text);
        return *this;
    }
    /// Empties the log and returns its memory.
    void clear();

    std::string_view text() const { return m_text; }
    operator std::string_view() const { return m_text; }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    const char* begin() const { return m_text.data(); }
    const char* end() const { return m_text.data() + m_text.size(); }
    std::string substr(std::size_t at, std::size_t count = std::string::npos) const {
        return m_text.substr(at, count);
    }
    std::size_t capacity() const { return m_text.capacity(); }
    /// Bytes appended since the last clear, dropped lines included.
    std::uint64_t appended() const { return m_appended; }
    /// Bytes dropped from the front since the last clear.
    std::uint64_t dropped() const { return m_appended - m_text.size(); }

    friend bool operator==(const FrameLogText& log, std::string_view text) {
        return log.text() == text;
    }
    friend std::ostream& operator<<(std::ostream& out, const FrameLogText& log) {
        return out << log.text();
    }

private:
    std::string m_text;
    std::size_t m_keep = kFrameLogKeepBytes;
    std::uint64_t m_appended = 0;
};

}  // namespace zephyra
