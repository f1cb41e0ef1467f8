// Calendar arithmetic after Howard Hinnant's civil-days algorithms; the clock and the time
// zone come from the C library.
#include "core/clock.h"

#include <array>
#include <cmath>
#include <ctime>

#include "core/text.h"

namespace zephyra {

namespace {

/// The date-time of `reading` in UTC.
DateTime utcOf(const LocalReading& reading) {
    // Subtracting the offset turns local time into UTC: local 00:30 on a day with offset 60 gives
    // 23:30 of the day before, and AddMinutes carries that across the day, month and year.
    return AddMinutes(reading.local, -reading.utcOffsetMinutes);
}

/// "yyyy-MM-dd HH:nn:ss", the year with at least `yearDigits` digits.
void appendDateAndTime(std::string& text, const DateTime& t, int yearDigits) {
    // The fields come in the fixed order and separators that ParseUtcMilliseconds reads back at
    // fixed positions.
    AppendDecimal(text, t.year, yearDigits);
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
}

/// The number of `digits` decimal digits at `text[at]`, or no value.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t digits) {
    // Gives no value when the field would run past the text's end, so a short text is rejected
    // before it is indexed.
    if (at + digits > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// 2024 and 2000 are leap years; 1900 is not.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1..12. ParseUtcMilliseconds checks the month before calling this.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

// The year is counted from March, so February's leap day falls at the year's end. As a trace,
// 1970-01-01 gives y 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080, and
// 4*146097+135080-719468 is 0.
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
    // Integer division truncates toward zero, so a negative remainder is moved into 0..86399 with
    // one day less. For example, -1 second gives day -1 and rest 86399, which is 1969-12-31
    // 23:59:59.
    std::int64_t days = secondsSinceEpoch / 86400;
    std::int64_t rest = secondsSinceEpoch % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // This reverses DaysFromCivil. A March-based year whose month comes out as 1 or 2 belongs to
    // the next civil year, hence the +1.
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

// The milliseconds and the seconds come from the same timespec, so both belong to one instant.
// tm_gmtoff counts seconds east of UTC and is turned into minutes.
LocalReading SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalReading reading;
    reading.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    std::tm tm{};
    // Without time-zone data, utcOffsetMinutes keeps its default of 0.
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
    return utcOf(clock.now());
}

// Reading the clock twice could pair 10:00:00 from one reading with 999 milliseconds from a later
// one.
std::string UtcNowText(const Clock& clock) {
    const LocalReading r = clock.now();
    return FixedDateTimeText(utcOf(r), r.milliseconds);
}

std::string FixedDateTimeText(const DateTime& t, int milliseconds) {
    std::string text;
    // 19 characters of date and time, the dot and three digits make 23.
    text.reserve(23);
    appendDateAndTime(text, t, 4);
    text += '.';
    AppendDecimal(text, milliseconds, 3);
    return text;
}

std::optional<DateTime> UnixSecondsToDate(double seconds) {
    // Comparisons with NaN are always false, so without this check NaN would pass the range test
    // below.
    if (std::isnan(seconds)) {
        return std::nullopt;
    }
    // Truncation goes toward zero: -1.5 becomes -1, which is 1969-12-31 23:59:59.
    const double whole = std::trunc(seconds);
    if (whole < -2147483648.0 || whole > 2147483647.0) {
        return std::nullopt;
    }
    return CivilFromSeconds(static_cast<std::int64_t>(whole));
}

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
    // -1500 / 1000 gives -1 in C++. The remainder is nonzero and the signs differ, so the result
    // is -2.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

DateTime CivilFromMilliseconds(std::int64_t milliseconds) {
    return CivilFromSeconds(FloorDivide(milliseconds, kMillisecondsPerSecond));
}

std::int64_t UtcMilliseconds(const Clock& clock) {
    const LocalReading reading = clock.now();
    return SecondsFromCivil(utcOf(reading)) * kMillisecondsPerSecond + reading.milliseconds;
}

std::string UtcInstantText(std::int64_t milliseconds) {
    DateTime t = CivilFromMilliseconds(milliseconds);
    t.year = t.year < 0 ? 0 : t.year;
    std::string text;
    text.reserve(23);
    // A year digit count of 1 leaves the year unpadded.
    appendDateAndTime(text, t, 1);
    text += " UTC";
    return text;
}

std::string UtcMillisecondsText(std::int64_t milliseconds) {
    // Taking the floor keeps the milliseconds in 0..999: -1 ms gives second -1 and 999 ms, that is
    // 1969-12-31 23:59:59.999.
    return FixedDateTimeText(
        CivilFromMilliseconds(milliseconds),
        static_cast<int>(milliseconds - FloorDivide(milliseconds, kMillisecondsPerSecond) *
                                            kMillisecondsPerSecond));
}

std::optional<std::int64_t> ParseUtcMilliseconds(std::string_view text) {
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    // The || stops at a missing field before text[...] is read. A successful digitsAt at position
    // 17 guarantees at least 19 characters, so text[4] through text[16] exist.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    // The day is checked against the month's real length, so 2023-02-29 is rejected while
    // 2024-02-29 passes.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    int fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int digits = 0;
        // At most three digits are taken. A fourth digit is left in `rest` and then fails the
        // suffix check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            fraction = fraction * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        // A dot with no digit after it is rejected.
        if (digits == 0) {
            return std::nullopt;
        }
        // The fraction is scaled to milliseconds: ".5" gives 500 and ".12" gives 120.
        for (; digits < 3; ++digits) {
            fraction *= 10;
        }
    }
    const std::string_view rest = text.substr(at);
    if (!rest.empty() && rest != " UTC" && rest != "Z") {
        return std::nullopt;
    }
    // "1970-01-02 00:00:01.5" gives 86400000 + 1000 + 500 = 86401500.
    return DaysFromCivil(*year, *month, *day) * kMillisecondsPerDay + *hour * kMillisecondsPerHour +
           *minute * kMillisecondsPerMinute + *second * kMillisecondsPerSecond + fraction;
}

void AppendIsoUtcMilliseconds(std::string& out, std::int64_t utcMilliseconds) {
    // Floor division, so that an instant before 1970 still has milliseconds 0..999.
    const std::int64_t milliseconds =
        utcMilliseconds - FloorDivide(utcMilliseconds, kMillisecondsPerSecond) * 1000;
    // The search starts at the old end, so a blank already in `out` is not the one turned into
    // 'T'.
    const std::size_t start = out.size();
    appendDateAndTime(out, CivilFromMilliseconds(utcMilliseconds), 4);
    out[out.find(' ', start)] = 'T';
    out += '.';
    AppendDecimal(out, milliseconds, 3);
    out += 'Z';
}

void AppendIsoUtcSeconds(std::string& out, std::int64_t utcSeconds) {
    const std::size_t start = out.size();
    appendDateAndTime(out, CivilFromSeconds(utcSeconds), 4);
    out[out.find(' ', start)] = 'T';
    out += 'Z';
}

std::string IsoUtcMillisecondsText(std::int64_t utcMilliseconds) {
    std::string text;
    text.reserve(24);
    AppendIsoUtcMilliseconds(text, utcMilliseconds);
    return text;
}

// Cuts the ISO text down to the second. "1970-01-01T00:00:00.000Z" has 'T' at 10, and resizing to
// 19 keeps "1970-01-01 00:00:00" before " UTC" is added. Searching for 'T' keeps this right for
// years longer than four digits.
std::string UtcSecondsText(std::int64_t utcMilliseconds) {
    std::string text = IsoUtcMillisecondsText(utcMilliseconds);
    const std::size_t t = text.find('T');
    text[t] = ' ';
    text.resize(t + 9);
    return text + " UTC";
}

}  // namespace zephyra
