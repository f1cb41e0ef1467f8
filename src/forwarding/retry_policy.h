// What a sender does after each answer of a server: go on, try the same entry again later, or
// set it aside as refused; and how long it waits before trying again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

/// The status of a request that got no HTTP answer (refused, unreachable, timed out, TLS
/// failure).
inline constexpr int kNoAnswer = 0;

enum class AnswerClass : std::uint8_t {
    Success,   ///< 2xx: the entry is delivered
    Retry,     ///< no answer, 5xx, 408, 429, and anything else that is not final
    Rejected,  ///< any other 4xx: the server refuses this entry for good
};

/// The class of an answer with HTTP status `status` (kNoAnswer when there was none).
/// Redirections are not followed and are retried: they point at a wrong URL, which the
/// operator mends, and nothing may be lost meanwhile.
AnswerClass ClassifyAnswer(int status);

/// The instant in seconds since 1970 of an HTTP-date: the IMF-fixdate
/// "Sun, 06 Nov 1994 08:49:37 GMT", and the obsolete forms "Sunday, 06-Nov-94 08:49:37 GMT"
/// and "Sun Nov  6 08:49:37 1994". No value for any other text.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

/// The wait that a Retry-After header asks for: a whole number of seconds (digits only, no sign
/// or fraction), or an HTTP-date counted from `nowUtcMilliseconds`. No value when it asks for
/// no wait or cannot be read: empty, zero, a date that is not later than now or does not exist,
/// a number too long for 64 bits, any other text. Waits beyond a billion seconds are cut to it.
std::optional<std::chrono::milliseconds> RetryAfterDelay(std::string_view header,
                                                         std::int64_t nowUtcMilliseconds);

/// A wait as the status line and the tooltip give it: "250 ms", "5 s", "2 min".
std::string WaitText(std::chrono::milliseconds wait);

struct RetryTimes {
    std::chrono::milliseconds first{5000};      ///< the wait before the first retry
    std::chrono::milliseconds ceiling{600000};  ///< the longest wait of the doubling
    /// The longest Retry-After honoured; a longer one (a date years ahead) is cut to this.
    std::chrono::milliseconds retryAfterCeiling{3600000};
};

/// The waits between attempts at one entry: `first`, then doubling up to `ceiling`, started
/// again after a success. A Retry-After of the server makes the wait longer, never shorter.
class Backoff {
public:
    explicit Backoff(RetryTimes times = {}) : m_times(times) {}

    /// The wait before the next attempt after a failed one: the step of the doubling, or
    /// `retryAfter` (cut to `retryAfterCeiling`) when that is longer. A `retryAfter` of zero or
    /// less counts as none.
    std::chrono::milliseconds next(std::optional<std::chrono::milliseconds> retryAfter = {});
    /// After a success: the next failure waits `first` again.
    void reset() { m_failures = 0; }
    int failures() const { return m_failures; }

private:
    RetryTimes m_times;
    int m_failures = 0;
};

}  // namespace zephyra
