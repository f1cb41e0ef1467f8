// Category spacing and value scales.
#include "window/chart_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/text.h"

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
    decimals = std::max(decimals, 0);
    // The value in units of its last digit, an exact half going to the even neighbour as in
    // fixed notation; the sign comes from the rounded units, so there is no "-0".
    const double units = std::nearbyint(value * std::pow(10.0, decimals));
    if (!(std::abs(units) < 9.2e18)) {
        return {};
    }
    const auto whole = static_cast<std::int64_t>(units);
    const auto magnitude = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
    std::string text = DecimalText(magnitude);
    const auto fraction = static_cast<std::size_t>(decimals);
    if (text.size() <= fraction) {
        text.insert(0, fraction + 1 - text.size(), '0');
    }
    if (fraction > 0) {
        text.insert(text.size() - fraction, 1, decimalSeparator);
    }
    if (whole < 0) {
        text.insert(0, 1, '-');
    }
    return text;
}

}  // namespace zephyra
