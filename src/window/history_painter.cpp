// Draws a history chart: grid and axes first, then each channel's thinned line and its point
// marks, then the legend, the title and the note.
#include "window/history_painter.h"

#include <QBuffer>
#include <QImage>
#include <QPolygonF>
#include <array>
#include <cmath>

#include "core/channel_table.h"

#include "window/qt_helpers.h"

namespace zephyra {

namespace {

/// Lines are drawn in pieces of this many points.
constexpr qsizetype kPieceLength = 32;
/// The square that marks a point: this many pixels a side, around the point's pixel.
constexpr int kPointMarkSize = 6;

const QColor kGrid(225, 225, 225);
const QColor kAxis(60, 60, 60);
const QColor kNote(110, 110, 110);

/// One colour per channel, in ChannelTable order.
const std::array<QColor, kChannelCount> kChannelColours{
    QColor(148, 0, 211),   // OBC Reboots: dark violet
    QColor(139, 69, 19),   // Reboot Cause: saddle brown
    QColor(70, 130, 180),  // Battery Volt: steel blue
    QColor(205, 92, 0),    // Bat Solar Curr: dark orange
    QColor(34, 139, 34),   // System Curr: forest green
    QColor(220, 20, 60),   // Battery Temp: crimson
    QColor(0, 139, 139),   // TX PA Temp: dark cyan
    QColor(184, 134, 11),  // TX Packets: dark goldenrod
    QColor(112, 128, 144)  // RX Packets: slate grey
};

void drawLabel(QPainter& painter, const HistoryLabel& label) {
    painter.drawText(label.x, label.baseline, ToQString(label.text));
}

/// `line` on its row and one pixel above.
void drawTwice(QPainter& painter, const QPolygonF& line) {
    painter.drawPolyline(line);
    painter.translate(0, -1);
    painter.drawPolyline(line);
    painter.translate(0, 1);
}

/// A square mark centred on the line, two pixels wide, that `drawTwice` draws through the
/// point: its rows are the point's row and the one above, so the square reaches as far below
/// as above them.
void drawPointMark(QPainter& painter, const ChartPoint& point, const QColor& colour) {
    const int column = static_cast<int>(std::lround(point.x));
    const int row = static_cast<int>(std::lround(point.y));
    painter.fillRect(QRect(column - kPointMarkSize / 2, row - kPointMarkSize / 2, kPointMarkSize,
                           kPointMarkSize),
                     colour);
}

void drawLines(QPainter& painter, const std::vector<HistorySeriesLine>& lines, bool markPoints) {
    QPolygonF polyline;
    for (const HistorySeriesLine& line : lines) {
        // Lines one pixel wide take the rasteriser's fast path; drawn twice, a pixel apart,
        // they read as two pixels wide.
        const QColor colour = ChannelColour(line.channel);
        QPen pen(colour, 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(colour);
        for (const std::vector<ChartPoint>& piece : line.pieces) {
            if (markPoints) {
                for (const ChartPoint& point : piece) {
                    drawPointMark(painter, point, colour);
                }
            }
            if (piece.size() == 1) {
                if (!markPoints) {
                    painter.drawEllipse(QPointF(piece[0].x, piece[0].y), 1.5, 1.5);
                }
                continue;
            }
            // Short pieces: the rasteriser's cost grows faster than the length of a line that
            // turns back on itself as often as a thinned one does.
            polyline.clear();
            for (const ChartPoint& point : piece) {
                polyline.append(QPointF(point.x, point.y));
                if (polyline.size() == kPieceLength) {
                    drawTwice(painter, polyline);
                    const QPointF last = polyline.back();
                    polyline.clear();
                    polyline.append(last);
                }
            }
            if (polyline.size() > 1) {
                drawTwice(painter, polyline);
            }
        }
    }
}

}  // namespace

QColor ChannelColour(int channel) {
    return IsChannel(channel) ? kChannelColours[static_cast<std::size_t>(channel)] : kAxis;
}

HistoryTextMeasure MeasureOf(const QFontMetrics& metrics) {
    return {metrics.ascent(), metrics.height(), [metrics](std::string_view text) {
                return metrics.horizontalAdvance(ToQString(text));
            }};
}

QFont HistoryTitleFont(const QFont& font) {
    QFont title = font;
    title.setBold(true);
    if (font.pointSizeF() > 0) {
        title.setPointSizeF(font.pointSizeF() * 1.2);
    } else {
        title.setPixelSize(font.pixelSize() * 6 / 5);
    }
    return title;
}

void PaintHistoryChart(QPainter& painter, const HistoryChartLayout& layout,
                       const std::vector<HistorySeriesLine>& lines) {
    const QRect plot = ToQRect(layout.plot);
    painter.fillRect(QRect(0, 0, layout.width, layout.height), Qt::white);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const HistoryTimeTick& tick : layout.timeTicks) {
        painter.setPen(kGrid);
        painter.drawLine(tick.column, plot.top(), tick.column, plot.bottom());
        painter.setPen(kAxis);
        painter.drawLine(tick.column, plot.bottom() + 1, tick.column, plot.bottom() + 4);
        drawLabel(painter, tick.label);
        if (tick.date) {
            drawLabel(painter, *tick.date);
        }
    }
    for (std::size_t a = 0; a < layout.axisLabels.size(); ++a) {
        const HistoryAxisLabels& axis = layout.axisLabels[a];
        for (const HistoryValueTick& tick : axis.ticks) {
            if (a == 0) {
                painter.setPen(kGrid);
                painter.drawLine(plot.left(), tick.row, plot.right(), tick.row);
            }
            painter.setPen(kAxis);
            drawLabel(painter, tick.label);
        }
        if (axis.unit) {
            painter.setPen(kAxis);
            drawLabel(painter, *axis.unit);
        }
    }
    painter.setPen(kAxis);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    drawLabel(painter, layout.zone);

    // The lines, clipped to the data area.
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawLines(painter, lines, layout.markPoints);
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const HistoryLegendItem& item : layout.legend) {
        painter.fillRect(ToQRect(item.swatch), ChannelColour(item.channel));
        painter.setPen(kAxis);
        drawLabel(painter, item.caption);
    }
    if (layout.note) {
        painter.setPen(kNote);
        drawLabel(painter, *layout.note);
    }
    if (layout.title) {
        painter.save();
        painter.setFont(HistoryTitleFont(painter.font()));
        painter.setPen(kAxis);
        drawLabel(painter, *layout.title);
        painter.restore();
    }
    if (layout.noBeacons) {
        painter.setPen(kAxis);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("no beacons"));
    }
}

void PaintHistoryChart(QPainter& painter, QSize size, const HistoryData& data,
                       const HistoryView& view) {
    const HistoryTextMeasure titleMeasure =
        MeasureOf(QFontMetrics(HistoryTitleFont(painter.font()), painter.device()));
    const HistoryChartLayout layout = LayOutHistoryChart(
        size.width(), size.height(), data, view, MeasureOf(painter.fontMetrics()), &titleMeasure);
    PaintHistoryChart(painter, layout, TraceHistoryLines(data, view, layout));
}

void PaintHistoryHover(QPainter& painter, const HistoryChartLayout& layout,
                       const HistoryHoverMarks& marks) {
    const QRect plot = ToQRect(layout.plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    painter.drawLine(QPointF(marks.column, plot.top()), QPointF(marks.column, plot.bottom()));
    for (const HistoryHoverMarks::Ring& ring : marks.rings) {
        painter.setPen(QPen(ChannelColour(ring.channel), 2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(ring.centre.x, ring.centre.y), 4, 4);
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
        PaintHistoryChart(painter, size, data, view);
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
