// The channel chart: category-axis spacing, bar and line charts, the pair chart, the "B" box,
// row labels, gaps, the value scale and what a chart without records leaves alone.
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cmath>

#include "support/window_test_support.h"
#include "window/channel_chart.h"
#include "window/chart_scale.h"
#include "window/chart_widget.h"

namespace zephyra::testing {
namespace {

std::string text(const QString& s) {
    return s.toStdString();
}

/// Rows 1, 1 + every, 1 + 2 every, ... up to `rows`.
std::vector<int> everyNth(int rows, int every) {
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
    bool automatic;
    int every;  // labels and ticks on every n-th row when not automatic
};

class CategoryAxisTest : public WindowTest, public ::testing::WithParamInterface<AxisRow> {};

TEST_P(CategoryAxisTest, SpacingFollowsRowCount) {
    const AxisRow& row = GetParam();
    FillRecords(state, row.rows);
    form->Option1_Click(2);

    const ChartWidget& chart = *form->MSChart1();
    EXPECT_EQ(row.rows, chart.rowCount());
    EXPECT_EQ(row.automatic, chart.categoryScaleAuto());
    if (!row.automatic) {
        EXPECT_EQ(row.every, chart.categoriesPerLabel());
        EXPECT_EQ(row.every, chart.categoriesPerTick());
        EXPECT_EQ(everyNth(row.rows, row.every), chart.labelledRows());
        EXPECT_EQ(everyNth(row.rows, row.every), chart.tickRows());
    } else {
        // Automatic spacing keeps the labels apart without dropping the first row.
        ASSERT_FALSE(chart.labelledRows().empty());
        EXPECT_EQ(1, chart.labelledRows().front());
    }
    EXPECT_EQ(static_cast<std::size_t>(row.rows), chart.barRects(1).size());
}

INSTANTIATE_TEST_SUITE_P(Chart, CategoryAxisTest,
                         ::testing::Values(AxisRow{"EightyRows", 80, true, 0},
                                           AxisRow{"HundredRows", 100, true, 0},
                                           AxisRow{"HundredAndOneRows", 101, false, 2},
                                           AxisRow{"HundredTwentyFiveRows", 125, false, 2},
                                           AxisRow{"HundredSeventyFiveRows", 175, false, 4},
                                           AxisRow{"ThousandRows", 1000, false, 20}),
                         [](const auto& row) { return row.param.name; });

TEST(CategoriesPerLabelTest, RowsOverFiftyRoundHalfToEven) {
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
    EXPECT_EQ(ChartWidget::kBarChart, chart.chartType());
    EXPECT_EQ(1, chart.penWidth(1));
    EXPECT_EQ(1, chart.columnCount());
    EXPECT_EQ(ChartWidget::kLegendBottom, chart.legendLocation());
    EXPECT_EQ("Battery Volt", text(chart.legendText(1)));
    EXPECT_EQ(ValueOfRecord(7, 2), chart.cellText(7, 1));

    form->HScroll1()->setValue(5);
    form->Check1()->click();  // cleared
    EXPECT_EQ(ChartWidget::kLineChart, chart.chartType());
    EXPECT_EQ(30, chart.penWidth(1));
    EXPECT_EQ("Battery Volt", text(chart.legendText(1)));
    EXPECT_EQ(recordValues(1), panelValues());
    EXPECT_EQ("#5 / 10", text(form->Text2()->text()));
    EXPECT_TRUE(chart.barRects(1).empty());
}

TEST_F(WindowTest, PairHasCaptionsAndColoursAndKeepsTypeOfLastSingleChart) {
    FillRecords(state, 8);
    ChartWidget& chart = *form->MSChart1();
    chart.setSeriesColor(1, QColor(1, 2, 3));
    chart.setSeriesColor(2, QColor(4, 5, 6));

    form->Option1_Click(2);             // bars, "B" ticked
    form->Check1()->setChecked(false);  // not clicked: no redraw
    keys.states = {{kVirtualKeyShift, 0x8001}};
    form->Option1_Click(5);

    EXPECT_EQ(2, chart.columnCount());
    EXPECT_EQ("Battery Temp", text(chart.legendText(1)));
    EXPECT_EQ("TX PA Temp", text(chart.legendText(2)));
    EXPECT_EQ(QColor(70, 130, 180), chart.seriesColor(1));
    EXPECT_EQ(QColor(34, 139, 34), chart.seriesColor(2));
    EXPECT_EQ(ChartWidget::kBarChart, chart.chartType());
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(ValueOfRecord(r, 5), chart.cellText(r, 1));
        EXPECT_EQ(ValueOfRecord(r, 6), chart.cellText(r, 2));
    }

    // After a line chart the pair is drawn as lines, whatever "B" says now.
    keys.states.clear();
    form->Check1()->setChecked(false);
    form->Option1_Click(2);
    form->Check1()->setChecked(true);
    keys.states = {{kVirtualKeyRightButton, 0x8001}};
    form->Option1_Click(3);
    EXPECT_EQ(2, chart.columnCount());
    EXPECT_EQ(ChartWidget::kLineChart, chart.chartType());
    EXPECT_EQ(30, chart.penWidth(1));
}

TEST_F(WindowTest, CheckBoxReplacesPairWithSelectedChannel) {
    FillRecords(state, 6);
    keys.states = {{kVirtualKeyShift, 0x8001}};
    form->Option1_Click(6);
    ASSERT_EQ(2, form->MSChart1()->columnCount());
    form->HScroll1()->setValue(3);

    form->Check1()->click();

    const ChartWidget& chart = *form->MSChart1();
    EXPECT_EQ(1, chart.columnCount());
    EXPECT_EQ("TX PA Temp", text(chart.legendText(1)));
    EXPECT_EQ(ValueOfRecord(4, 6), chart.cellText(4, 1));
    EXPECT_EQ("TX PA Temp (C)", text(form->Frame1()->title()));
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
    state.resetStore();
    form->ShowRecord(4);

    form->Check1()->click();
    EXPECT_EQ(version, chart.dataVersion());
    EXPECT_EQ(2, chart.columnCount());
    EXPECT_EQ(5, chart.rowCount());
    EXPECT_EQ(recordValues(4), panelValues());

    form->Option1_Click(0);
    EXPECT_EQ(version, chart.dataVersion());
    EXPECT_EQ(recordValues(4), panelValues());
    EXPECT_EQ("#1 / 0", text(form->Text2()->text()));
    EXPECT_TRUE(messages.empty());
}

// ---- Row labels and values ----

TEST(RowLabelTest, TimeOfDayFromTwelfthCharacter) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"2022-01-26 12:34:56.789 UTC", "12:34:56"},
        {"2022-01-26 12:34:56", "12:34:56"},
        {"26.01.2022 12:34", "12:34"},
        {"2022-01-26 1", "1"},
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
    EXPECT_EQ(150u, chart.barRects(1).size());
    EXPECT_EQ(everyNth(150, 3), chart.labelledRows());
    for (int r = 1; r <= 150; ++r) {
        EXPECT_EQ("12:00:00", chart.rowLabel(r)) << r;
        EXPECT_EQ(ValueOfRecord(r, 0), chart.cellText(r, 1)) << r;
    }
    // Bars stand in record order, left to right.
    const auto& bars = chart.barRects(1);
    for (std::size_t i = 1; i < bars.size(); ++i) {
        EXPECT_LE(bars[i - 1].left(), bars[i].left()) << i;
    }
}

TEST_F(WindowTest, TextsThatAreNotNumbersAreGaps) {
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
    ASSERT_EQ(2u, chart.barRects(1).size());
    EXPECT_LT(chart.barRects(1)[0].left(), chart.barRects(1)[1].left());
    const ValueScale scale = chart.valueScale();
    EXPECT_LE(scale.minimum, -3);
    EXPECT_GE(scale.maximum, 12.5);
}

TEST_F(WindowTest, PaintedChartShowsBarsInSeriesColourAndGapsAsBackground) {
    FillRecords(state, 10);
    state.RecordStore[4].Values[2] = "not a number";
    form->Option1_Click(2);
    ChartWidget& chart = *form->MSChart1();
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    chart.paintChart(painter);
    painter.end();

    const auto& bars = chart.barRects(1);
    ASSERT_EQ(9u, bars.size());
    for (const QRect& bar : bars) {
        EXPECT_EQ(chart.seriesColor(1).rgb(), image.pixel(bar.center()));
    }
    // Row 4 lies between the bars of rows 3 and 5 and is left empty.
    const int gapX = (bars[2].right() + bars[3].left()) / 2;
    EXPECT_EQ(QColor(255, 255, 255).rgb(), image.pixel(gapX, bars[2].center().y()));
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
        keys.states = {{kVirtualKeyShift, pair ? std::uint16_t{0x8001} : std::uint16_t{0}}};
        form->Option1_Click(3);
        const ChartWidget& chart = *form->MSChart1();
        for (int s = 1; s <= chart.columnCount(); ++s) {
            QRegion bars;
            for (const QRect& bar : chart.barRects(s)) {
                bars += bar;
            }
            QRegion painted;
            for (const QRect& bar : chart.paintedRects(s)) {
                painted += bar;
            }
            EXPECT_EQ(bars, painted) << "series " << s;
            EXPECT_LT(chart.paintedRects(s).size(), chart.barRects(s).size());
        }
    }
}

TEST_F(WindowTest, SparseLineIsDrawnSegmentBySegmentAcrossGaps) {
    FillRecords(state, 10);
    state.RecordStore[5].Values[2] = "gap";
    form->Check1()->setChecked(false);
    form->Option1_Click(2);
    // Rows 1-4 and 6-10: three and four segments, nothing across the gap.
    const auto& segments = form->MSChart1()->lineSegments(1);
    ASSERT_EQ(7u, segments.size());
    EXPECT_LT(segments[2].x2(), segments[3].x1());
    EXPECT_TRUE(form->MSChart1()->paintedRects(1).empty());
}

TEST_F(WindowTest, DenseLineIsFilledAsPixelColumnsThreePixelsWide) {
    FillRecords(state, 1000);
    for (int r = 1; r <= 1000; ++r) {
        state.RecordStore[r].Values[2] = r > 500 && r <= 530 ? "gap" : "4000";
    }
    form->Check1()->setChecked(false);
    form->Option1_Click(2);
    const ChartWidget& chart = *form->MSChart1();
    EXPECT_TRUE(chart.lineSegments(1).empty());
    // A flat line with a gap: two bands three pixels high, around the line's pixel row.
    const auto& rects = chart.paintedRects(1);
    ASSERT_EQ(2u, rects.size());
    for (const QRect& band : rects) {
        EXPECT_EQ(3, band.height());
        EXPECT_EQ(rects[0].top(), band.top());
    }
    EXPECT_LT(rects[0].right() + 1, rects[1].left());
    const QRect plot = chart.plotRect();
    EXPECT_NEAR(plot.left(), rects[0].left(), 2);
    EXPECT_NEAR(plot.left() + plot.width(), rects[1].right(), 2);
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
    EXPECT_LE(scale.intervals(), row.maxIntervals);
}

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
    [](const auto& row) { return row.param.name; });

TEST(AxisNumberTextTest, FixedDecimalsWithRegionalSeparator) {
    struct Row {
        double value;
        int decimals;
        char separator;
        const char* expected;
    };
    const Row rows[] = {{2.5, 1, ',', "2,5"},           {4000, 0, '.', "4000"},
                        {-0.00001, 1, '.', "0.0"},      {0.1 + 0.05, 2, '.', "0.15"},
                        {-250, 0, ',', "-250"},         {4294967295.0, 0, '.', "4294967295"},
                        {1e9 * 3, 0, '.', "3000000000"}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, AxisNumberText(row.value, row.decimals, row.separator))
            << row.value;
    }
}

}  // namespace
}  // namespace zephyra::testing
