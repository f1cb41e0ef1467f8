// Window geometry given in twips (1/1440 inch): 15 twips are one pixel at 96 dots per inch.
#pragma once

#include <QRect>

namespace zephyra {

inline constexpr int kTwipsPerPixel = 15;

constexpr QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                 height / kTwipsPerPixel);
}

}  // namespace zephyra
