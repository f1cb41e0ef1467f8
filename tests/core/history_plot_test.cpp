// Tests of the history chart's arithmetic: tick steps and places, gaps and the thinning of a
// series to pixel columns.
#include "core/history_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// Milliseconds since 1970 at that midnight. The tests build the other times from it as offsets in
// kMillisecondsPerDay and kMillisecondsPerHour, so no other date has to be written out.
constexpr std::int64_t k20220126 = 1643155200000;  // 2022-01-26 00:00:00 UTC

// One row of the tick-step table: a time span in milliseconds and the step that ChooseTickStep
// should pick for it. The name labels the instantiated case.
struct TickRow {
    std::string name;
    std::int64_t span;
    TickStep step;
};
class TickStepTest : public ::testing::TestWithParam<TickRow> {};

// 1200 pixels with ticks at least 90 pixels apart: the step must cover 7.5 % of the span.
TEST_P(TickStepTest, At1200Pixels) {
    // Worked rows: TwoHours needs 7.5 % of 7,200,000 ms, which is 540,000 ms or 9 minutes, and
    // gets 10 minutes. OneMinute needs 4,500 ms and gets 5 seconds. OneDay needs 6,480,000 ms, or
    // 1.8 hours, and the row expects 3 hours, so the steps come from a fixed ladder rather than
    // the bare minimum.
    EXPECT_EQ(GetParam().step, ChooseTickStep(GetParam().span, 1200));
}

// The rows run from no span at all to thirty years. A span of 0 still gets the smallest step, one
// second, rather than no step. Every unit appears at least once, from Second to Year.
INSTANTIATE_TEST_SUITE_P(
    Rows, TickStepTest,
    ::testing::Values(TickRow{"NoSpan", 0, {TickUnit::Second, 1}},
                      TickRow{"TenSeconds", 10'000, {TickUnit::Second, 1}},
                      TickRow{"OneMinute", 60'000, {TickUnit::Second, 5}},
                      TickRow{"TenMinutes", 600'000, {TickUnit::Minute, 1}},
                      TickRow{"TwoHours", 7'200'000, {TickUnit::Minute, 10}},
                      TickRow{"OneDay", 86'400'000, {TickUnit::Hour, 3}},
                      TickRow{"OneWeek", 7 * 86'400'000LL, {TickUnit::Day, 1}},
                      TickRow{"NinetyDays", 90 * 86'400'000LL, {TickUnit::Day, 7}},
                      TickRow{"OneYear", 365 * 86'400'000LL, {TickUnit::Month, 1}},
                      TickRow{"FiveYears", 1826 * 86'400'000LL, {TickUnit::Month, 6}},
                      TickRow{"ThirtyYears", 10957 * 86'400'000LL, {TickUnit::Year, 5}}),
    RowName());

// Each case expects ticks only on calendar boundaries of the step's unit that lie between the two
// times: quarter starts, six-hour marks counted from midnight, Mondays, and years divisible by
// five. In the first case the end equals the last expected tick, so a tick falling exactly on the
// end is kept.
TEST(TickTimes, StandOnCalendarBoundaries) {
    // Quarters from mid-January: April and July.
    EXPECT_EQ((std::vector<std::int64_t>{1648771200000, 1656633600000}),
              TickTimes(k20220126 - 11 * kMillisecondsPerDay, 1656633600000, {TickUnit::Month, 3}));
    // Six hours from 05:00 to 01:00 next day.
    const std::int64_t five = k20220126 + 5 * kMillisecondsPerHour;
    // The span runs from 05:00 to 01:00 the next day (5 + 20 hours). The first tick is 06:00, not
    // 05:00. The last is 24 hours, which is midnight and lies inside the span.
    EXPECT_EQ((std::vector<std::int64_t>{
                  k20220126 + 6 * kMillisecondsPerHour, k20220126 + 12 * kMillisecondsPerHour,
                  k20220126 + 18 * kMillisecondsPerHour, k20220126 + 24 * kMillisecondsPerHour}),
              TickTimes(five, five + 20 * kMillisecondsPerHour, {TickUnit::Hour, 6}));
    // Weeks begin on Mondays: 2022-01-03, -10 and -17 between Saturday 1 and Thursday 20.
    const std::int64_t january1 = 1640995200000;
    // The start, January 1, falls on a Saturday, so seven-day ticks begin at the following Monday
    // (+2 days) rather than at the start. The end, +19 days, still holds the Monday at +16 days.
    EXPECT_EQ((std::vector<std::int64_t>{january1 + 2 * kMillisecondsPerDay,
                                         january1 + 9 * kMillisecondsPerDay,
                                         january1 + 16 * kMillisecondsPerDay}),
              TickTimes(january1, january1 + 19 * kMillisecondsPerDay, {TickUnit::Day, 7}));
    // Years: 2020 and 2025 from 2019-06 to 2026.
    EXPECT_EQ((std::vector<std::int64_t>{1577836800000, 1735689600000}),
              TickTimes(1559347200000, 1767225600000, {TickUnit::Year, 5}));
}

// The label keeps only the parts the step can tell apart. Second steps show seconds. Minute and
// hour steps show hours and minutes. Day steps show the date, month steps the year and month, and
// year steps the year alone. Each region keeps its own order and separators.
TEST(RegionalTickLabel, FitsTheStepInEachRegion) {
    const std::int64_t t = 1643200496789;  // 2022-01-26 12:34:56.789 UTC
    struct Row {
        RegionalFormats formats;
        TickStep step;
        const char* expected;
    };
    // The three regional settings that these rows use: an ISO-like one, a German one and a United
    // States one with AM/PM.
    const RegionalFormats iso = RegionalFormats::Posix();
    const RegionalFormats de = RegionalFormats::German();
    const RegionalFormats us = RegionalFormats::UnitedStates();
    const Row rows[] = {
        {iso, {TickUnit::Second, 5}, "12:34:56"}, {iso, {TickUnit::Minute, 1}, "12:34"},
        {iso, {TickUnit::Hour, 3}, "12:34"},      {iso, {TickUnit::Day, 1}, "2022-01-26"},
        {iso, {TickUnit::Month, 1}, "2022-01"},   {iso, {TickUnit::Year, 1}, "2022"},
        {de, {TickUnit::Minute, 1}, "12:34"},     {de, {TickUnit::Day, 7}, "26.01.2022"},
        {de, {TickUnit::Month, 3}, "01.2022"},    {us, {TickUnit::Second, 1}, "12:34:56 PM"},
        {us, {TickUnit::Hour, 1}, "12:34 PM"},    {us, {TickUnit::Day, 1}, "1/26/2022"},
        {us, {TickUnit::Month, 1}, "1/2022"},     {us, {TickUnit::Year, 10}, "2022"},
    };
    // SCOPED_TRACE names the failing row by its expected text, since the rows have no names of
    // their own.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.expected, RegionalTickLabel(row.formats, t, row.step));
    }
    // An hour step's label holds only the clock time (12:34 above), while a day step's label is
    // already a date.
    EXPECT_TRUE(TickLabelNeedsDate({TickUnit::Hour, 6}));
    EXPECT_FALSE(TickLabelNeedsDate({TickUnit::Day, 1}));
    // Before 1970 the second still counts down to the earlier one.
    EXPECT_EQ("23:59:59", RegionalTickLabel(iso, -1, {TickUnit::Second, 1}));
    // -1 ms lies before 1970, so the second is counted with floor division, which lands on
    // 23:59:59 of the previous day. Truncating toward zero would give 00:00:00 of 1970-01-01.
    EXPECT_EQ("31.12.1969 23:59:59", RegionalUtcTimeText(de, -1));
}

// The decimals follow the step: 50 gives none, 0.5 gives one, and 0.05 gives two. The separator
// comes from the regional settings.
TEST(AxisValueText, TakesTheStepsDecimalsAndTheRegionalSeparator) {
    const RegionalFormats de = RegionalFormats::German();
    EXPECT_EQ("4000", AxisValueText(de, 4000, 50));
    EXPECT_EQ("25,5", AxisValueText(de, 25.5, 0.5));
    EXPECT_EQ("0,25", AxisValueText(de, 0.25, 0.05));
    // -1e-12 rounds to zero at one decimal, and the minus sign goes with it, so the result is
    // "0,0" rather than "-0,0".
    EXPECT_EQ("0,0", AxisValueText(de, -1e-12, 0.5));
    EXPECT_EQ("-1.5", AxisValueText(RegionalFormats::Posix(), -1.5, 0.5));
}

// For channel 6 the value gets at most one decimal, and 25.0 is written as 25. Channels 2 and 7
// get whole numbers, up to the full 32-bit unsigned range for 7.
TEST(HistoryValueText, UsesTheChannelsScale) {
    const RegionalFormats de = RegionalFormats::German();
    EXPECT_EQ("25,3", HistoryValueText(de, 6, 25.3));
    EXPECT_EQ("25", HistoryValueText(de, 6, 25.0));
    EXPECT_EQ("-0,5", HistoryValueText(de, 6, -0.5));
    EXPECT_EQ("4095", HistoryValueText(de, 2, 4095));
    EXPECT_EQ("4294967295", HistoryValueText(de, 7, 4294967295.0));
}

TEST(ChooseValueAxis, HoldsTheValuesInRoundSteps) {
    EXPECT_EQ((ValueAxis{3999, 4001, 0.5}), ChooseValueAxis(4000, 4000));
    EXPECT_EQ((ValueAxis{3900, 4100, 50}), ChooseValueAxis(3900, 4100));
    EXPECT_EQ((ValueAxis{-250, 50, 50}), ChooseValueAxis(-250, 25.3));
    EXPECT_EQ((ValueAxis{0, 5000000000, 1000000000}), ChooseValueAxis(0, 4294967295.0));
}

// Units: 0, 1, 7, 8 none; 2 mV; 3, 4 mA; 5, 6 C.
TEST(WithChannelTicked, KeepsAtMostTwoUnits) {
    // {2, 3} plus 4 gives mV and mA, two units, so all three stay.
    EXPECT_EQ((std::vector<int>{2, 3, 4}), WithChannelTicked({2, 3}, 4));
    // Adding channel 5 brings a third unit, C. The first channel, 2 (mV), is dropped so that only
    // mA and C remain.
    EXPECT_EQ((std::vector<int>{3, 4, 5}), WithChannelTicked({2, 3, 4}, 5));
    // The unitless channels 7 and 8 are gone after channel 3 is added.
    EXPECT_EQ((std::vector<int>{2, 3}), WithChannelTicked({7, 2, 8}, 3));
    // A channel that is already in the list leaves the list unchanged, order included.
    EXPECT_EQ((std::vector<int>{5, 2}), WithChannelTicked({5, 2}, 2));
    EXPECT_EQ((std::vector<int>{6}), WithChannelTicked({}, 6));
    // Channels 5 and 6 share C, so each unit appears once.
    EXPECT_EQ((std::vector<std::string_view>{"C", "mV"}), UnitsOf({5, 2, 6}));
}

// The steps between the times are 10, 30, 31, 1 and 128 minutes. The default gap breaks only the
// 31- and 128-minute steps, so the ranges are [0,3), [3,5) and [5,6): half-open runs of indices.
TEST(SplitAtGaps, BreaksOnlyStepsLongerThanTheGap) {
    constexpr std::int64_t m = kMillisecondsPerMinute;
    const std::vector<std::int64_t> times{0, 10 * m, 40 * m, 71 * m, 72 * m, 200 * m};
    EXPECT_EQ((std::vector<IndexRange>{{0, 3}, {3, 5}, {5, 6}}),
              SplitAtGaps(times, kDefaultGapMilliseconds));
    // 128 minutes is the longest step and it is shorter than a 200-minute gap, so the series stays
    // in one range.
    EXPECT_EQ((std::vector<IndexRange>{{0, 6}}), SplitAtGaps(times, 200 * m));
    // No times give no ranges, not one empty range.
    EXPECT_EQ(std::vector<IndexRange>{}, SplitAtGaps({}, kDefaultGapMilliseconds));
}

/// `count` points 0 to 3 ms apart (equal times included) with whole values in ±`spread`.
std::pair<std::vector<std::int64_t>, std::vector<double>> RandomSeries(std::mt19937& rng,
                                                                       std::size_t count,
                                                                       int spread) {
    // The times start at 0 and never decrease.
    std::vector<std::int64_t> times;
    std::vector<double> values;
    std::int64_t t = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Steps of 0 put several points on the same time. This exercises columns and edge
        // neighbours that share a timestamp.
        t += std::uniform_int_distribution<std::int64_t>(0, 3)(rng);
        times.push_back(t);
        values.push_back(std::uniform_int_distribution<int>(-spread, spread)(rng));
    }
    return {times, values};
}

// Against the plain series: every column keeps its first and last point and the lowest and
// highest value; kept indices ascend; at most four per column plus the two edge neighbours.
TEST(DecimateToColumns, KeepsEveryColumnsExtremes) {
    // The fixed seed makes a failing round repeat. SCOPED_TRACE reports which round failed.
    std::mt19937 rng(15);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const auto count = std::uniform_int_distribution<std::size_t>(1, 5000)(rng);
        const auto [times, values] = RandomSeries(rng, count, 1000);
        const std::int64_t t = times.back();
        // `from` may lie up to 50 ms before time 0, and `to` always lies at least 1 ms after
        // `from`. Across rounds, points before `from` and after `to` are sometimes present and
        // sometimes absent.
        const std::int64_t from = std::uniform_int_distribution<std::int64_t>(-50, t)(rng);
        const std::int64_t to = from + std::uniform_int_distribution<std::int64_t>(1, t + 50)(rng);
        const int columns = std::uniform_int_distribution<int>(1, 300)(rng);
        std::vector<std::size_t> kept;
        // The range {0, count} covers the whole series.
        DecimateToColumns(times, values, {0, count}, from, to, columns, kept);

        ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        ASSERT_TRUE(std::adjacent_find(kept.begin(), kept.end()) == kept.end());
        // At most four points are kept per column, for the first, last, lowest and highest, plus
        // the two neighbours outside the span. For example, 300 columns allow 1,202 indices.
        EXPECT_LE(kept.size(), 4 * static_cast<std::size_t>(columns) + 2);

        std::map<std::int64_t, std::vector<std::size_t>> plain;
        std::map<std::int64_t, std::vector<std::size_t>> thinned;
        for (std::size_t i = 0; i < count; ++i) {
            if (times[i] >= from && times[i] <= to) {
                // Only points inside [from, to] are bucketed. The min folds any column index at or
                // past `columns` into the last column.
                plain[std::min<std::int64_t>(ColumnOf(times[i], from, to, columns), columns - 1)]
                    .push_back(i);
            }
        }
        for (const std::size_t i : kept) {
            if (times[i] >= from && times[i] <= to) {
                thinned[std::min<std::int64_t>(ColumnOf(times[i], from, to, columns), columns - 1)]
                    .push_back(i);
            }
        }
        // Every column that holds a point in the full series must still hold one after thinning,
        // and no other column may.
        ASSERT_EQ(plain.size(), thinned.size());
        for (const auto& [column, all] : plain) {
            const auto& some = thinned[column];
            // Within each column, the first and last points of the full series must both survive
            // thinning.
            EXPECT_EQ(all.front(), some.front());
            EXPECT_EQ(all.back(), some.back());
            // The two lambdas start from the vector's first value, so they need a non-empty
            // vector. Every map entry is built from at least one push_back.
            const auto value = [&values](std::size_t i) { return values[i]; };
            const auto lowest = [&](const std::vector<std::size_t>& v) {
                double low = values[v.front()];
                for (const std::size_t i : v) {
                    low = std::min(low, value(i));
                }
                return low;
            };
            const auto highest = [&](const std::vector<std::size_t>& v) {
                double high = values[v.front()];
                for (const std::size_t i : v) {
                    high = std::max(high, value(i));
                }
                return high;
            };
            // Only the lowest and highest values are compared, not their indices. With duplicate
            // values, any point carrying the extreme satisfies the check.
            EXPECT_EQ(lowest(all), lowest(some));
            EXPECT_EQ(highest(all), highest(some));
        }
        // The neighbours just outside the visible span are kept so the line reaches the edges.
        const auto before =
            std::find_if(times.rbegin(), times.rend(), [from](std::int64_t x) { return x < from; });
        if (before != times.rend()) {
            // `before` is a reverse iterator, so rend() - before - 1 turns it into the forward
            // index of the last point before `from`.
            EXPECT_EQ(static_cast<std::size_t>(times.rend() - before - 1), kept.front());
        }
        const auto after =
            std::find_if(times.begin(), times.end(), [to](std::int64_t x) { return x > to; });
        if (after != times.end()) {
            // The first point after `to` must be the last index kept.
            EXPECT_EQ(static_cast<std::size_t>(after - times.begin()), kept.back());
        }
    }
}

// With blocks of extremes (covering all points, or only the first of them as after appending),
// the same points as the plain scan, on columns of a few points to thousands.
TEST(DecimateToColumns, WithBlocksKeepsTheSamePoints) {
    // Columns run up to 1500 against as many as 40,000 points. This covers columns of only a few
    // points as well as columns of thousands.
    std::mt19937 rng(18);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const auto count = std::uniform_int_distribution<std::size_t>(1, 40000)(rng);
        const int spread = std::uniform_int_distribution<int>(1, 1000)(rng);
        const auto [times, values] = RandomSeries(rng, count, spread);
        const std::int64_t t = times.back();
        ExtremaPyramid pyramid;
        // `covered` may be 0 or count. The pyramid then holds extremes for none of the values, or
        // for all of them.
        const auto covered = std::uniform_int_distribution<std::size_t>(0, count)(rng);
        // The pyramid is given only the first `covered` values, as it would be before newer points
        // were appended.
        pyramid.update(std::span<const double>(values).first(covered));
        // count is at least 1, so count - 1 is a valid bound. rangeEnd starts at rangeBegin + 1,
        // so the range is never empty.
        const auto rangeBegin = std::uniform_int_distribution<std::size_t>(0, count - 1)(rng);
        const auto rangeEnd =
            std::uniform_int_distribution<std::size_t>(rangeBegin + 1, count)(rng);
        const std::int64_t from = std::uniform_int_distribution<std::int64_t>(-50, t)(rng);
        const std::int64_t to = from + std::uniform_int_distribution<std::int64_t>(1, t + 50)(rng);
        const int columns = std::uniform_int_distribution<int>(1, 1500)(rng);
        std::vector<std::size_t> plain;
        std::vector<std::size_t> blocked;
        DecimateToColumns(times, values, {rangeBegin, rangeEnd}, from, to, columns, plain);
        DecimateToColumns(times, values, pyramid, {rangeBegin, rangeEnd}, from, to, columns,
                          blocked);
        // The block-based thinning must keep exactly the indices that the plain scan keeps, in the
        // same order.
        EXPECT_EQ(plain, blocked);
    }
}

}  // namespace
}  // namespace zephyra
