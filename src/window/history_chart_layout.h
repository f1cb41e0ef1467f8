// The geometry of the history chart as plain data: where the plot, the time and value ticks
// with their labels, the legend, the title and the note, the channels' thinned lines with their
// point marks and the hovered beacon's marks stand for a given size, view, beacons and text
// measure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/history_plot.h"
#include "core/regional.h"
#include "sources/history.h"
#include "window/chart_layout.h"

namespace zephyra {

/// What a history chart shows: the ticked channels (ChannelTable indices), the visible time
/// span in milliseconds since 1970 UTC, the gap that breaks a line, the regional forms of the
/// labels, and a title above the chart and a note in its top right corner (none when empty).
struct HistoryView {
    std::vector<int> channels;
    std::int64_t from = 0;
    std::int64_t to = 1;
    std::int64_t gap = kDefaultGapMilliseconds;
    RegionalFormats formats;
    std::string title;
    std::string note;
};

/// How texts measure, in whole pixels: a line's ascent and height, and the width of a UTF-8
/// text.
struct HistoryTextMeasure {
    int ascent = 0;
    int lineHeight = 0;
    std::function<int(std::string_view)> width;
};

/// A text (UTF-8) and where its baseline starts.
struct HistoryLabel {
    int x = 0;
    int baseline = 0;
    std::string text;
    friend bool operator==(const HistoryLabel&, const HistoryLabel&) = default;
};

/// A tick of the time axis: a grid line down the plot at `column`, a short mark below it and
/// its label; below ticks of a day or less, the date where the day changes.
struct HistoryTimeTick {
    int column = 0;
    HistoryLabel label;
    std::optional<HistoryLabel> date;
};

/// A tick of a value axis at pixel row `row`, with its label beside the plot.
struct HistoryValueTick {
    int row = 0;
    HistoryLabel label;
};

/// The labels of one value axis and its unit above it (none for a channel without a unit).
struct HistoryAxisLabels {
    std::vector<HistoryValueTick> ticks;
    std::optional<HistoryLabel> unit;
};

/// A legend entry: the colour swatch of `channel` and its caption with the unit.
struct HistoryLegendItem {
    int channel = 0;
    ChartRect swatch;
    HistoryLabel caption;
};

/// Where a chart of a given size puts things: the data area, the value axis of each unit (the
/// first unit on the left, a second on the right), the ticks with their labels and the legend.
struct HistoryChartLayout {
    int width = 0;
    int height = 0;
    ChartRect plot;
    std::vector<std::string_view> units;
    std::vector<ValueAxis> axes;  ///< one per unit
    TickStep tickStep;
    std::vector<HistoryTimeTick> timeTicks;
    /// The left axis (whose ticks also draw the grid across the plot), then the right one.
    std::vector<HistoryAxisLabels> axisLabels;
    /// The time zone of the time axis, in the top left corner, clear of every label.
    HistoryLabel zone;
    /// Along the top edge, one per ticked channel.
    std::vector<HistoryLegendItem> legend;
    /// The view's title, centred above the legend (in the title's font), and its note, at the
    /// right end of the legend's line; none when the view has none.
    std::optional<HistoryLabel> title;
    std::optional<HistoryLabel> note;
    /// So few beacons are visible that each point of a line gets a mark of its own.
    bool markPoints = false;
    /// The history holds no beacon: the plot says so.
    bool noBeacons = false;

    /// The axis (0 left, 1 right) of `channel`.
    std::size_t axisOf(int channel) const;
    /// The pixel row of `value` on axis `axis`, and back.
    double rowOf(double value, std::size_t axis) const;
    double valueAt(double row, std::size_t axis) const;
    /// The pixel column of `time`, and back.
    double columnOf(std::int64_t time, const HistoryView& view) const;
    std::int64_t timeAt(double column, const HistoryView& view) const;
};

/// The room left at each end of a span of `span` milliseconds drawn from its first beacon to
/// its last, so that neither sits on the frame: 2 % of it, at least a second.
std::int64_t TimeMargin(std::int64_t span);

/// The span from the first to the last beacon with TimeMargin at each end (a minute either side
/// of beacons less than a second apart, the last hour before `clock`'s now when there are
/// none).
void ShowWholeRange(const HistoryData& data, HistoryView& view, const Clock& clock);

/// Points of a line stand at least this many pixels apart on average, or each gets a mark.
inline constexpr int kMarkedPointSpacing = 8;

/// The layout of a chart of `width` × `height` pixels showing `view` of `data`: value axes fit
/// the visible values; the points are marked when at most one beacon is visible per
/// kMarkedPointSpacing columns of the plot. `titleMeasure` measures the title's font (null:
/// `measure`).
HistoryChartLayout LayOutHistoryChart(int width, int height, const HistoryData& data,
                                      const HistoryView& view, const HistoryTextMeasure& measure,
                                      const HistoryTextMeasure* titleMeasure = nullptr);

/// The line of a ticked channel: its pieces between gaps, thinned to the pixel columns, from
/// the last point before the view to the first after it. A piece of one point is drawn as a
/// dot.
struct HistorySeriesLine {
    int channel = 0;
    std::vector<std::vector<ChartPoint>> pieces;
};

/// The lines of the ticked channels that `data` keeps, in the order they were ticked.
std::vector<HistorySeriesLine> TraceHistoryLines(const HistoryData& data, const HistoryView& view,
                                                 const HistoryChartLayout& layout);

/// The marks of a hovered beacon: a hairline at `column` and a ring on the value of each
/// ticked channel the history keeps.
struct HistoryHoverMarks {
    struct Ring {
        int channel = 0;
        ChartPoint centre;
    };
    double column = 0;
    std::vector<Ring> rings;
};

/// The marks of beacon `index`; none when the history holds no such beacon.
std::optional<HistoryHoverMarks> LayOutHover(const HistoryData& data, const HistoryView& view,
                                             const HistoryChartLayout& layout, std::size_t index);

}  // namespace zephyra
