// Category spacing and value scales.
#include "window/chart_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zephyra {

int CategoriesPerLabel(int rows) {
    const int whole = rows / 50;
    const int rest = rows % 50;
    if (rest * 2 > 50 || (rest * 2 == 50 && whole % 2 != 0)) {
        return whole + 1;
    }
    return whole;
}

int ValueScale::intervals() const {
    return static_cast<int>(std::lround((maximum - minimum) / step));
}

ValueScale NiceValueScale(double low, double high, int maxIntervals, bool includeZero) {
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    if (includeZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    if (high <= low) {
        // One value alone: a range around it (0 to 1 for zero bars).
        if (low == 0) {
            high = 1;
            low = includeZero ? 0 : -1;
        } else {
            const double margin = std::abs(low) * 0.1;
            low -= margin;
            high += margin;
        }
    }
    maxIntervals = std::max(maxIntervals, 1);

    const double raw = (high - low) / maxIntervals;
    const int exponent = static_cast<int>(std::floor(std::log10(raw)));
    const double magnitude = std::pow(10.0, exponent);
    const double fraction = raw / magnitude;
    // The smallest of 1, 2, 5, 10 (times the magnitude) not below the raw step; a tiny slack
    // keeps 2.0000000001 at 2.
    constexpr double kSlack = 1e-9;
    double mantissa = 10;
    int decimalsShift = 1;
    for (const double candidate : {1.0, 2.0, 5.0}) {
        if (fraction <= candidate * (1 + kSlack)) {
            mantissa = candidate;
            decimalsShift = 0;
            break;
        }
    }
    ValueScale scale;
    scale.step = mantissa * magnitude;
    scale.decimals = std::max(0, -(exponent + decimalsShift));
    scale.minimum = std::floor(low / scale.step + kSlack) * scale.step;
    scale.maximum = std::ceil(high / scale.step - kSlack) * scale.step;
    if (scale.maximum <= scale.minimum) {
        scale.maximum = scale.minimum + scale.step;
    }
    return scale;
}

std::string AxisNumberText(double value, int decimals, char decimalSeparator) {
    char buffer[64];
    const double half = 0.5 * std::pow(10.0, -decimals);
    if (std::abs(value) < half) {
        value = 0;  // no "-0"
    }
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        return {};
    }
    std::string text(buffer, end);
    if (decimalSeparator != '.') {
        std::replace(text.begin(), text.end(), '.', decimalSeparator);
    }
    return text;
}

}  // namespace zephyra
