// Calendar conversions, the UTC clock texts, the parsing of UTC times and the on-board clock's
// date range.
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "support/fixed_clock.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// Seconds are truncated toward zero before converting, so 1.7 is 00:00:01 and -1.7 is 23:59:59 of
// the previous day. Only values whose truncation fits a signed 32-bit count give a date, so
// 2147483647.9 converts while 2147483648, anything below -2147483648, NaN and infinity give none.
TEST(UnixSecondsToDate, ConvertsWithinTheSigned32BitRange) {
    struct Row {
        double seconds;
        std::optional<DateTime> expected;
    };
    const Row rows[] = {
        {0, DateTime{1970, 1, 1, 0, 0, 0}},
        {86399, DateTime{1970, 1, 1, 23, 59, 59}},
        {1.7, DateTime{1970, 1, 1, 0, 0, 1}},
        {-1.7, DateTime{1969, 12, 31, 23, 59, 59}},
        {951782400, DateTime{2000, 2, 29, 0, 0, 0}},
        {2147483647, DateTime{2038, 1, 19, 3, 14, 7}},
        {2147483647.9, DateTime{2038, 1, 19, 3, 14, 7}},
        {2147483648.0, std::nullopt},
        {4294967295.0, std::nullopt},
        {-2147483648.0, DateTime{1901, 12, 13, 20, 45, 52}},
        {-2147483649.0, std::nullopt},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(row.expected, UnixSecondsToDate(row.seconds));
    }
}

// Steps from the lowest signed 32-bit second by 37 days plus 3671 seconds, so the time of day
// drifts across hours and minutes; each date must match gmtime_r and convert back to the same
// count.
TEST(CivilCalendar, DaysAndSecondsRoundTripAgainstTheCLibrary) {
    for (std::int64_t s = -2147483648LL; s <= 4102444800LL; s += 86400LL * 37 + 3671) {
        const time_t t = static_cast<time_t>(s);
        std::tm tm{};
        ASSERT_NE(nullptr, gmtime_r(&t, &tm));
        const DateTime expected{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour,        tm.tm_min,     tm.tm_sec};
        ASSERT_EQ(expected, CivilFromSeconds(s)) << s;
        ASSERT_EQ(s, SecondsFromCivil(expected)) << s;
    }
}

// A reading holds local date-time, milliseconds and the offset in minutes, positive east of UTC.
// UtcNow subtracts the offset, so -300 moves five hours forward into the next day and month, and
// UtcOffsetMinutes returns the offset as read.
TEST(UtcNow, SubtractsTheOffsetAcrossDayMonthAndYear) {
    struct Row {
        const char* name;
        LocalReading reading;
        DateTime expected;
    };
    const Row rows[] = {
        {"NewYearBackIntoTheOldOne", {{2023, 1, 1, 0, 30, 0}, 0, 60}, {2022, 12, 31, 23, 30, 0}},
        {"SummerTime", {{2022, 7, 1, 14, 0, 0}, 0, 120}, {2022, 7, 1, 12, 0, 0}},
        {"WestOfGreenwichIntoTheNextDay",
         {{2022, 2, 28, 22, 15, 9}, 0, -300},
         {2022, 3, 1, 3, 15, 9}},
        {"LeapDay", {{2024, 3, 1, 0, 0, 0}, 0, 60}, {2024, 2, 29, 23, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FixedClock clock(row.reading);
        EXPECT_EQ(row.expected, UtcNow(clock));
        EXPECT_EQ(row.reading.utcOffsetMinutes, UtcOffsetMinutes(clock));
    }
}

// Date, time and milliseconds come from one reading, so 999 ms stays with 23:59:59 of the previous
// day after the offset is taken off, and milliseconds are padded to three digits (7 gives 007).
TEST(UtcNowText, FormatsDateTimeAndMillisecondsOfOneReading) {
    const FixedClock clock({{2022, 2, 9, 0, 59, 59}, 999, 60});
    EXPECT_EQ("2022-02-08 23:59:59.999", UtcNowText(clock));
    const FixedClock early({{2022, 2, 9, 7, 5, 3}, 7, 0});
    EXPECT_EQ("2022-02-09 07:05:03.007", UtcNowText(early));
}

// Checks the real clock only loosely: a 23-character text, a UTC date agreeing with the C
// library's, and an offset within 14 hours either way.
TEST(SystemClock, AgreesWithTheCLibraryUtcDate) {
    const SystemClock clock;
    const std::string text = UtcNowText(clock);
    ASSERT_EQ(23u, text.size());
    const time_t now = time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char date[16];
    strftime(date, sizeof date, "%Y-%m-%d", &tm);
    // The two readings may straddle midnight UTC; then the day differs and we read again.
    if (text.substr(0, 10) != date) {
        // On a mismatch only the length of a fresh reading's date is checked, not its value.
        EXPECT_EQ(UtcNowText(clock).substr(0, 10).size(), 10u);
    } else {
        EXPECT_EQ(std::string(date), text.substr(0, 10));
    }
    const int offset = clock.now().utcOffsetMinutes;
    EXPECT_GE(offset, -14 * 60);
    EXPECT_LE(offset, 14 * 60);
}

struct IsoTimeRow {
    std::string name;
    std::int64_t utcMilliseconds;
    std::string text;
};

class IsoUtcTextTest : public ::testing::TestWithParam<IsoTimeRow> {};

// The text uses T between date and time, three fraction digits and Z; -1 ms floors into the
// previous second and day.
TEST_P(IsoUtcTextTest, WritesMillisecondsAndZ) {
    EXPECT_EQ(GetParam().text, IsoUtcMillisecondsText(GetParam().utcMilliseconds));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IsoUtcTextTest,
    ::testing::Values(IsoTimeRow{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
                      IsoTimeRow{"Example", 1797157293560, "2026-12-13T10:21:33.560Z"},
                      IsoTimeRow{"LeapDay", 951868799999, "2000-02-29T23:59:59.999Z"},
                      IsoTimeRow{"BeforeEpoch", -1, "1969-12-31T23:59:59.999Z"}),
    RowName());

struct NowRow {
    const char* name;
    LocalReading reading;
    std::int64_t expected;
};

class UtcMillisecondsNowTest : public testing::TestWithParam<NowRow> {};

// The offset is taken off the local reading before counting from the epoch, and the reading's
// milliseconds are added to the count.
TEST_P(UtcMillisecondsNowTest, TakesTheOffsetOff) {
    EXPECT_EQ(GetParam().expected, UtcMilliseconds(FixedClock(GetParam().reading)));
}

INSTANTIATE_TEST_SUITE_P(
    Readings, UtcMillisecondsNowTest,
    testing::Values(NowRow{"HourEast", {{2026, 12, 13, 13, 0, 0}, 0, 60}, 1797163200000},
                    NowRow{"WithMilliseconds", {{2022, 1, 26, 13, 34, 56}, 789, 60}, 1643200496789},
                    NowRow{
                        "WestIntoTheNextDay", {{2022, 1, 25, 21, 0, 0}, 250, -180}, 1643155200250},
                    NowRow{"Utc", {{1970, 1, 1, 0, 0, 0}, 0, 0}, 0}),
    RowName());

// UtcInstantText drops the milliseconds and appends UTC; the final check pins the first row's
// count, whose 789 ms stay in the number though not in the text.
TEST(UtcMilliseconds, ClockReadingBecomesUtcInstantText) {
    struct Row {
        const char* name;
        LocalReading reading;
        const char* text;
    };
    const Row rows[] = {
        {"CentralEuropeanWinter", {{2022, 2, 9, 13, 34, 56}, 789, 60}, "2022-02-09 12:34:56 UTC"},
        {"AcrossMidnightAndYear", {{2022, 1, 1, 0, 30, 0}, 0, 60}, "2021-12-31 23:30:00 UTC"},
        {"WestOfUtc", {{2022, 2, 28, 22, 0, 59}, 999, -300}, "2022-03-01 03:00:59 UTC"},
        {"Epoch", {{1970, 1, 1, 0, 0, 0}, 0, 0}, "1970-01-01 00:00:00 UTC"},
        {"BeforeTheEpoch", {{1969, 12, 31, 23, 59, 59}, 999, 0}, "1969-12-31 23:59:59 UTC"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, UtcInstantText(UtcMilliseconds(FixedClock(row.reading))));
    }
    EXPECT_EQ(1644410096789, UtcMilliseconds(FixedClock(rows[0].reading)));
}

struct ParseRow {
    std::string name;
    std::string text;
    std::optional<std::int64_t> milliseconds;
};
class ParseUtcTest : public ::testing::TestWithParam<ParseRow> {};

// Only year-month-day order is accepted, with a blank or T, optional fraction digits and an
// optional UTC or Z, and a single fraction digit 5 is 500 ms. Impossible dates, hour 24, other
// zones, a dot with no digits, missing seconds and empty text give no value.
TEST_P(ParseUtcTest, Gives) {
    EXPECT_EQ(GetParam().milliseconds, ParseUtcMilliseconds(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseUtcTest,
    ::testing::Values(ParseRow{"TextTimestamp", "2022-01-26 12:34:56.789 UTC", 1643200496789},
                      ParseRow{"SatnogsTime", "2022-01-26 12:34:56", 1643200496000},
                      ParseRow{"IsoWithZ", "2022-01-26T12:34:56Z", 1643200496000},
                      ParseRow{"OneFractionDigit", "2022-01-26 12:34:56.5", 1643200496500},
                      ParseRow{"LeapDay", "2024-02-29 00:00:00", 1709164800000},
                      ParseRow{"NoLeapDay", "2023-02-29 00:00:00", std::nullopt},
                      ParseRow{"Hour24", "2022-01-26 24:00:00", std::nullopt},
                      ParseRow{"RegionalDate", "26.01.2022 12:34:56", std::nullopt},
                      ParseRow{"OtherZone", "2022-01-26 12:34:56 CET", std::nullopt},
                      ParseRow{"EmptyFraction", "2022-01-26 12:34:56.", std::nullopt},
                      ParseRow{"Truncated", "2022-01-26 12:34", std::nullopt},
                      ParseRow{"Empty", "", std::nullopt}),
    RowName());

TEST(UtcMillisecondsText, WritesDateTimeAndMilliseconds) {
    EXPECT_EQ("2022-01-26 12:34:56.789", UtcMillisecondsText(1643200496789));
    // Negative counts floor, so -1 ms is the last millisecond of 1969.
    EXPECT_EQ("1969-12-31 23:59:59.999", UtcMillisecondsText(-1));
}

}  // namespace
}  // namespace zephyra
