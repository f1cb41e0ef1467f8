// Draws a history chart: grid and axes first, then each channel's thinned line, then the legend.
#include "window/history_painter.h"

#include <QBuffer>
#include <QImage>
#include <QPolygonF>
#include <array>

#include "window/qt_helpers.h"

namespace zephyra {

namespace {

/// Lines are drawn in pieces of this many points.
constexpr qsizetype kPieceLength = 32;

const QColor kGrid(225, 225, 225);
const QColor kAxis(60, 60, 60);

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

void drawLines(QPainter& painter, const std::vector<HistorySeriesLine>& lines) {
    QPolygonF polyline;
    for (const HistorySeriesLine& line : lines) {
        // Lines one pixel wide take the rasteriser's fast path; drawn twice, a pixel apart,
        // they read as two pixels wide.
        const QColor colour = SeriesColour(line.series);
        QPen pen(colour, 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(colour);
        for (const std::vector<ChartPoint>& piece : line.pieces) {
            if (piece.size() == 1) {
                painter.drawEllipse(QPointF(piece[0].x, piece[0].y), 1.5, 1.5);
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

QColor SeriesColour(std::size_t index) {
    static const std::array<QColor, 9> kColours{
        QColor(70, 130, 180), QColor(34, 139, 34),   QColor(205, 92, 0),
        QColor(148, 0, 211),  QColor(220, 20, 60),   QColor(0, 139, 139),
        QColor(139, 69, 19),  QColor(112, 128, 144), QColor(184, 134, 11)};
    return kColours[index % kColours.size()];
}

HistoryTextMeasure MeasureOf(const QFontMetrics& metrics) {
    return {metrics.ascent(), metrics.height(), [metrics](std::string_view text) {
                return metrics.horizontalAdvance(ToQString(text));
            }};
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
    drawLines(painter, lines);
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t s = 0; s < layout.legend.size(); ++s) {
        const HistoryLegendItem& item = layout.legend[s];
        painter.fillRect(ToQRect(item.swatch), SeriesColour(s));
        painter.setPen(kAxis);
        drawLabel(painter, item.caption);
    }
    if (layout.noBeacons) {
        painter.setPen(kAxis);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("no beacons"));
    }
}

void PaintHistoryChart(QPainter& painter, QSize size, const HistoryData& data,
                       const HistoryView& view) {
    const HistoryChartLayout layout = LayOutHistoryChart(size.width(), size.height(), data, view,
                                                         MeasureOf(painter.fontMetrics()));
    PaintHistoryChart(painter, layout, TraceHistoryLines(data, view, layout));
}

void PaintHistoryHover(QPainter& painter, const HistoryChartLayout& layout,
                       const HistoryHoverMarks& marks) {
    const QRect plot = ToQRect(layout.plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    painter.drawLine(QPointF(marks.column, plot.top()), QPointF(marks.column, plot.bottom()));
    for (const HistoryHoverMarks::Ring& ring : marks.rings) {
        painter.setPen(QPen(SeriesColour(ring.series), 2));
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
