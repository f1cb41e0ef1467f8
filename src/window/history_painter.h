// Draws a history chart with QPainter: channels against reception time, thinned to the pixel
// columns, with date and time ticks, a grid, a legend and one value axis per unit.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

#include "core/history_plot.h"
#include "sources/history.h"

namespace zephyra {

/// What a history chart shows: the ticked channels (ChannelTable indices), the visible time
/// span in milliseconds since 1970 UTC, the gap that breaks a line, and the regional forms of
/// the labels.
struct HistoryView {
    std::vector<int> channels;
    std::int64_t from = 0;
    std::int64_t to = 1;
    std::int64_t gap = kDefaultGapMilliseconds;
    RegionalFormats formats;
};

/// Where a chart of a given size puts things: the data area and the value axis of each unit
/// (the first unit on the left, a second on the right).
struct HistoryChartLayout {
    QRect plot;
    std::vector<std::string_view> units;
    std::vector<ValueAxis> axes;  ///< one per unit
    TickStep tickStep;

    /// The axis (0 left, 1 right) of `channel`.
    std::size_t axisOf(int channel) const;
    /// The pixel row of `value` on axis `axis`, and back.
    double rowOf(double value, std::size_t axis) const;
    double valueAt(double row, std::size_t axis) const;
    /// The pixel column of `time`, and back.
    double columnOf(std::int64_t time, const HistoryView& view) const;
    std::int64_t timeAt(double column, const HistoryView& view) const;
};

/// The colour of the `index`-th ticked channel: steel blue, forest green, then others.
QColor SeriesColour(std::size_t index);

/// The span from the first to the last beacon (a minute either side of a single one, the last
/// hour before now when there are none).
void ShowWholeRange(const HistoryData& data, HistoryView& view);

/// The layout of a chart of `size` showing `view` of `data`: value axes fit the visible values.
HistoryChartLayout LayOutHistoryChart(QSize size, const HistoryData& data, const HistoryView& view);

/// Draws the chart whole (background included) into a paint device of `layout`'s size.
void PaintHistoryChart(QPainter& painter, QSize size, const HistoryData& data,
                       const HistoryView& view, const HistoryChartLayout& layout);

/// The chart of `view` as PNG bytes at `size`; false with `reason` when it cannot be made.
bool HistoryChartPng(const HistoryData& data, const HistoryView& view, QSize size, std::string& png,
                     std::string& reason);

}  // namespace zephyra
