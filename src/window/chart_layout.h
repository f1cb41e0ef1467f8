// The geometry of the channel chart as plain data: where the plot, the axes, the labels, the
// bars or lines and the legend stand for a given size, settings, values and text measure.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "window/chart_scale.h"

namespace zephyra {

enum class ChartType { Bar, Line };
/// The legend stands along the bottom edge, the one place this chart draws it.
enum class LegendLocation { Bottom };

/// A pen width of 10 draws a line one pixel wide (30 gives 3 pixels).
inline constexpr int kPenUnitsPerPixel = 10;

/// One series of the chart: its legend text (UTF-8) and pen width.
struct ChartSeries {
    std::string legend;
    int penWidth = 1;
};

struct ChartSettings {
    ChartType type = ChartType::Bar;
    LegendLocation legendLocation = LegendLocation::Bottom;
    /// Automatic category spacing, or a label and a tick on every n-th row only.
    bool categoryScaleAuto = true;
    int categoriesPerLabel = 1;
    int categoriesPerTick = 1;
    /// Series 1, 2, …; series beyond the list have no legend and pen width 1.
    std::vector<ChartSeries> series;
    /// The decimal separator of the value axis' texts.
    char decimalSeparator = '.';
};

/// The plotted values of `rows` × `columns` cells, row by row (not a number for a gap), and a
/// label (UTF-8) per row.
struct ChartValues {
    int rows = 0;
    int columns = 1;
    std::vector<double> cells;
    std::vector<std::string> rowLabels;
};

/// How texts measure: the height of a line and the width of a UTF-8 text, in pixels.
struct ChartTextMeasure {
    int lineHeight = 0;
    std::function<double(std::string_view)> width;
};

/// A rectangle of whole pixels; `right` and `bottom` are its last column and row.
struct ChartRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const { return left + width - 1; }
    int bottom() const { return top + height - 1; }
    bool operator==(const ChartRect&) const = default;
};

struct ChartPoint {
    double x = 0;
    double y = 0;
};

struct ChartSegment {
    ChartPoint from;
    ChartPoint to;
};

/// A text and the top left corner it is drawn at.
struct ChartText {
    ChartPoint topLeft;
    std::string text;
};

/// What one series draws.
struct ChartSeriesLayout {
    /// One bar per row with a value other than the baseline (bar charts only).
    std::vector<ChartRect> bars;
    /// The rectangles filled in the series' colour: the bars merged where they share pixels,
    /// or a line with several segments to a pixel as filled pixel columns.
    std::vector<ChartRect> filled;
    /// The segments of a line drawn smoothed (none where it is filled as pixel columns).
    std::vector<ChartSegment> segments;
    /// Values between two gaps on a smoothed line.
    std::vector<ChartPoint> dots;
};

struct ChartLegendItem {
    ChartRect swatch;
    ChartText text;
};

struct ChartLayout {
    ChartRect plot;
    ValueScale scale;
    std::vector<ChartSegment> gridLines;
    std::vector<ChartText> valueLabels;
    std::vector<int> labelledRows;
    std::vector<int> tickRows;
    std::vector<ChartSegment> ticks;
    /// Category labels turned a quarter to the left; their positions are then in the turned
    /// frame (x runs upwards, y to the right).
    bool verticalLabels = false;
    std::vector<ChartText> categoryLabels;
    /// One per column of the values.
    std::vector<ChartSeriesLayout> series;
    /// Along the bottom edge, centred; empty when no series has a legend text.
    std::vector<ChartLegendItem> legend;
};

/// Lays the chart out in `width` × `height` pixels.
ChartLayout LayOutChart(int width, int height, const ChartSettings& settings,
                        const ChartValues& values, const ChartTextMeasure& measure);

}  // namespace zephyra
