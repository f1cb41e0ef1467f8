// The history chart's layout without painting: the plot and its margins, the time ticks with
// their dates, the value labels and units, the legend, the title and the note, the thinned lines
// and their pieces, when points are marked, the hover marks and the whole range with its margin,
// against positions worked out by hand.
#include "window/history_chart_layout.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/fixed_clock.h"
#include "support/history_logs.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {

// Lets gtest print labels in failure messages; it sits in namespace zephyra so argument-dependent
// lookup finds it.
void PrintTo(const HistoryLabel& label, std::ostream* out) {
    *out << '"' << label.text << "\" at " << label.x << ", " << label.baseline;
}

// Prints width x height before the top-left corner; the braces elsewhere in this file give left,
// top, width, height.
void PrintTo(const ChartRect& rect, std::ostream* out) {
    *out << rect.width << 'x' << rect.height << " at " << rect.left << ", " << rect.top;
}

namespace {

using test::FourBeacons;
using test::k2300;

using test::PrintTo;

constexpr std::int64_t kMinute = kMillisecondsPerMinute;

/// Every text is `charWidth` pixels per byte; a line rises 10 pixels and is 14 high.
HistoryTextMeasure FixedMeasure(int charWidth = 6) {
    // At the default 6 pixels a byte, "23:00" is 30 wide and "26.01.2022" 60 wide; the positions
    // worked out by hand below rest on these widths.
    return {10, 14, [charWidth](std::string_view text) {
                return static_cast<int>(text.size()) * charWidth;
            }};
}

/// The two hours of the four beacons, in German forms.
HistoryView TwoHours(std::vector<int> channels) {
    // The view runs from 23:00 on 26.01.2022 to 01:00 the next day, so the ticks cross midnight
    // and show two dates.
    HistoryView view;
    view.channels = std::move(channels);
    view.from = k2300;
    view.to = k2300 + 120 * kMinute;
    view.formats = RegionalFormats::German();
    return view;
}

// ---- Plot and axes ----

struct PlotRow {
    const char* name;
    std::vector<int> channels;
    int width;
    int height;
    ChartRect plot;
    std::vector<std::string_view> units;
};

class HistoryPlotAreaTest : public testing::TestWithParam<PlotRow> {};

TEST_P(HistoryPlotAreaTest, LeavesRoomForTheAxesOfTheUnits) {
    const PlotRow& row = GetParam();
    const HistoryChartLayout layout = LayOutHistoryChart(row.width, row.height, FourBeacons(),
                                                         TwoHours(row.channels), FixedMeasure());
    EXPECT_EQ(row.plot, layout.plot);
    EXPECT_EQ(row.units, layout.units);
    EXPECT_EQ(row.units.size(), layout.axes.size());
}

// A 1000 by 400 plot sits 70 from the left and 34 from the top; one axis leaves 20 on the right
// (1090 = 70 + 1000 + 20) and a second unit's axis 70 (1140 = 70 + 1000 + 70). An empty chart
// still has one axis with no unit, and at 64 by 64 the plot keeps its corner and shrinks to 1 by
// 1.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HistoryPlotAreaTest,
    testing::Values(PlotRow{"NoChannel", {}, 1090, 478, {70, 34, 1000, 400}, {""}},
                    PlotRow{"OneUnit", {2}, 1090, 478, {70, 34, 1000, 400}, {"mV"}},
                    PlotRow{"TwoUnits", {2, 6}, 1140, 478, {70, 34, 1000, 400}, {"mV", "C"}},
                    PlotRow{"SmallerThanTheMargins", {2, 6}, 64, 64, {70, 34, 1, 1}, {"mV", "C"}}),
    test::RowName());

TEST(HistoryChartLayout, AxesFitTheVisibleValuesOfTheirChannels) {
    const HistoryChartLayout layout =
        LayOutHistoryChart(1140, 478, FourBeacons(), TwoHours({2, 6}), FixedMeasure());
    // Battery Volt runs 3900 to 4100 in steps of 50 and TX PA Temp -5 to 30 in steps of 5; channel
    // 6 is on axis 1.
    EXPECT_EQ((std::vector<ValueAxis>{{3900, 4100, 50}, {-5, 30, 5}}), layout.axes);
    EXPECT_EQ(1U, layout.axisOf(6));
    // Row of 4000 mV: 34 + (4100 - 4000) / 200 * 400 = 234; valueAt reverses this, so row 134
    // gives 4100 - 100 / 400 * 200 = 4050.
    EXPECT_EQ(234.0, layout.rowOf(4000, 0));
    EXPECT_EQ(4050.0, layout.valueAt(134, 0));
    // Column of 23:30: 70 + 30 / 120 * 1000 = 320; timeAt reverses this, so column 820 is 750 /
    // 1000 * 120 = 90 minutes in.
    EXPECT_EQ(320.0, layout.columnOf(k2300 + 30 * kMinute, TwoHours({2, 6})));
    EXPECT_EQ(k2300 + 90 * kMinute, layout.timeAt(820, TwoHours({2, 6})));

    // A span without beacons: each axis from 0 to 1.
    HistoryView empty = TwoHours({2, 6});
    // The span ends a minute before the first beacon, so no value is visible.
    empty.from = k2300 - 60 * kMinute;
    empty.to = k2300 - kMinute;
    EXPECT_EQ((std::vector<ValueAxis>{{0, 1, 0.2}, {0, 1, 0.2}}),
              LayOutHistoryChart(1140, 478, FourBeacons(), empty, FixedMeasure()).axes);
}

// ---- Time ticks ----

TEST(HistoryChartLayout, TimeTicksEveryQuarterHourWithTheDateWhereTheDayChanges) {
    const HistoryChartLayout layout =
        LayOutHistoryChart(1090, 478, FourBeacons(), TwoHours({2}), FixedMeasure());
    // With 15-minute steps over 120 minutes there are 9 ticks, 125 pixels apart.
    EXPECT_EQ((TickStep{TickUnit::Minute, 15}), layout.tickStep);
    const std::vector<const char*> labels{"23:00", "23:15", "23:30", "23:45", "00:00",
                                          "00:15", "00:30", "00:45", "01:00"};
    ASSERT_EQ(labels.size(), layout.timeTicks.size());
    for (std::size_t k = 0; k < labels.size(); ++k) {
        SCOPED_TRACE(labels[k]);
        const HistoryTimeTick& tick = layout.timeTicks[k];
        const int column = 70 + static_cast<int>(k) * 125;
        EXPECT_EQ(column, tick.column);
        // Centred below the plot (bottom row 433), 6 pixels down to the top of the text.
        EXPECT_EQ((HistoryLabel{column - 15, 449, labels[k]}), tick.label);
        if (k == 0) {
            // The 60-wide date centred on column 70 starts at 40; at midnight, k = 4, the column
            // is 570 and the date starts at 540.
            EXPECT_EQ((HistoryLabel{40, 463, "26.01.2022"}), tick.date);
        } else if (k == 4) {
            EXPECT_EQ((HistoryLabel{540, 463, "27.01.2022"}), tick.date);
        } else {
            EXPECT_FALSE(tick.date.has_value());
        }
    }
}

TEST(HistoryChartLayout, TimeLabelsStayInsideTheChart) {
    // 20 pixels a byte: "23:00" is 100 wide and "26.01.2022" 200.
    const HistoryChartLayout layout =
        LayOutHistoryChart(1090, 478, FourBeacons(), TwoHours({2}), FixedMeasure(20));
    ASSERT_EQ(9U, layout.timeTicks.size());
    // Centred on column 70, the 100-wide label starts at 20, but the 200-wide date would start at
    // -30 and is moved to 0; the last label is pushed back from 1020 to 990 so it ends at the
    // width of 1090.
    EXPECT_EQ(20, layout.timeTicks.front().label.x);
    EXPECT_EQ(0, layout.timeTicks.front().date->x);
    EXPECT_EQ(990, layout.timeTicks.back().label.x);
}

// ---- Value labels, legend and corner ----

TEST(HistoryChartLayout, ValueLabelsBesideThePlotAndUnitsAboveThem) {
    const HistoryChartLayout layout =
        LayOutHistoryChart(1140, 478, FourBeacons(), TwoHours({2, 6}), FixedMeasure());
    ASSERT_EQ(2U, layout.axisLabels.size());

    const HistoryAxisLabels& left = layout.axisLabels[0];
    const std::vector<std::pair<int, const char*>> leftTicks{
        {434, "3900"}, {334, "3950"}, {234, "4000"}, {134, "4050"}, {34, "4100"}};
    ASSERT_EQ(leftTicks.size(), left.ticks.size());
    for (std::size_t k = 0; k < leftTicks.size(); ++k) {
        SCOPED_TRACE(leftTicks[k].second);
        EXPECT_EQ(leftTicks[k].first, left.ticks[k].row);
        EXPECT_EQ((HistoryLabel{40, leftTicks[k].first + 5, leftTicks[k].second}),
                  left.ticks[k].label);
    }
    // The unit "mV", 12 wide, ends at 64 like the value labels, and its baseline of 28 is 6 above
    // the plot's top.
    EXPECT_EQ((HistoryLabel{52, 28, "mV"}), left.unit);

    const HistoryAxisLabels& right = layout.axisLabels[1];
    // Five degrees is 400 / 35 ≈ 57.14 rows, so the rows are rounded: 0 C is at 434 - 57.14 ≈ 377.
    const std::vector<std::pair<int, const char*>> rightTicks{{434, "-5"}, {377, "0"},  {320, "5"},
                                                              {263, "10"}, {205, "15"}, {148, "20"},
                                                              {91, "25"},  {34, "30"}};
    ASSERT_EQ(rightTicks.size(), right.ticks.size());
    for (std::size_t k = 0; k < rightTicks.size(); ++k) {
        SCOPED_TRACE(rightTicks[k].second);
        EXPECT_EQ(rightTicks[k].first, right.ticks[k].row);
        EXPECT_EQ((HistoryLabel{1075, rightTicks[k].first + 5, rightTicks[k].second}),
                  right.ticks[k].label);
    }
    // The right axis's labels and unit start at 1075, 5 past the plot's right edge at 1070.
    EXPECT_EQ((HistoryLabel{1075, 28, "C"}), right.unit);
}

TEST(HistoryChartLayout, LegendAlongTheTopAndTheTimeZoneInTheCorner) {
    const HistoryChartLayout layout =
        LayOutHistoryChart(1140, 478, FourBeacons(), TwoHours({2, 6}), FixedMeasure());
    ASSERT_EQ(2U, layout.legend.size());
    EXPECT_EQ(2, layout.legend[0].channel);
    EXPECT_EQ(6, layout.legend[1].channel);
    // A 16 by 3 swatch, then its caption 4 further on at 90; "Battery Volt (mV)" is 102 wide and
    // ends at 192, and the next swatch follows 16 after, at 208.
    EXPECT_EQ((ChartRect{70, 12, 16, 3}), layout.legend[0].swatch);
    EXPECT_EQ((HistoryLabel{90, 18, "Battery Volt (mV)"}), layout.legend[0].caption);
    EXPECT_EQ((ChartRect{208, 12, 16, 3}), layout.legend[1].swatch);
    EXPECT_EQ((HistoryLabel{228, 18, "TX PA Temp (C)"}), layout.legend[1].caption);
    EXPECT_EQ((HistoryLabel{4, 18, "UTC"}), layout.zone);
    EXPECT_FALSE(layout.title.has_value());
    EXPECT_FALSE(layout.note.has_value());
    EXPECT_FALSE(layout.noBeacons);

    const HistoryChartLayout empty =
        LayOutHistoryChart(1140, 478, HistoryData{}, TwoHours({8}), FixedMeasure());
    EXPECT_TRUE(empty.noBeacons);
    // With no data the chart says so, and a channel without a unit has its caption and axis
    // without one.
    EXPECT_EQ((HistoryLabel{90, 18, "RX Packets"}), empty.legend.at(0).caption);
    EXPECT_FALSE(empty.axisLabels.at(0).unit.has_value());
}

TEST(HistoryChartLayout, ATitleTakesALineAboveTheLegendAndTheNoteEndsItsLine) {
    HistoryView view = TwoHours({2, 6});
    view.title = "Pass";
    view.note = "made 2026-12-13 12:00:00 UTC";
    // The title's font: 8 pixels a byte, rising 12 pixels in a line 18 high.
    HistoryTextMeasure titleFont = FixedMeasure(8);
    titleFont.ascent = 12;
    titleFont.lineHeight = 18;
    const HistoryChartLayout layout =
        LayOutHistoryChart(1140, 478, FourBeacons(), view, FixedMeasure(), &titleFont);

    // Centred: 32 pixels wide in 1140.
    EXPECT_EQ((HistoryLabel{554, 20, "Pass"}), layout.title);
    // The title's line and a gap of 4 push the legend, the corner and the plot 22 pixels down.
    EXPECT_EQ((ChartRect{70, 56, 1000, 378}), layout.plot);
    // The plot keeps its bottom, so its height drops from 400 to 378.
    EXPECT_EQ((HistoryLabel{4, 40, "UTC"}), layout.zone);
    ASSERT_EQ(2U, layout.legend.size());
    EXPECT_EQ((ChartRect{70, 34, 16, 3}), layout.legend[0].swatch);
    EXPECT_EQ((HistoryLabel{228, 40, "TX PA Temp (C)"}), layout.legend[1].caption);
    EXPECT_EQ(56, layout.axisLabels.at(0).ticks.back().row);
    EXPECT_EQ((HistoryLabel{52, 50, "mV"}), layout.axisLabels.at(0).unit);
    // 168 pixels, 4 from the right edge.
    EXPECT_EQ((HistoryLabel{968, 40, "made 2026-12-13 12:00:00 UTC"}), layout.note);

    // Without a title the note stands on the legend's line at the top.
    view.title.clear();
    // Clearing the title returns everything to the untitled positions, with the note still on the
    // right at 968 (1140 - 4 - 168).
    const HistoryChartLayout untitled =
        LayOutHistoryChart(1140, 478, FourBeacons(), view, FixedMeasure(), &titleFont);
    EXPECT_FALSE(untitled.title.has_value());
    EXPECT_EQ((ChartRect{70, 34, 1000, 400}), untitled.plot);
    EXPECT_EQ((HistoryLabel{968, 18, "made 2026-12-13 12:00:00 UTC"}), untitled.note);

    // Where the line is too short for both, the note begins after the legend, which ends at
    // 312, and a gap.
    const HistoryChartLayout narrow =
        LayOutHistoryChart(400, 478, FourBeacons(), view, FixedMeasure(), &titleFont);
    // The legend's last caption, "TX PA Temp (C)", starts at 228 and is 84 wide, so it ends at
    // 312; the note follows 16 later, at 328.
    EXPECT_EQ((HistoryLabel{328, 18, "made 2026-12-13 12:00:00 UTC"}), narrow.note);
}

// ---- Lines ----

struct LineRow {
    const char* name;
    std::int64_t gap;
    std::vector<std::vector<std::pair<double, double>>> pieces;
};

class HistoryLinesTest : public testing::TestWithParam<LineRow> {};

TEST_P(HistoryLinesTest, BreakAtGapsLongerThanTheViewsGap) {
    const LineRow& row = GetParam();
    // TX PA Temp is not kept: it draws nothing, and the one line is Battery Volt's.
    ChannelMask kept = kAllChannels;
    // Without channel 6 in the data, only Battery Volt has points to draw, though the view asks
    // for both.
    kept[6] = false;
    const HistoryData data = FourBeacons(kept);
    HistoryView view = TwoHours({6, 2});
    view.gap = row.gap;
    const HistoryChartLayout layout = LayOutHistoryChart(1140, 478, data, view, FixedMeasure());

    // Each piece holds the points of one unbroken stretch; a lone point makes a piece of its own.
    const std::vector<HistorySeriesLine> lines = TraceHistoryLines(data, view, layout);
    ASSERT_EQ(1U, lines.size());
    EXPECT_EQ(2, lines[0].channel);
    std::vector<std::vector<std::pair<double, double>>> pieces;
    for (const auto& piece : lines[0].pieces) {
        auto& points = pieces.emplace_back();
        for (const ChartPoint& point : piece) {
            points.emplace_back(point.x, point.y);
        }
    }
    EXPECT_EQ(row.pieces, pieces);
}

// The beacons are 30, 60 and 30 minutes apart, at (70, 434), (320, 234), (820, 34) and (1070,
// 134); a gap of 30 minutes breaks only the 60-minute stretch, 20 minutes breaks each one, and 120
// minutes breaks none.
INSTANTIATE_TEST_SUITE_P(
    Gaps, HistoryLinesTest,
    testing::Values(LineRow{"HalfAnHourKeepsHalfHourSteps",
                            30 * kMinute,
                            {{{70, 434}, {320, 234}}, {{820, 34}, {1070, 134}}}},
                    LineRow{"TwentyMinutesLeavesLonePoints",
                            20 * kMinute,
                            {{{70, 434}}, {{320, 234}}, {{820, 34}}, {{1070, 134}}}},
                    LineRow{"TwoHoursIsOneLine",
                            120 * kMinute,
                            {{{70, 434}, {320, 234}, {820, 34}, {1070, 134}}}}),
    test::RowName());

// ---- Marked points ----

/// `count` beacons a minute apart from 23:00, Battery Volt 4000 throughout.
HistoryData MinuteBeacons(int count) {
    HistoryData data;
    std::array<std::int64_t, kChannelCount> values{};
    values[2] = 4000;
    for (int i = 0; i < count; ++i) {
        data.append(k2300 + i * kMinute, values, 0);
    }
    // The extremes are brought up to date after all beacons are appended.
    data.updateExtremes();
    return data;
}

struct MarkRow {
    const char* name;
    int beacons;
    std::int64_t from;
    std::int64_t to;
    int width;  ///< the plot is 90 pixels narrower
    bool marked;
};

class MarkedPointsTest : public testing::TestWithParam<MarkRow> {};

TEST_P(MarkedPointsTest, WhenAtMostOneBeaconIsVisibleEveryEightColumns) {
    const MarkRow& row = GetParam();
    HistoryView view = TwoHours({2});
    view.from = row.from;
    view.to = row.to;
    EXPECT_EQ(row.marked,
              LayOutHistoryChart(row.width, 478, MinuteBeacons(row.beacons), view, FixedMeasure())
                  .markPoints);
}

// One axis makes the plot 90 narrower, so width 122 leaves 32 columns; points are marked while
// beacons × 8 fit: 4 × 8 = 32 marks them but 31 columns do not, and 125 × 8 = 1000 marks them but
// 126 do not.
INSTANTIATE_TEST_SUITE_P(
    Counts, MarkedPointsTest,
    testing::Values(MarkRow{"FourInAThousandColumns", 4, k2300, k2300 + 3 * kMinute, 1090, true},
                    MarkRow{"FourInThirtyTwoColumns", 4, k2300, k2300 + 3 * kMinute, 122, true},
                    MarkRow{"FourInThirtyOneColumns", 4, k2300, k2300 + 3 * kMinute, 121, false},
                    MarkRow{"AHundredAndTwentyFiveInAThousandColumns", 125, k2300,
                            k2300 + 124 * kMinute, 1090, true},
                    MarkRow{"AHundredAndTwentySixInAThousandColumns", 126, k2300,
                            k2300 + 125 * kMinute, 1090, false},
                    // Of 300 beacons, 11 lie in the view.
                    MarkRow{"OnlyTheVisibleCount", 300, k2300 + 100 * kMinute,
                            k2300 + 110 * kMinute, 1090, true}),
    test::RowName());

// ---- Hover ----

TEST(HistoryChartLayout, HoverMarksTheBeaconOnEveryKeptChannel) {
    const HistoryData data = FourBeacons();
    const HistoryView view = TwoHours({2, 6});
    const HistoryChartLayout layout = LayOutHistoryChart(1140, 478, data, view, FixedMeasure());

    // Beacon 1 is at 23:30: column 320, 4000 mV at row 234, and -0.5 C at 34 + (30 + 0.5) / 35 *
    // 400.
    const std::optional<HistoryHoverMarks> marks = LayOutHover(data, view, layout, 1);
    ASSERT_TRUE(marks.has_value());
    EXPECT_EQ(320.0, marks->column);
    ASSERT_EQ(2U, marks->rings.size());
    EXPECT_EQ(2, marks->rings[0].channel);
    EXPECT_EQ(320.0, marks->rings[0].centre.x);
    EXPECT_EQ(234.0, marks->rings[0].centre.y);
    EXPECT_EQ(6, marks->rings[1].channel);
    EXPECT_NEAR(34 + 30.5 / 35 * 400, marks->rings[1].centre.y, 1e-9);  // -0.5 C

    // Index 4 is past the four beacons, so there is nothing to mark.
    EXPECT_FALSE(LayOutHover(data, view, layout, 4).has_value());
    ChannelMask kept = kAllChannels;
    kept[2] = false;
    const HistoryData withoutVolts = FourBeacons(kept);
    // A channel that is not kept gets no ring, leaving only TX PA Temp's.
    const std::optional<HistoryHoverMarks> one = LayOutHover(withoutVolts, view, layout, 1);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(1U, one->rings.size());
    EXPECT_EQ(6, one->rings[0].channel);
}

// ---- Whole range ----

struct RangeRow {
    const char* name;
    std::vector<std::int64_t> times;
    std::int64_t from;
    std::int64_t to;
};

class WholeRangeTest : public testing::TestWithParam<RangeRow> {};

TEST_P(WholeRangeTest, ReachesFromTheFirstBeaconToTheLastWithAMargin) {
    const RangeRow& row = GetParam();
    HistoryData data;
    for (const std::int64_t time : row.times) {
        data.append(time, {}, 0);
    }
    // 13:00 an hour east of UTC: 2026-12-13 12:00 UTC.
    const FixedClock clock({{2026, 12, 13, 13, 0, 0}, 0, 60});
    HistoryView view;
    // ShowWholeRange sets the view's span from the beacons, or from the clock when there are none.
    ShowWholeRange(data, view, clock);
    EXPECT_EQ(row.from, view.from);
    EXPECT_EQ(row.to, view.to);
}

// Now is 12:00 UTC, 1797163200000, and no beacons give the hour before it; a span under a second
// gets a minute either side, one of 1 to 50 s a second, and a longer one 2 %: 51 s gives 1020 ms
// and two hours 144 000 ms.
INSTANTIATE_TEST_SUITE_P(
    Beacons, WholeRangeTest,
    testing::Values(RangeRow{"NoneIsTheHourBeforeNow", {}, 1797159600000, 1797163200000},
                    RangeRow{"OneIsAMinuteEitherSide", {k2300}, k2300 - kMinute, k2300 + kMinute},
                    RangeRow{"WithinASecondIsAMinuteEitherSide",
                             {k2300, k2300 + 999},
                             k2300 - kMinute,
                             k2300 + 999 + kMinute},
                    RangeRow{"ASecondApartGetsASecondEitherSide",
                             {k2300, k2300 + 1000},
                             k2300 - 1000,
                             k2300 + 2000},
                    RangeRow{"FiftySecondsGetASecondEitherSide",
                             {k2300, k2300 + 50'000},
                             k2300 - 1000,
                             k2300 + 51'000},
                    RangeRow{"FiftyOneSecondsGetTwoPercentEitherSide",
                             {k2300, k2300 + 51'000},
                             k2300 - 1020,
                             k2300 + 52'020},
                    // Two hours: 2 minutes 24 seconds either side.
                    RangeRow{"SeveralGetTwoPercentEitherSide",
                             {k2300, k2300 + 30 * kMinute, k2300 + 120 * kMinute},
                             k2300 - 144'000,
                             k2300 + 120 * kMinute + 144'000}),
    test::RowName());

}  // namespace
}  // namespace zephyra
