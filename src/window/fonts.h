// The classic fonts of the windows, with fallbacks of the same pixel size where they are not
// installed. Sizes are in pixels: 8.25 points at 96 dots per inch are 11 pixels.
#pragma once

#include <QFont>

namespace zephyra {

enum class FontFace {
    Sans,       ///< "MS Sans Serif"
    Monospace,  ///< "Consolas"
    Arial,      ///< "Arial"
};

inline constexpr int kPixels8Point = 11;   // 8.25 pt
inline constexpr int kPixels10Point = 13;  // 9.75 pt
inline constexpr int kPixels13Point = 18;  // 13.5 pt

QFont ClassicFont(FontFace face, int pixelSize, bool bold = false, bool underline = false);

}  // namespace zephyra
