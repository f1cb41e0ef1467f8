// Dates, the local clock and the time zone: the calendar and UTC conversions of the decoder,
// the frame sources, the live link and the history, with the clock behind an interface so that
// tests can fix it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

/// A calendar date with a time of day to the second (proleptic Gregorian calendar).
struct DateTime {
    int year = 1970;
    int month = 1;  ///< 1..12
    int day = 1;    ///< 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

/// One reading of the local clock: date-time, milliseconds and the time zone's offset all
/// belong to the same instant.
struct LocalReading {
    DateTime local;
    int milliseconds = 0;      ///< 0..999
    int utcOffsetMinutes = 0;  ///< local time minus UTC (60 for Central European winter time)
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalReading now() const = 0;
};

/// The C library's clock and time-zone data (clock_gettime, localtime_r, tm_gmtoff). An
/// unreadable time zone gives the offset 0.
class SystemClock final : public Clock {
public:
    LocalReading now() const override;
};

/// Days since 1970-01-01 of a calendar date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
DateTime CivilFromSeconds(std::int64_t secondsSinceEpoch);
std::int64_t SecondsFromCivil(const DateTime& t);

/// `t` moved by `minutes`, with full calendar arithmetic.
DateTime AddMinutes(const DateTime& t, std::int64_t minutes);

std::int16_t UtcOffsetMinutes(const Clock& clock);
/// The current UTC date-time to the second.
DateTime UtcNow(const Clock& clock);
/// "yyyy-MM-dd HH:nn:ss.fff" in UTC, 23 characters; date-time and milliseconds come from one
/// reading of the clock.
std::string UtcNowText(const Clock& clock);
/// `t` and `milliseconds` (0..999) in the fixed form "yyyy-MM-dd HH:nn:ss.fff", whatever the
/// regional settings.
std::string FixedDateTimeText(const DateTime& t, int milliseconds);

/// 1970-01-01 00:00:00 plus the whole seconds of `seconds` (fraction dropped toward zero); no
/// value outside the signed 32-bit range or for a value that is not a number.
std::optional<DateTime> UnixSecondsToDate(double seconds);

inline constexpr std::int64_t kMillisecondsPerSecond = 1000;
inline constexpr std::int64_t kMillisecondsPerMinute = 60 * kMillisecondsPerSecond;
inline constexpr std::int64_t kMillisecondsPerHour = 60 * kMillisecondsPerMinute;
inline constexpr std::int64_t kMillisecondsPerDay = 24 * kMillisecondsPerHour;

/// `a` divided by `b`, rounded toward minus infinity, so that instants before 1970 fall into
/// the right second or day.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b);

/// The date-time, to the second, of an instant in milliseconds since 1970-01-01 00:00:00 UTC.
DateTime CivilFromMilliseconds(std::int64_t milliseconds);

/// Milliseconds since 1970-01-01 00:00:00 UTC of one reading of `clock`.
std::int64_t UtcMilliseconds(const Clock& clock);

/// "yyyy-MM-dd HH:nn:ss UTC" of an instant in milliseconds since 1970 UTC (the year without
/// leading zeros, 0 for years before it).
std::string UtcInstantText(std::int64_t milliseconds);

/// "yyyy-MM-dd HH:nn:ss.fff" of an instant in milliseconds since 1970 UTC.
std::string UtcMillisecondsText(std::int64_t milliseconds);

/// Milliseconds since 1970-01-01 00:00 UTC of a UTC time "yyyy-MM-dd HH:nn:ss" ("T" may stand
/// for the blank), with an optional fraction of up to three digits after "." and an optional
/// " UTC" or "Z" after it. No value for any other text or an impossible date or time.
std::optional<std::int64_t> ParseUtcMilliseconds(std::string_view text);

/// ISO 8601 in UTC with milliseconds and "Z": "2026-12-13T10:21:33.560Z".
std::string IsoUtcMillisecondsText(std::int64_t utcMilliseconds);
/// Appends the same text to `out`.
void AppendIsoUtcMilliseconds(std::string& out, std::int64_t utcMilliseconds);
/// Appends ISO 8601 in UTC to the second with "Z": "2026-12-13T10:21:33Z".
void AppendIsoUtcSeconds(std::string& out, std::int64_t utcSeconds);

/// The same instant to the second as the window shows it: "2026-12-13 10:21:33 UTC".
std::string UtcSecondsText(std::int64_t utcMilliseconds);

}  // namespace zephyra
