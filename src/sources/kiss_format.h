// The KISS log format: FEND framing, escapes, timestamp frames. The file walker, the whole-file
// import, the live deframer and the daily log all use this one module: one resumable unescaper
// and one resumable text-timestamp scanner.
#pragma once

#include <array>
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

/// The text timestamp rule: the frame's first "UTC" decides; when it begins at 0-based index
/// kTimestampUtcFrom or later (1-based position 25), the time is the kTimestampTextLength
/// characters that end in it.
inline constexpr std::string_view kTimestampUtc = "UTC";
inline constexpr std::size_t kTimestampUtcFrom = 24;
inline constexpr std::size_t kTimestampTextLength = kTimestampUtcFrom + kTimestampUtc.size();

/// Undoes the escapes of a frame that arrives in runs of any size: DB DC gives C0, DB DD gives
/// DB, a DB before any other byte stays with it (DB DD DC gives DB DC). This is the same as
/// replacing every DB DC by C0 first and then, in that result, every DB DD by DB.
class Unescaper {
public:
    /// Unescapes the next run of the frame, handing the unescaped bytes to `out(view)` in runs,
    /// in order. A DB at the run's end waits for the next run.
    template <typename Out>
    void feed(std::string_view escaped, Out&& out);
    /// The frame has ended: a DB that waits stays as it is.
    template <typename Out>
    void finish(Out&& out);
    void reset() { m_pendingEscape = false; }

private:
    bool m_pendingEscape = false;
};

/// Finds the time of a text timestamp frame that arrives in runs of any size, command byte
/// first, by the rule above. Only the last bytes of the frame are kept while it searches.
class TextTimestampScanner {
public:
    /// The next run of the frame.
    void feed(std::string_view run);
    /// The time, once the frame's first "UTC" has been found where it counts.
    std::optional<std::string_view> time() const {
        return m_found
                   ? std::optional<std::string_view>(std::string_view(m_time.data(), m_time.size()))
                   : std::nullopt;
    }
    /// For the next frame.
    void reset() {
        m_length = 0;
        m_searching = true;
        m_found = false;
    }

private:
    char recent(std::uint64_t index) const { return m_recent[index % m_recent.size()]; }
    /// Takes the time that ends in the "UTC" beginning at frame index `at`, the last byte of
    /// which is byte `used - 1` of `run`.
    void take(std::uint64_t at, std::string_view run, std::size_t used);

    std::uint64_t m_length = 0;  ///< bytes of the frame so far
    bool m_searching = true;     ///< the first "UTC" is still ahead
    bool m_found = false;
    std::array<char, kTimestampTextLength> m_recent{};  ///< the last bytes, by index modulo 27
    std::array<char, kTimestampTextLength> m_time{};
};

/// Milliseconds since 1970 of a numeric timestamp frame (exactly 9 bytes, command byte first).
std::uint64_t NumericTimestampMilliseconds(std::string_view frame);

/// Appends the 30-byte text timestamp frame for `utcNowText` (23 characters) to `out` and
/// returns the 27 characters it wrote between the command byte and the closing FEND.
std::string AppendTextTimestampFrame(std::string& out, std::string_view utcNowText);

namespace detail {
inline constexpr char kUnescapedFend = static_cast<char>(FEND);
inline constexpr char kUnescapedFesc = static_cast<char>(FESC);
}  // namespace detail

template <typename Out>
void Unescaper::feed(std::string_view escaped, Out&& out) {
    const std::string_view fend(&detail::kUnescapedFend, 1);
    const std::string_view fesc(&detail::kUnescapedFesc, 1);
    std::size_t p = 0;
    if (m_pendingEscape && !escaped.empty()) {
        m_pendingEscape = false;
        const auto next = static_cast<std::uint8_t>(escaped[0]);
        if (next == TFEND) {
            out(fend);
            p = 1;
        } else if (next == TFESC) {
            out(fesc);
            p = 1;
        } else {
            out(fesc);
        }
    }
    while (p < escaped.size()) {
        const std::size_t escape = escaped.find(detail::kUnescapedFesc, p);
        const std::size_t runEnd = escape == std::string_view::npos ? escaped.size() : escape;
        if (runEnd > p) {
            out(escaped.substr(p, runEnd - p));
        }
        p = runEnd;
        if (p == escaped.size()) {
            break;
        }
        if (p + 1 == escaped.size()) {
            m_pendingEscape = true;
            break;
        }
        const auto next = static_cast<std::uint8_t>(escaped[p + 1]);
        if (next == TFEND) {
            out(fend);
            p += 2;
        } else if (next == TFESC) {
            out(fesc);
            p += 2;
        } else {
            out(fesc);
            ++p;
        }
    }
}

template <typename Out>
void Unescaper::finish(Out&& out) {
    if (m_pendingEscape) {
        m_pendingEscape = false;
        out(std::string_view(&detail::kUnescapedFesc, 1));
    }
}

}  // namespace zephyra::kiss
