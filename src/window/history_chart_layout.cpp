// Laying out the history chart: the plot and its value axes, the time ticks with their dates,
// the value labels, the legend with the title and the note, and each channel's line thinned to
// the pixel columns.
#include "window/history_chart_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/channel_table.h"

namespace zephyra {

namespace {

// Layout measures, in pixels.
constexpr int kLeftMargin = 70;
constexpr int kRightMargin = 20;
// Used instead of kRightMargin when a second unit puts value labels on the right.
constexpr int kRightAxisMargin = 70;
constexpr int kTopMargin = 34;
constexpr int kBottomMargin = 44;
// The wanted pixel spacing between time ticks, passed to ChooseTickStep.
constexpr int kTickSpacing = 90;
constexpr int kLabelGap = 6;  // between the plot and its labels
constexpr int kLegendTop = 8;
constexpr int kSwatchWidth = 16;
constexpr int kSwatchHeight = 3;
constexpr int kSwatchGap = 4;  // between a swatch and its caption
constexpr int kLegendItemGap = 16;
constexpr int kTitleGap = 4;   // between the title's line and the legend's
constexpr int kCornerGap = 4;  // between the chart's edge and the zone or the note

/// Indices [begin, end) of the points from the last before `from` to the first after `to`.
IndexRange visibleRange(const HistoryData& data, const HistoryView& view) {
    // Times {10,20,30,40} with a view from 15 to 35 give lower_bound 1 and upper_bound 3, widened
    // to [0,4). The line then runs from 10 to 40 and leaves the plot at its edges instead of
    // stopping short of them.
    const auto& t = data.times;
    auto begin =
        static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), view.from) - t.begin());
    auto end = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), view.to) - t.begin());
    begin = begin > 0 ? begin - 1 : 0;
    end = std::min(end + 1, t.size());
    return {begin, end};
}

/// Indices [begin, end) of the points from `from` to `to`.
IndexRange insideRange(const HistoryData& data, const HistoryView& view) {
    // For the same times and view this gives [1,3), which is 20 and 30 only. An empty span gives
    // an empty range, because the upper_bound search starts at begin.
    const auto& t = data.times;
    const auto begin = std::lower_bound(t.begin(), t.end(), view.from);
    const auto end = std::upper_bound(begin, t.end(), view.to);
    return {static_cast<std::size_t>(begin - t.begin()), static_cast<std::size_t>(end - t.begin())};
}

std::string captionWithUnit(int channel) {
    // `channel` must be a valid index into ChannelTable. A caption C with unit U gives "C (U)"; a
    // channel with no unit gives just C.
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    std::string text(info.caption);
    if (!info.unit.empty()) {
        text += " (";
        text += info.unit;
        text += ')';
    }
    return text;
}

/// Each axis fits the values of its channels inside the visible span.
void fitAxes(HistoryChartLayout& layout, const HistoryData& data, const HistoryView& view) {
    const IndexRange inside = insideRange(data, view);
    std::vector<double> lowest(layout.units.size(), 0);
    std::vector<double> highest(layout.units.size(), 0);
    std::vector<bool> seen(layout.units.size(), false);
    for (const int channel : view.channels) {
        const auto& values = data.values[static_cast<std::size_t>(channel)];
        // A channel whose values do not match the times in length is skipped, and no channel
        // counts when no point lies inside the span.
        if (values.size() != data.times.size() || inside.begin >= inside.end) {
            continue;
        }
        const std::size_t axis = layout.axisOf(channel);
        // The pyramid gives the indices of the lowest and highest values in [begin, end), so a
        // large span is not scanned point by point.
        const ExtremaPyramid::Extremes e =
            data.extremes[static_cast<std::size_t>(channel)].extremes(values, inside.begin,
                                                                      inside.end);
        // The first channel on an axis sets its bounds; later channels on that axis can only widen
        // them.
        if (!seen[axis]) {
            lowest[axis] = values[e.lowest];
            highest[axis] = values[e.highest];
            seen[axis] = true;
        } else {
            lowest[axis] = std::min(lowest[axis], values[e.lowest]);
            highest[axis] = std::max(highest[axis], values[e.highest]);
        }
    }
    // An axis with no visible values gets the axis chosen for 0 to 1, so rowOf never divides by a
    // zero span.
    for (std::size_t a = 0; a < layout.units.size(); ++a) {
        layout.axes.push_back(seen[a] ? ChooseValueAxis(lowest[a], highest[a])
                                      : ChooseValueAxis(0, 1));
    }
}

/// Time ticks and their labels below the plot; below ticks of a day or less, the date where it
/// changes.
void placeTimeTicks(HistoryChartLayout& layout, const HistoryView& view,
                    const HistoryTextMeasure& measure) {
    const ChartRect& plot = layout.plot;
    const bool withDate = TickLabelNeedsDate(layout.tickStep);
    // Starts below every real day, so the first tick carries a date whenever dates are shown.
    std::int64_t lastDay = std::numeric_limits<std::int64_t>::min();
    const int labelRow = plot.bottom() + kLabelGap + measure.ascent;
    for (const std::int64_t tick : TickTimes(view.from, view.to, layout.tickStep)) {
        HistoryTimeTick placed;
        placed.column = static_cast<int>(std::lround(layout.columnOf(tick, view)));
        // Centred on the tick, but never beyond the chart's edges.
        const auto centred = [&](std::string text, int baseline) {
            const int width = measure.width(text);
            const int x =
                std::clamp(placed.column - width / 2, 0, std::max(layout.width - width, 0));
            return HistoryLabel{x, baseline, std::move(text)};
        };
        placed.label = centred(RegionalTickLabel(view.formats, tick, layout.tickStep), labelRow);
        // Floor division by days: a tick at -1 ms gives (-1 - 86399999) / 86400000 = -1, the day
        // before the epoch. Plain division would give 0.
        const std::int64_t day =
            (tick - (tick < 0 ? kMillisecondsPerDay - 1 : 0)) / kMillisecondsPerDay;
        if (withDate && day != lastDay) {
            placed.date =
                centred(RegionalDateText(view.formats, tick), labelRow + measure.lineHeight);
        }
        lastDay = day;
        layout.timeTicks.push_back(std::move(placed));
    }
}

/// Value labels on both sides, the unit above each axis.
void placeValueLabels(HistoryChartLayout& layout, const HistoryView& view,
                      const HistoryTextMeasure& measure) {
    const ChartRect& plot = layout.plot;
    // At most two axes get labels: axis 0 on the left and axis 1 on the right.
    for (std::size_t a = 0; a < layout.axes.size() && a < 2; ++a) {
        const auto beside = [&](std::string text, int baseline) {
            const int width = measure.width(text);
            const int x = a == 0 ? plot.left - kLabelGap - width : plot.right() + kLabelGap;
            return HistoryLabel{x, baseline, std::move(text)};
        };
        HistoryAxisLabels labels;
        const ValueAxis& axis = layout.axes[a];
        // Rounding absorbs floating error. An axis from 0 to 10 with step 2.5 gives 4 steps, so
        // labels at 0, 2.5, 5, 7.5 and 10.
        const int steps = static_cast<int>(std::lround((axis.high - axis.low) / axis.step));
        for (int k = 0; k <= steps; ++k) {
            const double value = axis.low + k * axis.step;
            const int row = static_cast<int>(std::lround(layout.rowOf(value, a)));
            // A baseline half an ascent below the row centres the label's digits on the tick.
            labels.ticks.push_back({row, beside(AxisValueText(view.formats, value, axis.step),
                                                row + measure.ascent / 2)});
        }
        if (!layout.units[a].empty()) {
            labels.unit = beside(std::string(layout.units[a]), plot.top - kLabelGap);
        }
        layout.axisLabels.push_back(std::move(labels));
    }
}

/// The legend from the plot's left edge on the line whose top is `top`, then the note at the
/// right end of that line, never over the legend.
void placeLegend(HistoryChartLayout& layout, const HistoryView& view,
                 const HistoryTextMeasure& measure, int top) {
    int x = layout.plot.left;
    for (const int channel : view.channels) {
        HistoryLegendItem item;
        item.channel = channel;
        // The swatch is a thin bar centred near the middle of the caption's ascent.
        item.swatch = {x, top + measure.ascent / 2 - 1, kSwatchWidth, kSwatchHeight};
        x += kSwatchWidth + kSwatchGap;
        item.caption = {x, top + measure.ascent, captionWithUnit(channel)};
        x += measure.width(item.caption.text) + kLegendItemGap;
        layout.legend.push_back(std::move(item));
    }
    if (!view.note.empty()) {
        const int width = measure.width(view.note);
        // Right-aligned at kCornerGap from the edge, but never left of where the legend ends. A
        // long legend pushes the note to the right instead of overlapping it.
        layout.note = HistoryLabel{std::max(layout.width - kCornerGap - width, x),
                                   top + measure.ascent, view.note};
    }
}

}  // namespace

std::size_t HistoryChartLayout::axisOf(int channel) const {
    const std::string_view unit = ChannelTable[static_cast<std::size_t>(channel)].unit;
    const auto found = std::find(units.begin(), units.end(), unit);
    // A unit not among `units` falls back to axis 0.
    return found == units.end() ? 0 : static_cast<std::size_t>(found - units.begin());
}

double HistoryChartLayout::rowOf(double value, std::size_t axis) const {
    const ValueAxis& a = axes[axis];
    // With plot top 34, height 200 and an axis from 0 to 10, the value 7.5 gives 34 + 2.5 / 10 ×
    // 200 = 84. Values beyond the axis land outside the plot.
    return plot.top + (a.high - value) / (a.high - a.low) * plot.height;
}

double HistoryChartLayout::valueAt(double row, std::size_t axis) const {
    const ValueAxis& a = axes[axis];
    // The inverse of rowOf: row 84 gives back 7.5 for the same axis and plot.
    return a.high - (row - plot.top) / plot.height * (a.high - a.low);
}

double HistoryChartLayout::columnOf(std::int64_t time, const HistoryView& view) const {
    // The span is taken as at least 1 ms, so a view with `to` equal to `from` does not divide by
    // zero.
    return plot.left + static_cast<double>(time - view.from) * plot.width /
                           static_cast<double>(std::max<std::int64_t>(view.to - view.from, 1));
}

std::int64_t HistoryChartLayout::timeAt(double column, const HistoryView& view) const {
    // The inverse of columnOf. plot.width is at least 1 in any layout made by LayOutHistoryChart.
    return view.from +
           static_cast<std::int64_t>(std::llround((column - plot.left) / plot.width *
                                                  static_cast<double>(view.to - view.from)));
}

std::int64_t TimeMargin(std::int64_t span) {
    // 2 % of the span, and at least one second: a one-hour span gives 72 000 ms on each side.
    return std::max(span / 50, kMillisecondsPerSecond);
}

void ShowWholeRange(const HistoryData& data, HistoryView& view, const Clock& clock) {
    // With no beacons the view shows the last hour up to the clock's current time.
    if (data.times.empty()) {
        const std::int64_t now = UtcMilliseconds(clock);
        view.from = now - kMillisecondsPerHour;
        view.to = now;
        return;
    }
    view.from = data.times.front();
    view.to = data.times.back();
    // A single beacon, or times less than a second apart, get a minute on each side instead of a
    // margin too small to see.
    if (view.to - view.from < kMillisecondsPerSecond) {
        view.from -= kMillisecondsPerMinute;
        view.to += kMillisecondsPerMinute;
        return;
    }
    const std::int64_t margin = TimeMargin(view.to - view.from);
    view.from -= margin;
    view.to += margin;
}

HistoryChartLayout LayOutHistoryChart(int width, int height, const HistoryData& data,
                                      const HistoryView& view, const HistoryTextMeasure& measure,
                                      const HistoryTextMeasure* titleMeasure) {
    HistoryChartLayout layout;
    layout.width = width;
    layout.height = height;
    // With no channels, one unnamed unit still gives the chart one axis and one set of labels.
    layout.units = UnitsOf(view.channels);
    if (layout.units.empty()) {
        layout.units.push_back("");
    }
    // A title takes a line of its own above the legend, and everything below moves down.
    int below = 0;
    if (!view.title.empty()) {
        // The title uses its own measure when one is given, and the body measure otherwise.
        const HistoryTextMeasure& font = titleMeasure != nullptr ? *titleMeasure : measure;
        const int titleWidth = font.width(view.title);
        layout.title = HistoryLabel{std::max((width - titleWidth) / 2, 0), kLegendTop + font.ascent,
                                    view.title};
        below = font.lineHeight + kTitleGap;
    }
    // A second unit needs room for value labels to the right of the plot.
    const int right = layout.units.size() > 1 ? kRightAxisMargin : kRightMargin;
    // Both plot sizes are kept at least 1, so columnOf, rowOf and the tick choice never divide by
    // zero on a tiny chart.
    layout.plot = {kLeftMargin, kTopMargin + below, std::max(width - kLeftMargin - right, 1),
                   std::max(height - kTopMargin - below - kBottomMargin, 1)};
    layout.tickStep = ChooseTickStep(view.to - view.from, layout.plot.width, kTickSpacing);
    // The axes must exist before the value labels are placed, since rowOf reads them.
    fitAxes(layout, data, view);
    placeTimeTicks(layout, view, measure);
    placeValueLabels(layout, view, measure);
    // The time zone label sits at the left corner on the legend's line, moved down by the title
    // when there is one.
    layout.zone = {kCornerGap, kLegendTop + below + measure.ascent, "UTC"};
    placeLegend(layout, view, measure, kLegendTop + below);
    const IndexRange inside = insideRange(data, view);
    // Points are marked only when the points inside the span fit kMarkedPointSpacing pixels apart
    // across the plot width.
    layout.markPoints = inside.end - inside.begin <=
                        static_cast<std::size_t>(layout.plot.width / kMarkedPointSpacing);
    layout.noBeacons = data.times.empty();
    return layout;
}

std::vector<HistorySeriesLine> TraceHistoryLines(const HistoryData& data, const HistoryView& view,
                                                 const HistoryChartLayout& layout) {
    std::vector<HistorySeriesLine> lines;
    const IndexRange visible = visibleRange(data, view);
    const std::span<const std::int64_t> times(data.times);
    // SplitAtGaps works on the visible slice of the times, so the ranges it returns are relative
    // to visible.begin and are shifted back below.
    const std::vector<IndexRange> pieces =
        SplitAtGaps(times.subspan(visible.begin, visible.end - visible.begin), view.gap);
    // One index buffer is reused for every piece and channel instead of being allocated each time.
    std::vector<std::size_t> kept;
    for (const int channel : view.channels) {
        const auto& values = data.values[static_cast<std::size_t>(channel)];
        if (values.size() != data.times.size()) {
            continue;
        }
        const std::size_t axis = layout.axisOf(channel);
        HistorySeriesLine line;
        line.channel = channel;
        for (IndexRange range : pieces) {
            range.begin += visible.begin;
            range.end += visible.begin;
            kept.clear();
            // DecimateToColumns fills `kept` with the indices of this piece worth drawing for the
            // plot's pixel width.
            DecimateToColumns(times, values, data.extremes[static_cast<std::size_t>(channel)],
                              range, view.from, view.to, layout.plot.width, kept);
            if (kept.empty()) {
                continue;
            }
            std::vector<ChartPoint>& points = line.pieces.emplace_back();
            points.reserve(kept.size());
            for (const std::size_t i : kept) {
                points.push_back({layout.columnOf(times[i], view), layout.rowOf(values[i], axis)});
            }
        }
        // Each channel with matching values gets a line, even one with no pieces in view.
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<HistoryHoverMarks> LayOutHover(const HistoryData& data, const HistoryView& view,
                                             const HistoryChartLayout& layout, std::size_t index) {
    // An index past the data gives no hover marks.
    if (index >= data.size()) {
        return std::nullopt;
    }
    HistoryHoverMarks marks;
    marks.column = layout.columnOf(data.times[index], view);
    for (const int channel : view.channels) {
        const auto& values = data.values[static_cast<std::size_t>(channel)];
        if (values.size() != data.size()) {
            continue;
        }
        // Each channel's ring is placed on its own axis, at the shared column of the hovered
        // beacon.
        marks.rings.push_back(
            {channel, {marks.column, layout.rowOf(values[index], layout.axisOf(channel))}});
    }
    return marks;
}

}  // namespace zephyra
