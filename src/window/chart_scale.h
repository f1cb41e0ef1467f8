// Axis arithmetic of the channel chart: the spacing of category labels and a value scale in
// steps of 1, 2 or 5 times a power of ten.
#pragma once

#include <string>

namespace zephyra {

/// Above this many rows the category axis labels every n-th row only.
inline constexpr int kAutomaticCategoryRows = 100;

/// n for "a label and a tick on every n-th row": rows / 50, rounded to the nearest whole number
/// with an exact half going to the even neighbour (125 gives 2, 175 gives 4).
int CategoriesPerLabel(int rows);

/// A value axis from `minimum` to `maximum` with ticks every `step`; `decimals` digits after
/// the separator make every tick's text exact.
struct ValueScale {
    double minimum = 0;
    double maximum = 1;
    double step = 0.2;
    int decimals = 1;

    int intervals() const;
};

/// The scale for data from `low` to `high` (not numbers when there are no data) with at most
/// `maxIntervals` steps: multiples of the step that take in the data, and 0 when `includeZero`.
ValueScale NiceValueScale(double low, double high, int maxIntervals, bool includeZero);

/// `value` with `decimals` digits after `decimalSeparator`; never "-0".
std::string AxisNumberText(double value, int decimals, char decimalSeparator);

}  // namespace zephyra
