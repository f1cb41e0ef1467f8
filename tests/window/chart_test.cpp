// The channel chart: category-axis spacing, bar and line charts, the pair chart, the "B" box,
// row labels, gaps, the value scale and what a chart without records leaves alone.
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cmath>

#include "support/named_rows.h"
#include "support/window_test_support.h"
#include "window/channel_chart.h"
#include "window/chart_layout.h"
#include "window/chart_scale.h"
#include "window/chart_widget.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// Turns a QString into a std::string so expectations can compare it with string literals and gtest
// prints it plainly.
std::string text(const QString& s) {
    return s.toStdString();
}

// Field for field, so a chart rectangle can feed QRegion unions and pixel lookups on a painted
// image.
QRect toQRect(const ChartRect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

/// What the chart draws for series `number`.
const ChartSeriesLayout& seriesOf(const ChartWidget& chart, int number) {
    // Series are numbered from 1 like the chart's columns; at() throws for a series that was not
    // laid out, so a wrong series count fails the test instead of reading past the vector.
    return chart.layout().series.at(static_cast<std::size_t>(number - 1));
}

/// Rows 1, 1 + every, 1 + 2 every, ... up to `rows`.
std::vector<int> everyNth(int rows, int every) {
    // For example everyNth(98, 10) gives 1, 11, 21, ..., 91: ten rows, always starting at row 1.
    std::vector<int> out;
    for (int r = 1; r <= rows; r += every) {
        out.push_back(r);
    }
    return out;
}

// ---- Category axis ----

struct AxisRow {
    const char* name;
    int rows;
    // True when the chart picks its own label spacing; `every` is then 0 and unused.
    bool automatic;
    int every;  // labels and ticks on every n-th row when not automatic
};

class CategoryAxisTest : public WindowTest, public ::testing::WithParamInterface<AxisRow> {};

TEST_P(CategoryAxisTest, SpacingFollowsRowCount) {
    const AxisRow& row = GetParam();
    FillRecords(state, row.rows);
    // Selects channel 2 (Battery Volt) and draws it over all filled records.
    form->Option1_Click(2);

    const ChartWidget& chart = *form->MSChart1();
    EXPECT_EQ(row.rows, chart.rowCount());
    EXPECT_EQ(row.automatic, chart.categoryScaleAuto());
    // With fixed spacing labels and ticks share one step, both starting at row 1.
    if (!row.automatic) {
        EXPECT_EQ(row.every, chart.categoriesPerLabel());
        EXPECT_EQ(row.every, chart.categoriesPerTick());
        EXPECT_EQ(everyNth(row.rows, row.every), chart.layout().labelledRows);
        EXPECT_EQ(everyNth(row.rows, row.every), chart.layout().tickRows);
    } else {
        // Automatic spacing keeps the labels apart without dropping the first row.
        ASSERT_FALSE(chart.layout().labelledRows.empty());
        EXPECT_EQ(1, chart.layout().labelledRows.front());
    }
    // Every row gets a bar, whether or not it is labelled.
    EXPECT_EQ(static_cast<std::size_t>(row.rows), seriesOf(chart, 1).bars.size());
}

// Up to 100 rows the spacing is automatic; from 101 rows it is fixed, with the step from
// CategoriesPerLabel (101 rows give 2, 1000 rows give 20).
INSTANTIATE_TEST_SUITE_P(Chart, CategoryAxisTest,
                         ::testing::Values(AxisRow{"EightyRows", 80, true, 0},
                                           AxisRow{"HundredRows", 100, true, 0},
                                           AxisRow{"HundredAndOneRows", 101, false, 2},
                                           AxisRow{"HundredTwentyFiveRows", 125, false, 2},
                                           AxisRow{"HundredSeventyFiveRows", 175, false, 4},
                                           AxisRow{"ThousandRows", 1000, false, 20}),
                         RowName());

TEST(CategoriesPerLabelTest, RowsOverFiftyRoundHalfToEven) {
    // The expected steps are the row count over 50, rounded half to even: 125 / 50 = 2.5 gives 2,
    // 175 / 50 = 3.5 gives 4, 225 / 50 = 4.5 gives 4, 74 / 50 = 1.48 gives 1.
    const std::pair<int, int> rows[] = {{101, 2},  {124, 2},   {125, 2}, {126, 3}, {149, 3},
                                        {174, 3},  {175, 4},   {225, 4}, {275, 6}, {325, 6},
                                        {999, 20}, {1000, 20}, {75, 2},  {74, 1}};
    for (const auto& [count, expected] : rows) {
        EXPECT_EQ(expected, CategoriesPerLabel(count)) << count << " rows";
    }
}

// ---- Bar, line and pair charts ----

TEST_F(WindowTest, CheckBoxChoosesBarsOrLineOfSelectedChannel) {
    FillRecords(state, 10);
    form->Option1_Click(2);
    ChartWidget& chart = *form->MSChart1();
    // A fresh window has "B" ticked, so a single channel is drawn as bars with a 1-pixel pen.
    EXPECT_EQ(ChartType::Bar, chart.chartType());
    EXPECT_EQ(1, chart.penWidth(1));
    EXPECT_EQ(1, chart.columnCount());
    EXPECT_EQ(LegendLocation::Bottom, chart.legendLocation());
    EXPECT_EQ("Battery Volt", text(chart.legendText(1)));
    // Row 7, column 1 holds record 7's channel 2 text: 7 * 10 + 2 = "72".
    EXPECT_EQ(ValueOfRecord(7, 2), chart.cellText(7, 1));

    form->HScroll1()->setValue(5);
    form->Check1()->click();  // cleared
    EXPECT_EQ(ChartType::Line, chart.chartType());
    // The line chart uses a pen width of 30 and lays out no bars.
    EXPECT_EQ(30, chart.penWidth(1));
    EXPECT_EQ("Battery Volt", text(chart.legendText(1)));
    EXPECT_EQ(recordValues(1), panelValues());
    // The position text follows the scroll bar (5) while the panel still holds record 1's values.
    EXPECT_EQ("#5 / 10", text(form->Text2()->text()));
    EXPECT_TRUE(seriesOf(chart, 1).bars.empty());
}

TEST_F(WindowTest, PairHasCaptionsAndColoursAndKeepsTypeOfLastSingleChart) {
    FillRecords(state, 8);
    ChartWidget& chart = *form->MSChart1();
    // These colours are set only to show that the pair replaces them with its own.
    chart.setSeriesColour(1, QColor(1, 2, 3));
    chart.setSeriesColour(2, QColor(4, 5, 6));

    form->Option1_Click(2);             // bars, "B" ticked
    // setChecked emits no click, so "B" is cleared for later draws without redrawing now.
    form->Check1()->setChecked(false);  // not clicked: no redraw
    // 0x8001 has the high bit set, which GetAsyncKeyState reports for a key that is down; Shift
    // with an option click draws that channel and the next one as a pair (5 and 6 here).
    keys.states = {{kVirtualKeyShift, 0x8001}};
    form->Option1_Click(5);

    EXPECT_EQ(2, chart.columnCount());
    EXPECT_EQ("Battery Temp", text(chart.legendText(1)));
    EXPECT_EQ("TX PA Temp", text(chart.legendText(2)));
    EXPECT_EQ(QColor(70, 130, 180), chart.seriesColour(1));
    EXPECT_EQ(QColor(34, 139, 34), chart.seriesColour(2));
    // Still bars, because the last single chart was drawn with "B" ticked.
    EXPECT_EQ(ChartType::Bar, chart.chartType());
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(ValueOfRecord(r, 5), chart.cellText(r, 1));
        EXPECT_EQ(ValueOfRecord(r, 6), chart.cellText(r, 2));
    }

    // After a line chart the pair is drawn as lines, whatever "B" says now.
    keys.states.clear();
    form->Check1()->setChecked(false);
    form->Option1_Click(2);
    form->Check1()->setChecked(true);
    // Holding the right mouse button also asks for a pair, here channels 3 and 4.
    keys.states = {{kVirtualKeyRightButton, 0x8001}};
    form->Option1_Click(3);
    EXPECT_EQ(2, chart.columnCount());
    EXPECT_EQ(ChartType::Line, chart.chartType());
    EXPECT_EQ(30, chart.penWidth(1));
}

TEST_F(WindowTest, CheckBoxReplacesPairWithSelectedChannel) {
    FillRecords(state, 6);
    keys.states = {{kVirtualKeyShift, 0x8001}};
    form->Option1_Click(6);
    ASSERT_EQ(2, form->MSChart1()->columnCount());
    form->HScroll1()->setValue(3);

    // A real click, so the chart is redrawn as the single selected channel.
    form->Check1()->click();

    const ChartWidget& chart = *form->MSChart1();
    EXPECT_EQ(1, chart.columnCount());
    EXPECT_EQ("TX PA Temp", text(chart.legendText(1)));
    EXPECT_EQ(ValueOfRecord(4, 6), chart.cellText(4, 1));
    EXPECT_EQ("TX PA Temp (C)", text(form->Frame1()->title()));
    // The selected channel's field gets a pale yellow background.
    EXPECT_EQ(QColor(255, 255, 192), form->Text1(6)->palette().color(QPalette::Base));
    EXPECT_EQ(recordValues(1), panelValues());
}

TEST_F(WindowTest, WithoutRecordsNoRedrawAndPanelStays) {
    FillRecords(state, 5);
    keys.states = {{kVirtualKeyShift, 0x8001}};
    form->Option1_Click(3);
    keys.states.clear();
    form->HScroll1()->setValue(4);
    const ChartWidget& chart = *form->MSChart1();
    const int version = chart.dataVersion();
    // After resetStore the count reads 0, which the position text below shows as "#1 / 0".
    state.resetStore();
    form->ShowRecord(4);

    form->Check1()->click();
    // An unchanged dataVersion means the click drew nothing, so the chart keeps its 2 columns and
    // 5 rows.
    EXPECT_EQ(version, chart.dataVersion());
    EXPECT_EQ(2, chart.columnCount());
    EXPECT_EQ(5, chart.rowCount());
    EXPECT_EQ(recordValues(4), panelValues());

    form->Option1_Click(0);
    EXPECT_EQ(version, chart.dataVersion());
    EXPECT_EQ(recordValues(4), panelValues());
    EXPECT_EQ("#1 / 0", text(form->Text2()->text()));
    // Doing nothing without records collects no message either.
    EXPECT_TRUE(messages.empty());
}

// ---- Row labels and values ----

TEST(RowLabelTest, TimeOfDayFromTwelfthCharacter) {
    // Each label is at most eight characters starting at the twelfth; a text of eleven characters
    // or fewer gives an empty label.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"2022-01-26 12:34:56.789 UTC", "12:34:56"},
        {"2022-01-26 12:34:56", "12:34:56"},
        {"26.01.2022 12:34", "12:34"},
        {"2022-01-26 1", "1"},
        // Counted in characters: a Hangul syllable is three bytes and never split.
        {"2022. 01. 26. 오후 12:34:56.789 UTC", "6. 오후 12"},
        {"2022년 1월 26일 오후 12:34:56", "일 오후 12:"},
        {"2022. 01. 26. 오전", "6. 오전"},
        {"2022년 1월 2일", ""},  // 11 characters in 17 bytes
        {"2022-01-26 ", ""},
        {"short", ""},
        {"", ""},
    };
    for (const auto& [rxTime, label] : rows) {
        EXPECT_EQ(label, RowLabelOfRxTime(rxTime)) << rxTime;
    }
}

TEST_F(WindowTest, RepeatedRowLabelsKeepEveryRow) {
    FillRecords(state, 150);
    for (int r = 1; r <= 150; ++r) {
        state.RecordStore[r].RxTime = "2022-01-26 12:00:00.000 UTC";
    }
    form->Option1_Click(0);
    const ChartWidget& chart = *form->MSChart1();
    EXPECT_EQ(150, chart.rowCount());
    EXPECT_EQ(150u, seriesOf(chart, 1).bars.size());
    // 150 rows over 50 gives a label on every third row.
    EXPECT_EQ(everyNth(150, 3), chart.layout().labelledRows);
    for (int r = 1; r <= 150; ++r) {
        // Identical labels must not merge rows: each of the 150 rows keeps its own label and
        // value.
        EXPECT_EQ("12:00:00", chart.rowLabel(r)) << r;
        EXPECT_EQ(ValueOfRecord(r, 0), chart.cellText(r, 1)) << r;
    }
    // Bars stand in record order, left to right.
    const auto& bars = seriesOf(chart, 1).bars;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        EXPECT_LE(bars[i - 1].left, bars[i].left) << i;
    }
}

TEST_F(WindowTest, TextsThatAreNotNumbersAreGaps) {
    // German formats make the comma the decimal separator, so "12,5" is a number and "7.5" is not.
    regional = RegionalFormats::German();
    FillRecords(state, 6);
    const char* values[] = {"12,5", "abc", "", "-3", "7.5", "0"};
    for (int r = 1; r <= 6; ++r) {
        state.RecordStore[r].Values[6] = values[r - 1];
    }
    form->Option1_Click(6);
    const ChartWidget& chart = *form->MSChart1();
    EXPECT_EQ(12.5, chart.cellValue(1, 1));
    EXPECT_TRUE(std::isnan(chart.cellValue(2, 1)));
    EXPECT_TRUE(std::isnan(chart.cellValue(3, 1)));
    EXPECT_EQ(-3, chart.cellValue(4, 1));
    EXPECT_TRUE(std::isnan(chart.cellValue(5, 1)));  // a point is no separator here
    EXPECT_EQ(0, chart.cellValue(6, 1));
    // Bars for 12,5 and -3 only: gaps draw nothing, and neither does a zero bar.
    ASSERT_EQ(2u, seriesOf(chart, 1).bars.size());
    EXPECT_LT(seriesOf(chart, 1).bars[0].left, seriesOf(chart, 1).bars[1].left);
    const ValueScale scale = chart.layout().scale;
    // The scale takes in the lowest and highest numbers, even when a bar for them is the only one
    // of its sign.
    EXPECT_LE(scale.minimum, -3);
    EXPECT_GE(scale.maximum, 12.5);
}

TEST_F(WindowTest, PaintedChartShowsBarsInSeriesColourAndGapsAsBackground) {
    FillRecords(state, 10);
    state.RecordStore[4].Values[2] = "not a number";
    form->Option1_Click(2);
    ChartWidget& chart = *form->MSChart1();
    // The chart is painted into an off-screen image; the painter must end before pixels are read.
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    chart.paintChart(painter);
    painter.end();

    const auto& bars = seriesOf(chart, 1).bars;
    // Ten records less the unreadable one in row 4 leave nine bars.
    ASSERT_EQ(9u, bars.size());
    for (const ChartRect& bar : bars) {
        EXPECT_EQ(chart.seriesColour(1).rgb(), image.pixel(toQRect(bar).center()));
    }
    // Row 4 lies between the bars of rows 3 and 5 and is left empty.
    const int gapX = (bars[2].right() + bars[3].left) / 2;
    EXPECT_EQ(QColor(255, 255, 255).rgb(), image.pixel(gapX, toQRect(bars[2]).center().y()));
}

TEST_F(WindowTest, MergedBarsFillTheSamePixels) {
    FillRecords(state, 1000);
    for (int r = 1; r <= 1000; ++r) {
        // Both signs, zeros and gaps mixed.
        const int v = (r * 37) % 200 - 100;
        state.RecordStore[r].Values[3] = r % 97 == 0 ? "gap" : std::to_string(v);
        state.RecordStore[r].Values[4] = std::to_string(-v / 2);
    }
    for (const bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "pair" : "single");
        // Shift up draws channel 3 alone, Shift down draws channels 3 and 4 as a pair.
        keys.states = {{kVirtualKeyShift, pair ? std::uint16_t{0x8001} : std::uint16_t{0}}};
        form->Option1_Click(3);
        const ChartWidget& chart = *form->MSChart1();
        for (int s = 1; s <= chart.columnCount(); ++s) {
            QRegion bars;
            for (const ChartRect& bar : seriesOf(chart, s).bars) {
                bars += toQRect(bar);
            }
            QRegion painted;
            for (const ChartRect& bar : seriesOf(chart, s).filled) {
                painted += toQRect(bar);
            }
            // Regions compare by the pixels they cover, so the filled rectangles pass however they
            // are split, as long as they cover exactly the bars' pixels.
            EXPECT_EQ(bars, painted) << "series " << s;
            // Fewer filled rectangles than bars shows that neighbouring bars were merged.
            EXPECT_LT(seriesOf(chart, s).filled.size(), seriesOf(chart, s).bars.size());
        }
    }
}

TEST_F(WindowTest, SparseLineIsDrawnSegmentBySegmentAcrossGaps) {
    FillRecords(state, 10);
    state.RecordStore[5].Values[2] = "gap";
    // Clearing "B" without a click makes the next draw a line chart.
    form->Check1()->setChecked(false);
    form->Option1_Click(2);
    // Rows 1-4 and 6-10: three and four segments, nothing across the gap.
    const auto& segments = seriesOf(*form->MSChart1(), 1).segments;
    ASSERT_EQ(7u, segments.size());
    // Segment 2 ends at row 4 and segment 3 starts at row 6, so nothing joins across row 5.
    EXPECT_LT(segments[2].to.x, segments[3].from.x);
    EXPECT_TRUE(seriesOf(*form->MSChart1(), 1).filled.empty());
}

TEST_F(WindowTest, DenseLineIsFilledAsPixelColumnsThreePixelsWide) {
    FillRecords(state, 1000);
    for (int r = 1; r <= 1000; ++r) {
        // A flat value of 4000 with rows 501 to 530 left as gaps.
        state.RecordStore[r].Values[2] = r > 500 && r <= 530 ? "gap" : "4000";
    }
    form->Check1()->setChecked(false);
    form->Option1_Click(2);
    const ChartWidget& chart = *form->MSChart1();
    // With 1000 rows the line is drawn as filled pixel columns, not as segments.
    EXPECT_TRUE(seriesOf(chart, 1).segments.empty());
    // A flat line with a gap: two bands three pixels high, around the line's pixel row.
    const auto& rects = seriesOf(chart, 1).filled;
    ASSERT_EQ(2u, rects.size());
    for (const ChartRect& band : rects) {
        EXPECT_EQ(3, band.height);
        EXPECT_EQ(rects[0].top, band.top);
    }
    // The bands do not touch: at least one pixel column between them is left empty for the gap.
    EXPECT_LT(rects[0].right() + 1, rects[1].left);
    const ChartRect plot = chart.layout().plot;
    // The two bands together reach from the plot's left edge to its right edge, within 2 pixels.
    EXPECT_NEAR(plot.left, rects[0].left, 2);
    EXPECT_NEAR(plot.left + plot.width, rects[1].right(), 2);
}

// ---- Layout without a widget ----

/// Texts 6 pixels a byte, lines 10 pixels high.
const ChartTextMeasure kSixPixelsAByte{
    10, [](std::string_view text) { return 6.0 * static_cast<double>(text.size()); }};

/// 98 rows of the value 5, each labelled "12:00:00" (48 pixels wide).
ChartValues ninetyEightFives() {
    // The same value in every row makes the scale run from 0 to 5 and every bar equally tall.
    ChartValues values;
    values.rows = 98;
    values.columns = 1;
    values.cells.assign(98, 5.0);
    values.rowLabels.assign(98, "12:00:00");
    return values;
}

TEST(ChartLayoutTest, AutomaticSpacingLabelsAsOftenAsTheWidthsAllow) {
    // A widget of 617 by 300 pixels with default settings, so spacing is automatic and there is no
    // legend.
    const ChartLayout layout =
        LayOutChart(617, 300, ChartSettings{}, ninetyEightFives(), kSixPixelsAByte);
    // Ticks "0" to "5" (6 pixels) leave 17 pixels left of the plot: 588 pixels for 98 rows.
    EXPECT_EQ((ChartRect{17, 9, 588, 274}), layout.plot);
    // Bars include zero, so the scale starts at 0 even though every value is 5.
    EXPECT_EQ(0, layout.scale.minimum);
    EXPECT_EQ(5, layout.scale.maximum);
    EXPECT_EQ(1, layout.scale.step);
    ASSERT_EQ(6u, layout.valueLabels.size());
    EXPECT_EQ("0", layout.valueLabels[0].text);
    EXPECT_EQ(4, layout.valueLabels[0].topLeft.x);
    // 278 is the plot's bottom (9 + 274 = 283) less half a 10-pixel line: the "0" label is centred
    // on the zero line.
    EXPECT_EQ(278, layout.valueLabels[0].topLeft.y);
    // A label needs 48 + 8 pixels, a row has 6: every 10th row, a tick on each.
    EXPECT_EQ(everyNth(98, 10), layout.labelledRows);
    EXPECT_EQ(everyNth(98, 1), layout.tickRows);
    EXPECT_FALSE(layout.verticalLabels);
    ASSERT_EQ(10u, layout.categoryLabels.size());
    // The first row's centre is 17 + 3 = 20; less half of the 48-pixel label gives -4, so a label
    // may start left of the widget.
    EXPECT_EQ(-4, layout.categoryLabels[0].topLeft.x);
    EXPECT_EQ(290, layout.categoryLabels[0].topLeft.y);
    // Bars 0.6 of a row wide, from the zero line up to 5.
    ASSERT_EQ(1u, layout.series.size());
    ASSERT_EQ(98u, layout.series[0].bars.size());
    // A bar is 0.6 of a 6-pixel row, 3.6 pixels, drawn 3 wide from 17 + (6 - 3.6) / 2 = 18.2, that
    // is 18; it fills the whole plot height because 5 is the scale's maximum.
    EXPECT_EQ((ChartRect{18, 9, 3, 274}), layout.series[0].bars[0]);
    EXPECT_TRUE(layout.legend.empty());
}

TEST(ChartLayoutTest, FixedSpacingTurnsLabelsThatDoNotFitAndMakesRoomForThem) {
    ChartSettings settings;
    settings.categoryScaleAuto = false;
    settings.categoriesPerLabel = 2;
    settings.categoriesPerTick = 2;
    settings.series = {{"Volt", 1}};
    const ChartLayout layout = LayOutChart(617, 300, settings, ninetyEightFives(), kSixPixelsAByte);
    // 48 pixels of turned label, the tick and the gaps below the plot; the legend below that.
    EXPECT_TRUE(layout.verticalLabels);
    // The plot loses 58 pixels of height to the turned labels and the legend line.
    EXPECT_EQ((ChartRect{17, 9, 588, 216}), layout.plot);
    EXPECT_EQ(everyNth(98, 2), layout.labelledRows);
    EXPECT_EQ(everyNth(98, 2), layout.tickRows);
    // Rows 1, 3, ..., 97: 49 labels.
    ASSERT_EQ(49u, layout.categoryLabels.size());
    EXPECT_EQ(-280, layout.categoryLabels[0].topLeft.x);
    EXPECT_EQ(15, layout.categoryLabels[0].topLeft.y);
    ASSERT_EQ(1u, layout.legend.size());
    // The legend entry is 10 pixels of swatch, 4 of gap and 24 of text ("Volt", four bytes), 38 in
    // all; centred in 617 pixels it starts at (617 - 38) / 2 = 289.5, that is 289, and its text at
    // 289 + 14 = 303.
    EXPECT_EQ((ChartRect{289, 286, 10, 10}), layout.legend[0].swatch);
    EXPECT_EQ("Volt", layout.legend[0].text.text);
    EXPECT_EQ(303, layout.legend[0].text.topLeft.x);
    EXPECT_EQ(286, layout.legend[0].text.topLeft.y);
}

// ---- Value scale ----

struct ScaleRow {
    const char* name;
    double low;
    double high;
    int maxIntervals;
    bool includeZero;
    double minimum;
    double maximum;
    double step;
};

class ValueScaleTest : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(ValueScaleTest, NiceStepsTakeInTheData) {
    const ScaleRow& row = GetParam();
    const ValueScale scale = NiceValueScale(row.low, row.high, row.maxIntervals, row.includeZero);
    EXPECT_DOUBLE_EQ(row.minimum, scale.minimum);
    EXPECT_DOUBLE_EQ(row.maximum, scale.maximum);
    EXPECT_DOUBLE_EQ(row.step, scale.step);
    // Whatever step is chosen, the scale never has more intervals than allowed.
    EXPECT_LE(scale.intervals(), row.maxIntervals);
}

// NaN as both ends stands for a series with no numbers at all.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Chart, ValueScaleTest,
    ::testing::Values(ScaleRow{"VoltsAsBarsFromZero", 4087, 4165, 8, true, 0, 5000, 1000},
                      ScaleRow{"VoltsAsLine", 4074, 4170, 8, false, 4060, 4180, 20},
                      ScaleRow{"NegativeBars", -239, -161, 8, true, -250, 0, 50},
                      ScaleRow{"BothSigns", -32768, 32767, 8, true, -40000, 40000, 10000},
                      ScaleRow{"Tenths", 20.5, 26.5, 8, false, 20, 27, 1},
                      ScaleRow{"SmallFractions", 0.1, 0.4, 6, false, 0.1, 0.4, 0.05},
                      ScaleRow{"NoData", kNaN, kNaN, 8, true, 0, 1, 0.2},
                      ScaleRow{"AllZeroBars", 0, 0, 8, true, 0, 1, 0.2},
                      ScaleRow{"OneValueLine", 5, 5, 8, false, 4.4, 5.6, 0.2},
                      ScaleRow{"LargestCounter", 0, 4294967295.0, 8, true, 0, 5e9, 1e9}),
    RowName());

TEST(AxisNumberTextTest, FixedDecimalsWithRegionalSeparator) {
    struct Row {
        double value;
        int decimals;
        char separator;
        const char* expected;
    };
    // A tiny negative number prints as "0.0" with no minus sign, and exact halves such as 0.25 and
    // 0.0625 round to the even digit ("0.2", "0,062").
    const Row rows[] = {{2.5, 1, ',', "2,5"},
                        {4000, 0, '.', "4000"},
                        {-0.00001, 1, '.', "0.0"},
                        {0.1 + 0.05, 2, '.', "0.15"},
                        {-250, 0, ',', "-250"},
                        {4294967295.0, 0, '.', "4294967295"},
                        {1e9 * 3, 0, '.', "3000000000"},
                        {0.25, 1, '.', "0.2"},
                        {0.0625, 3, ',', "0,062"},
                        {-0.07, 3, '.', "-0.070"}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, AxisNumberText(row.value, row.decimals, row.separator))
            << row.value;
    }
}

}  // namespace
}  // namespace zephyra::test
