// Small Qt conversions the window's files share: UTF-8 text to a QString and one colour of a
// widget's palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string_view>

namespace zephyra {

/// The QString of UTF-8 `text`.
inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Gives `widget` the colour `colour` for `role`, keeping the rest of its palette.
inline void SetPaletteColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

}  // namespace zephyra
