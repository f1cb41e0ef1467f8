// The shared text helpers.
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace zephyra {

std::string CountText(std::uint64_t count) {
    const std::string digits = DecimalText(count);
    std::string text;
    // There is at most one comma per three digits, so this reserve is never too small.
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for 23260,
        // i = 2 leaves three digits, giving 23,260.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = UpperAscii(c);
    }
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The size check comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The size check keeps the substr start from wrapping below zero when the suffix is longer
    // than the text.
    return text.size() >= suffix.size() &&
           EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string PositionText(int position, int maximum) {
    std::string text = "#";
    AppendDecimal(text, position);
    text += " / ";
    AppendDecimal(text, maximum);
    return text;
}

namespace {

constexpr int kDegreeDecimals = 5;

std::string degreesText(double degrees, char positive, char negative) {
    // Fixed notation writes every integer digit, so the buffer holds the largest double's 309
    // digits plus the point and five decimals; a failed conversion gives an empty text.
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(degrees),
                                         std::chars_format::fixed, kDegreeDecimals);
    if (ec != std::errc()) {
        return {};
    }
    std::string text(digits, end);
    // A value that rounds to zero has no hemisphere: it counts as the positive one.
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    // For -0.000004 the text is 0.00000, so it gets the positive letter; -0.00001 gives 0.00001
    // with the negative one.
    text += (degrees < 0 && !zero) ? negative : positive;
    return text;
}

}  // namespace

std::string LatitudeText(double degrees) {
    return degreesText(degrees, 'N', 'S');
}

std::string LongitudeText(double degrees) {
    return degreesText(degrees, 'E', 'W');
}

}  // namespace zephyra
