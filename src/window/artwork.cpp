// Icon and satellite drawing.
#include "window/artwork.h"

#include <QPixmap>
#include <QtMath>

namespace zephyra {

// Draws in a frame centred on the box, where one unit is a twentieth of the box's shorter side,
// turned 20 degrees anticlockwise. Save and restore give the caller back its transform, pen and
// brush.
void PaintSatellite(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    // A 40 × 32 box gives a unit of 1.6 pixels, so the wings, 19 units from tip to tip, span about
    // 30 pixels before the turn.
    const qreal unit = qMin(box.width(), box.height()) / 20.0;
    painter.scale(unit, unit);
    painter.rotate(-20);

    // Solar wings with their cell grid.
    const QColor wing(40, 80, 170);
    const QColor cells(120, 170, 235);
    painter.setPen(QPen(QColor(20, 30, 60), 0.25));
    for (const qreal side : {-1.0, 1.0}) {
        // The wings at x -9.5..-3.5 and 3.5..9.5 leave a gap to the body's edges at ±2.2, which
        // the boom closes.
        const QRectF panel(side < 0 ? -9.5 : 3.5, -2.2, 6.0, 4.4);
        painter.setBrush(wing);
        painter.drawRect(panel);
        // Lines at a third and two thirds of the width, plus one across the middle, split each
        // wing into 3 × 2 cells.
        painter.setPen(QPen(cells, 0.2));
        for (int k = 1; k < 3; ++k) {
            const qreal x = panel.left() + panel.width() * k / 3.0;
            painter.drawLine(QPointF(x, panel.top()), QPointF(x, panel.bottom()));
        }
        painter.drawLine(QPointF(panel.left(), 0), QPointF(panel.right(), 0));
        painter.setPen(QPen(QColor(20, 30, 60), 0.25));
        // Boom from the body to the wing.
        painter.drawLine(QPointF(side * 2.2, 0), QPointF(side * 3.5, 0));
    }

    // Body, gold foil.
    painter.setBrush(QColor(225, 180, 60));
    painter.drawRect(QRectF(-2.2, -2.6, 4.4, 5.2));
    painter.setPen(QPen(QColor(150, 110, 30), 0.2));
    painter.drawLine(QPointF(-2.2, 0.9), QPointF(2.2, 0.9));

    // Antenna and its tip.
    painter.setPen(QPen(QColor(210, 210, 220), 0.3));
    painter.drawLine(QPointF(0, -2.6), QPointF(0, -6.0));
    painter.setBrush(QColor(230, 60, 50));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(0, -6.2), 0.6, 0.6);
    painter.restore();
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Each size is painted at its own resolution, so QIcon can pick the pixmap matching the size
    // asked for.
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(16, 32, 80));
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        // The satellite sits 8% in from each edge, inside the disc: at 32 pixels its box is
        // 2.56..29.44.
        PaintSatellite(painter,
                       QRectF(0, 0, size, size)
                           .adjusted(size * 0.08, size * 0.08, -size * 0.08, -size * 0.08));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace zephyra
