// Small text helpers that the whole program shares: decimal numbers, hex digits, ASCII letter
// case, blanks, the position text and the parts of a "/"-separated path.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zephyra {

/// Appends the decimal text of `value` ("-" for negatives, no grouping) to `out`, with zeros
/// after the sign up to `minDigits` digits (7 with 3 gives "007", -7 with 2 gives "-07").
template <typename Integer>
void AppendDecimal(std::string& out, Integer value, int minDigits = 1) {
    char digits[24];
    const char* first = digits;
    const char* const last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    if constexpr (std::is_signed_v<Integer>) {
        if (value < 0) {
            out += '-';
            ++first;
        }
    }
    if (last - first < minDigits) {
        out.append(static_cast<std::size_t>(minDigits - (last - first)), '0');
    }
    out.append(first, last);
}

/// The decimal text of `value`.
template <typename Integer>
std::string DecimalText(Integer value) {
    char digits[24];
    const char* const last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, static_cast<std::size_t>(last - digits));
}

/// A count as messages give it, thousands grouped with ",": 23260 gives "23,260".
std::string CountText(std::uint64_t count);

namespace detail {
inline constexpr std::array<std::int8_t, 256> kHexDigitValues = [] {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) {
        value = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    }
    for (int c = 0; c < 6; ++c) {
        table[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
        table[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
    }
    return table;
}();
}  // namespace detail

/// The value 0..15 of a hex digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
    return detail::kHexDigitValues[static_cast<std::uint8_t>(c)];
}

/// ASCII letter case only: other bytes (UTF-8 included) stay as they are.
constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);
/// Whether `a` and `b` are equal but for ASCII letter case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
/// Whether `text` ends in `suffix`, ASCII letter case ignored.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

/// `text` without the blanks (spaces only) at its start and end.
std::string_view TrimBlanks(std::string_view text);

/// The record position text "#<position> / <maximum>" of the position box `Text2`.
std::string PositionText(int position, int maximum);

/// A latitude as "49.73145N" or "33.86000S": five decimals with "." whatever the locale, then
/// the hemisphere; a value that rounds to zero is north.
std::string LatitudeText(double degrees);
/// A longitude as "8.95564E" or "151.21000W", in the same way; zero is east.
std::string LongitudeText(double degrees);

}  // namespace zephyra
