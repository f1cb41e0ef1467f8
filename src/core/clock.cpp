// Calendar arithmetic after Howard Hinnant's civil-days algorithms; the clock and the time
// zone come from the C library.
#include "core/clock.h"

#include <cmath>
#include <ctime>

#include "core/text.h"

namespace zephyra {

std::int64_t DaysFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

DateTime CivilFromSeconds(std::int64_t secondsSinceEpoch) {
    std::int64_t days = secondsSinceEpoch / 86400;
    std::int64_t rest = secondsSinceEpoch % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    DateTime t;
    t.year = static_cast<int>(year);
    t.month = static_cast<int>(month);
    t.day = static_cast<int>(day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::int64_t SecondsFromCivil(const DateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime AddMinutes(const DateTime& t, std::int64_t minutes) {
    return CivilFromSeconds(SecondsFromCivil(t) + minutes * 60);
}

LocalReading SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalReading reading;
    reading.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    std::tm tm{};
    if (localtime_r(&ts.tv_sec, &tm) == nullptr) {
        // No time-zone data: local time equals UTC.
        reading.local = CivilFromSeconds(ts.tv_sec);
        return reading;
    }
    reading.local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    reading.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return reading;
}

std::int16_t UtcOffsetMinutes(const Clock& clock) {
    return static_cast<std::int16_t>(clock.now().utcOffsetMinutes);
}

DateTime UtcNow(const Clock& clock) {
    const LocalReading r = clock.now();
    return AddMinutes(r.local, -r.utcOffsetMinutes);
}

std::string UtcNowText(const Clock& clock) {
    const LocalReading r = clock.now();
    return FixedDateTimeText(AddMinutes(r.local, -r.utcOffsetMinutes), r.milliseconds);
}

std::string FixedDateTimeText(const DateTime& t, int milliseconds) {
    std::string text;
    text.reserve(23);
    AppendDecimal(text, t.year, 4);
    text += '-';
    AppendDecimal(text, t.month, 2);
    text += '-';
    AppendDecimal(text, t.day, 2);
    text += ' ';
    AppendDecimal(text, t.hour, 2);
    text += ':';
    AppendDecimal(text, t.minute, 2);
    text += ':';
    AppendDecimal(text, t.second, 2);
    text += '.';
    AppendDecimal(text, milliseconds, 3);
    return text;
}

std::optional<DateTime> UnixSecondsToDate(double seconds) {
    if (std::isnan(seconds)) {
        return std::nullopt;
    }
    const double whole = std::trunc(seconds);
    if (whole < -2147483648.0 || whole > 2147483647.0) {
        return std::nullopt;
    }
    return CivilFromSeconds(static_cast<std::int64_t>(whole));
}

}  // namespace zephyra
