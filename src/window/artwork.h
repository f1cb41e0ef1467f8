// The program's own pictures, drawn with QPainter: the window icon and the about box's
// satellite.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace zephyra {

/// A stylised satellite (body, two solar wings, antenna) filling `box`.
void PaintSatellite(QPainter& painter, const QRectF& box);

/// The icon of both windows: the satellite on a dark-blue disc, at 16, 32 and 48 pixels.
QIcon ApplicationIcon();

}  // namespace zephyra
