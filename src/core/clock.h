// Dates, the local clock and the time zone: the conversions the decoder and the frame
// sources need, with the clock behind an interface so that tests can fix it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace zephyra
