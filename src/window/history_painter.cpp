// Draws a history chart: grid and axes first, then each channel's thinned line, then the legend.
#include "window/history_painter.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>

#include "core/channel_table.h"

namespace zephyra {

namespace {

constexpr int kLeftMargin = 70;
constexpr int kRightMargin = 20;
constexpr int kRightAxisMargin = 70;
constexpr int kTopMargin = 34;
constexpr int kBottomMargin = 44;
constexpr int kTickSpacing = 90;
constexpr qsizetype kPieceLength = 32;

const QColor kGrid(225, 225, 225);
const QColor kAxis(60, 60, 60);

/// Indices [begin, end) of the points from the last before `from` to the first after `to`.
IndexRange visibleRange(const HistoryData& data, const HistoryView& view) {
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
    const auto& t = data.times;
    const auto begin = std::lower_bound(t.begin(), t.end(), view.from);
    const auto end = std::upper_bound(begin, t.end(), view.to);
    return {static_cast<std::size_t>(begin - t.begin()), static_cast<std::size_t>(end - t.begin())};
}

QString captionWithUnit(int channel) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    QString text =
        QString::fromUtf8(info.caption.data(), static_cast<qsizetype>(info.caption.size()));
    if (!info.unit.empty()) {
        text += QStringLiteral(" (") +
                QString::fromUtf8(info.unit.data(), static_cast<qsizetype>(info.unit.size())) +
                QStringLiteral(")");
    }
    return text;
}

/// `line` on its row and one pixel above.
void drawTwice(QPainter& painter, const QPolygonF& line) {
    painter.drawPolyline(line);
    painter.translate(0, -1);
    painter.drawPolyline(line);
    painter.translate(0, 1);
}

}  // namespace

std::size_t HistoryChartLayout::axisOf(int channel) const {
    const std::string_view unit = ChannelTable[static_cast<std::size_t>(channel)].unit;
    const auto found = std::find(units.begin(), units.end(), unit);
    return found == units.end() ? 0 : static_cast<std::size_t>(found - units.begin());
}

double HistoryChartLayout::rowOf(double value, std::size_t axis) const {
    const ValueAxis& a = axes[axis];
    return plot.top() + (a.high - value) / (a.high - a.low) * plot.height();
}

double HistoryChartLayout::valueAt(double row, std::size_t axis) const {
    const ValueAxis& a = axes[axis];
    return a.high - (row - plot.top()) / plot.height() * (a.high - a.low);
}

double HistoryChartLayout::columnOf(std::int64_t time, const HistoryView& view) const {
    return plot.left() + static_cast<double>(time - view.from) * plot.width() /
                             static_cast<double>(std::max<std::int64_t>(view.to - view.from, 1));
}

std::int64_t HistoryChartLayout::timeAt(double column, const HistoryView& view) const {
    return view.from +
           static_cast<std::int64_t>(std::llround((column - plot.left()) / plot.width() *
                                                  static_cast<double>(view.to - view.from)));
}

QColor SeriesColour(std::size_t index) {
    static const std::array<QColor, 9> kColours{
        QColor(70, 130, 180), QColor(34, 139, 34),   QColor(205, 92, 0),
        QColor(148, 0, 211),  QColor(220, 20, 60),   QColor(0, 139, 139),
        QColor(139, 69, 19),  QColor(112, 128, 144), QColor(184, 134, 11)};
    return kColours[index % kColours.size()];
}

void ShowWholeRange(const HistoryData& data, HistoryView& view) {
    if (data.times.empty()) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        view.from = now - kMillisecondsPerHour;
        view.to = now;
        return;
    }
    view.from = data.times.front();
    view.to = data.times.back();
    if (view.to - view.from < kMillisecondsPerSecond) {
        view.from -= kMillisecondsPerMinute;
        view.to += kMillisecondsPerMinute;
    }
}

HistoryChartLayout LayOutHistoryChart(QSize size, const HistoryData& data,
                                      const HistoryView& view) {
    HistoryChartLayout layout;
    layout.units = UnitsOf(view.channels);
    if (layout.units.empty()) {
        layout.units.push_back("");
    }
    const int right = layout.units.size() > 1 ? kRightAxisMargin : kRightMargin;
    layout.plot = QRect(kLeftMargin, kTopMargin, std::max(size.width() - kLeftMargin - right, 1),
                        std::max(size.height() - kTopMargin - kBottomMargin, 1));
    layout.tickStep = ChooseTickStep(view.to - view.from, layout.plot.width(), kTickSpacing);

    // Each axis fits the values of its channels inside the visible span.
    const IndexRange inside = insideRange(data, view);
    std::vector<double> lowest(layout.units.size(), 0);
    std::vector<double> highest(layout.units.size(), 0);
    std::vector<bool> seen(layout.units.size(), false);
    for (const int channel : view.channels) {
        const auto& values = data.values[static_cast<std::size_t>(channel)];
        if (values.size() != data.times.size() || inside.begin >= inside.end) {
            continue;
        }
        const std::size_t axis = layout.axisOf(channel);
        const ExtremaPyramid::Extremes e =
            data.extremes[static_cast<std::size_t>(channel)].extremes(values, inside.begin,
                                                                      inside.end);
        if (!seen[axis]) {
            lowest[axis] = values[e.lowest];
            highest[axis] = values[e.highest];
            seen[axis] = true;
        } else {
            lowest[axis] = std::min(lowest[axis], values[e.lowest]);
            highest[axis] = std::max(highest[axis], values[e.highest]);
        }
    }
    for (std::size_t a = 0; a < layout.units.size(); ++a) {
        layout.axes.push_back(seen[a] ? ChooseValueAxis(lowest[a], highest[a])
                                      : ChooseValueAxis(0, 1));
    }
    return layout;
}

void PaintHistoryChart(QPainter& painter, QSize size, const HistoryData& data,
                       const HistoryView& view, const HistoryChartLayout& layout) {
    const QRect plot = layout.plot;
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const QFontMetrics metrics = painter.fontMetrics();

    // Time grid and labels; below ticks of a day or less, the date where it changes.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const bool withDate = TickLabelNeedsDate(layout.tickStep);
    std::int64_t lastDay = std::numeric_limits<std::int64_t>::min();
    const int labelRow = plot.bottom() + 6 + metrics.ascent();
    for (const std::int64_t tick : TickTimes(view.from, view.to, layout.tickStep)) {
        const int x = static_cast<int>(std::lround(layout.columnOf(tick, view)));
        painter.setPen(kGrid);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(kAxis);
        painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 4);
        const QString label =
            QString::fromStdString(RegionalTickLabel(view.formats, tick, layout.tickStep));
        const auto centred = [&](const QString& text) {
            const int width = metrics.horizontalAdvance(text);
            return std::clamp(x - width / 2, 0, std::max(size.width() - width, 0));
        };
        painter.drawText(centred(label), labelRow, label);
        const std::int64_t day =
            (tick - (tick < 0 ? kMillisecondsPerDay - 1 : 0)) / kMillisecondsPerDay;
        if (withDate && day != lastDay) {
            const QString date = QString::fromStdString(RegionalDateText(view.formats, tick));
            painter.drawText(centred(date), labelRow + metrics.height(), date);
        }
        lastDay = day;
    }
    // Value grid (left axis) and labels on both sides.
    for (std::size_t a = 0; a < layout.axes.size() && a < 2; ++a) {
        const ValueAxis& axis = layout.axes[a];
        const int steps = static_cast<int>(std::lround((axis.high - axis.low) / axis.step));
        for (int k = 0; k <= steps; ++k) {
            const double value = axis.low + k * axis.step;
            const int y = static_cast<int>(std::lround(layout.rowOf(value, a)));
            if (a == 0) {
                painter.setPen(kGrid);
                painter.drawLine(plot.left(), y, plot.right(), y);
            }
            painter.setPen(kAxis);
            const QString label =
                QString::fromStdString(AxisValueText(view.formats, value, axis.step));
            const int width = metrics.horizontalAdvance(label);
            const int x = a == 0 ? plot.left() - 6 - width : plot.right() + 6;
            painter.drawText(x, y + metrics.ascent() / 2, label);
        }
        const std::string_view unit = layout.units[a];
        if (!unit.empty()) {
            const QString text =
                QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
            const int width = metrics.horizontalAdvance(text);
            painter.drawText(a == 0 ? plot.left() - 6 - width : plot.right() + 6, plot.top() - 6,
                             text);
        }
    }
    painter.setPen(kAxis);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    // The time zone of the time axis, in the top left corner, clear of every label.
    painter.drawText(4, 8 + metrics.ascent(), QStringLiteral("UTC"));

    // The lines, clipped to the data area.
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const IndexRange visible = visibleRange(data, view);
    const std::span<const std::int64_t> times(data.times);
    const std::vector<IndexRange> pieces =
        SplitAtGaps(times.subspan(visible.begin, visible.end - visible.begin), view.gap);
    std::vector<std::size_t> kept;
    QPolygonF line;
    for (std::size_t s = 0; s < view.channels.size(); ++s) {
        const int channel = view.channels[s];
        const auto& values = data.values[static_cast<std::size_t>(channel)];
        if (values.size() != data.times.size()) {
            continue;
        }
        const std::size_t axis = layout.axisOf(channel);
        // Lines one pixel wide take the rasteriser's fast path; drawn twice, a pixel apart,
        // they read as two pixels wide.
        QPen pen(SeriesColour(s), 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(SeriesColour(s));
        for (IndexRange range : pieces) {
            range.begin += visible.begin;
            range.end += visible.begin;
            kept.clear();
            DecimateToColumns(times, values, data.extremes[static_cast<std::size_t>(channel)],
                              range, view.from, view.to, plot.width(), kept);
            if (kept.size() == 1) {
                const QPointF point(layout.columnOf(times[kept[0]], view),
                                    layout.rowOf(values[kept[0]], axis));
                painter.drawEllipse(point, 1.5, 1.5);
                continue;
            }
            // Short pieces: the rasteriser's cost grows faster than the length of a line that
            // turns back on itself as often as a thinned one does.
            line.clear();
            for (const std::size_t i : kept) {
                line.append(
                    QPointF(layout.columnOf(times[i], view), layout.rowOf(values[i], axis)));
                if (line.size() == kPieceLength) {
                    drawTwice(painter, line);
                    const QPointF last = line.back();
                    line.clear();
                    line.append(last);
                }
            }
            if (line.size() > 1) {
                drawTwice(painter, line);
            }
        }
    }
    painter.restore();

    // Legend along the top edge.
    painter.setRenderHint(QPainter::Antialiasing, false);
    int x = plot.left();
    const int y = 8;
    for (std::size_t s = 0; s < view.channels.size(); ++s) {
        painter.fillRect(QRect(x, y + metrics.ascent() / 2 - 1, 16, 3), SeriesColour(s));
        x += 20;
        painter.setPen(kAxis);
        const QString caption = captionWithUnit(view.channels[s]);
        painter.drawText(x, y + metrics.ascent(), caption);
        x += metrics.horizontalAdvance(caption) + 16;
    }
    if (data.times.empty()) {
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("no beacons"));
    }
}

bool HistoryChartPng(const HistoryData& data, const HistoryView& view, QSize size, std::string& png,
                     std::string& reason) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        reason = "too little memory for a picture of this size";
        return false;
    }
    {
        QPainter painter(&image);
        const HistoryChartLayout layout = LayOutHistoryChart(size, data, view);
        PaintHistoryChart(painter, size, data, view, layout);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        reason = "the picture could not be encoded as PNG";
        return false;
    }
    png.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

}  // namespace zephyra
