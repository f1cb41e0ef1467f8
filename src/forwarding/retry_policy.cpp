// The retry policy as plain rules: the answer's class, the Retry-After header and the doubling
// wait.
#include "forwarding/retry_policy.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

namespace {

// Month names in calendar order; name() returns the index, so each date form adds 1 to get the
// month number 1..12.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Short weekday names for the IMF-fixdate and asctime forms; the index found is never compared
// with the date, so only its spelling is checked.
constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Full weekday names for the RFC 850 form, where "Sun," alone does not match because "Sunday" must
// follow in full.
constexpr std::array<std::string_view, 7> kLongDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};

/// Reads text piece by piece; any mismatch leaves it failed.
class DateReader {
public:
    explicit DateReader(std::string_view text) : m_rest(text) {}

    // Once any step has failed, m_ok stays false, so every later call fails too and done() reports
    // the whole parse as failed.
    bool literal(std::string_view piece) {
        if (m_ok && m_rest.starts_with(piece)) {
            m_rest.remove_prefix(piece.size());
        } else {
            m_ok = false;
        }
        return m_ok;
    }

    /// Exactly `digits` digits, or 1..2 when `digits` is 0 (a day padded with a blank).
    int number(int digits) {
        // Counting stops at the allowed width, so number(2) on "123" takes "12" and leaves "3" for
        // the next literal, which then fails.
        std::size_t count = 0;
        while (count < m_rest.size() && m_rest[count] >= '0' && m_rest[count] <= '9' &&
               (digits == 0 ? count < 2 : count < static_cast<std::size_t>(digits))) {
            ++count;
        }
        // Fails on no digits or a short run: number(4) on "94 " counts 2 and fails.
        if (!m_ok || count == 0 || (digits != 0 && count != static_cast<std::size_t>(digits))) {
            m_ok = false;
            return 0;
        }
        int value = 0;
        // At most four digits are taken, so the value cannot overflow an int.
        std::from_chars(m_rest.data(), m_rest.data() + count, value);
        m_rest.remove_prefix(count);
        return value;
    }

    /// The index of the name in `names` that comes next.
    template <std::size_t N>
    int name(const std::array<std::string_view, N>& names) {
        // The first name that the rest begins with wins; no name in either list begins with
        // another, so the order does not change the result.
        for (std::size_t i = 0; i < N; ++i) {
            if (m_ok && m_rest.starts_with(names[i])) {
                m_rest.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        }
        m_ok = false;
        return 0;
    }

    // Takes the padding blank of asctime's day: in "Nov  6", literal(" ") takes one blank and this
    // takes the other (or any further ones).
    void blanks() {
        while (m_ok && m_rest.starts_with(' ')) {
            m_rest.remove_prefix(1);
        }
    }

    // Trailing text after a complete date leaves the rest non-empty, so the whole form is refused.
    bool done() const { return m_ok && m_rest.empty(); }

private:
    std::string_view m_rest;
    bool m_ok = true;
};

std::optional<std::int64_t> secondsOf(int year, int month, int day, int hour, int minute,
                                      int second) {
    // February is given 29 here; the leap check below refuses the 29th in other years.
    static constexpr std::array<int, 12> kMonthDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 ||
        day > kMonthDays[static_cast<std::size_t>(month - 1)] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // A leap second 60 is read as 59, so "23:59:60" gives the same instant as "23:59:59".
    return SecondsFromCivil({year, month, day, hour, minute, std::min(second, 59)});
}

}  // namespace

AnswerClass ClassifyAnswer(int status) {
    if (status >= 200 && status <= 299) {
        return AnswerClass::Success;
    }
    if (status >= 400 && status <= 499 && status != 408 && status != 429) {
        return AnswerClass::Rejected;
    }
    // Everything else lands here: kNoAnswer (0), 1xx, 3xx, 5xx, 408, 429 and statuses outside
    // 100..599.
    return AnswerClass::Retry;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    text = TrimBlanks(text);
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    const auto time = [&](DateReader& r) {
        hour = r.number(2);
        r.literal(":");
        minute = r.number(2);
        r.literal(":");
        second = r.number(2);
    };
    {
        // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
        DateReader r(text);
        // Each form starts a fresh reader on the whole text; the shared fields are simply
        // overwritten by the next try.
        r.name(kDays);
        r.literal(", ");
        day = r.number(2);
        r.literal(" ");
        month = r.name(kMonths) + 1;
        r.literal(" ");
        year = r.number(4);
        r.literal(" ");
        time(r);
        r.literal(" GMT");
        if (r.done()) {
            return secondsOf(year, month, day, hour, minute, second);
        }
    }
    {
        // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year lies within 50 years
        // of 2000.
        DateReader r(text);
        r.name(kLongDays);
        r.literal(", ");
        day = r.number(2);
        r.literal("-");
        month = r.name(kMonths) + 1;
        r.literal("-");
        year = r.number(2);
        r.literal(" ");
        time(r);
        r.literal(" GMT");
        if (r.done()) {
            // A two-digit year 49 becomes 2049, 50 becomes 1950.
            year += year < 50 ? 2000 : 1900;
            return secondsOf(year, month, day, hour, minute, second);
        }
    }
    {
        // asctime: "Sun Nov  6 08:49:37 1994"
        DateReader r(text);
        r.name(kDays);
        r.literal(" ");
        month = r.name(kMonths) + 1;
        r.literal(" ");
        r.blanks();
        // Takes "6" or "16", so both a blank-padded and a two-digit day are read.
        day = r.number(0);
        r.literal(" ");
        time(r);
        r.literal(" ");
        year = r.number(4);
        if (r.done()) {
            return secondsOf(year, month, day, hour, minute, second);
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> RetryAfterDelay(std::string_view header,
                                                         std::int64_t nowUtcMilliseconds) {
    // Far beyond any ceiling, and small enough to count in milliseconds.
    constexpr std::int64_t kLongestSeconds = 1000000000;
    header = TrimBlanks(header);
    if (header.empty()) {
        return std::nullopt;
    }
    std::int64_t milliseconds = 0;
    // Digits only (the text is not empty here); more than 19 digits make from_chars report out of
    // range, which gives no value.
    if (header.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t seconds = 0;
        const auto [ptr, ec] =
            std::from_chars(header.data(), header.data() + header.size(), seconds);
        if (ec != std::errc()) {
            return std::nullopt;
        }
        // Capping before multiplying keeps the product at most 10^12 ms, far inside 64 bits.
        milliseconds = std::min(seconds, kLongestSeconds) * 1000;
    } else {
        const std::optional<std::int64_t> date = ParseHttpDate(header);
        if (!date) {
            return std::nullopt;
        }
        // A date 10 s after now gives 10000 ms; a past date gives a negative value and so no wait.
        milliseconds = std::min(*date * 1000 - nowUtcMilliseconds, kLongestSeconds * 1000);
    }
    if (milliseconds <= 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(milliseconds);
}

std::string WaitText(std::chrono::milliseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    // From two minutes on, rounded to the nearest minute: 150 s gives "3 min", 149 s "2 min";
    // below that, whole seconds cut down: 1999 ms gives "1 s".
    if (seconds >= 120) {
        return DecimalText((seconds + 30) / 60) + " min";
    }
    if (seconds >= 1) {
        return DecimalText(seconds) + " s";
    }
    return DecimalText(static_cast<std::int64_t>(wait.count())) + " ms";
}

std::chrono::milliseconds Backoff::next(std::optional<std::chrono::milliseconds> retryAfter) {
    std::chrono::milliseconds wait = m_times.first;
    // With first 5 s and ceiling 600 s: 5, 10, 20 … 320 s, then 640 s cut to 600 s. The loop stops
    // once the ceiling is reached, so a large failure count cannot overflow the doubling.
    for (int i = 0; i < m_failures && wait < m_times.ceiling; ++i) {
        wait *= 2;
    }
    wait = std::min(wait, m_times.ceiling);
    // The count stops at 64, so it never overflows however many attempts fail.
    if (m_failures < 64) {
        ++m_failures;
    }
    if (retryAfter && *retryAfter > std::chrono::milliseconds(0)) {
        // Retry-After only lengthens the wait: a 2 h request with a 1 h ceiling becomes 1 h if
        // that is longer than the doubling step.
        wait = std::max(wait, std::min(*retryAfter, m_times.retryAfterCeiling));
    }
    return wait;
}
}  // namespace zephyra
