// Draws a history chart with QPainter from its layout: grid, ticks and labels, each channel's
// thinned line with its point marks, the legend, the title and the note, and the hovered
// beacon's marks; and the chart as a PNG picture.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QSize>
#include <string>
#include <vector>

#include "sources/history.h"
#include "window/history_chart_layout.h"

namespace zephyra {

/// The colour of `channel` (a ChannelTable index), the same whatever else is ticked.
QColor ChannelColour(int channel);

/// How texts of `metrics` measure.
HistoryTextMeasure MeasureOf(const QFontMetrics& metrics);

/// The font of a chart's title: `font` in bold and a fifth larger.
QFont HistoryTitleFont(const QFont& font);

/// Draws the chart whole (background included) into a paint device of `layout`'s size.
void PaintHistoryChart(QPainter& painter, const HistoryChartLayout& layout,
                       const std::vector<HistorySeriesLine>& lines);

/// Lays out `view` of `data` at `size` with the painter's font (the title in HistoryTitleFont)
/// and draws it whole.
void PaintHistoryChart(QPainter& painter, QSize size, const HistoryData& data,
                       const HistoryView& view);

/// Draws the marks of a hovered beacon over the chart.
void PaintHistoryHover(QPainter& painter, const HistoryChartLayout& layout,
                       const HistoryHoverMarks& marks);

/// The chart of `view` as PNG bytes at `size`; false with `reason` when it cannot be made.
bool HistoryChartPng(const HistoryData& data, const HistoryView& view, QSize size, std::string& png,
                     std::string& reason);

}  // namespace zephyra
