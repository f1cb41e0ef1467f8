// Small Qt conversions the window's files share: UTF-8 text to a QString, a chart rectangle to
// a QRect and one colour of a widget's palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string_view>

#include "window/chart_layout.h"

namespace zephyra {

/// The QString of UTF-8 `text`.
inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The QRect of `rect`.
inline QRect ToQRect(const ChartRect& rect) {
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

/// Gives `widget` the colour `colour` for `role`, keeping the rest of its palette.
inline void SetPaletteColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

}  // namespace zephyra
