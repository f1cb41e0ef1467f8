// Byte-field readers and hex helpers.
#include "core/byte_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/text.h"

namespace zephyra {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void detail::ThrowFieldOutside() {
    throw std::out_of_range("frame buffer field outside the buffer");
}

std::string HexByte(std::uint8_t value) {
    return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* p = out.data() + at;
    for (std::uint8_t b : bytes) {
        *p++ = kHexDigits[b >> 4];
        *p++ = kHexDigits[b & 0x0F];
    }
}

std::int32_t HexTextToLong(std::string_view text) {
    if (text.size() >= 2) {
        const char a = UpperAscii(text[0]);
        const char b = UpperAscii(text[1]);
        if ((a == '0' && b == 'X') || (a == '&' && b == 'H')) {
            text.remove_prefix(2);
        }
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

namespace {

/// The byte value of every pair of plain hex digits, indexed by the pair's two character codes
/// (first character in the high byte); -1 for every pair that is not two plain digits.
const std::array<std::int16_t, 65536> kPairValues = [] {
    std::array<std::int16_t, 65536> table{};
    for (int index = 0; index < 65536; ++index) {
        const int high = HexDigitValue(static_cast<char>(index >> 8));
        const int low = HexDigitValue(static_cast<char>(index & 0xFF));
        table[static_cast<std::size_t>(index)] =
            static_cast<std::int16_t>(high >= 0 && low >= 0 ? high * 16 + low : -1);
    }
    return table;
}();

std::uint8_t pairValue(std::string_view pair) {
    return static_cast<std::uint8_t>(HexTextToLong(pair));
}

}  // namespace

void HexPairsToBytes(std::string_view hex, std::size_t count, std::uint8_t* out) {
    // Pairs of plain digits, by far the common case, take the table; a text with any other
    // character is read pair by pair as HexTextToLong reads it.
    const auto* digits = reinterpret_cast<const std::uint8_t*>(hex.data());
    const std::size_t pairs = std::min(count, hex.size() / 2);
    int invalid = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const int value =
            kPairValues[static_cast<std::size_t>(digits[2 * i] << 8 | digits[2 * i + 1])];
        invalid |= value;
        out[i] = static_cast<std::uint8_t>(value);
    }
    if (invalid < 0) {
        for (std::size_t i = 0; i < pairs; ++i) {
            out[i] = pairValue(hex.substr(2 * i, 2));
        }
    }
    if (pairs < count) {
        out[pairs] = pairValue(hex.substr(2 * pairs));
    }
}

std::string FractionToMilliseconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return "000";
    }
    // The shortest decimal form that reads back as the same value: 12.05 stays 12.05 here,
    // where 12.05 - 12 would give 0.04999....
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(seconds), std::chars_format::fixed);
    std::string digits;
    if (ec == std::errc{}) {
        const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        const auto point = text.find('.');
        if (point != std::string_view::npos) {
            digits = text.substr(point + 1, 3);
        }
    }
    digits.resize(3, '0');
    return digits;
}

}  // namespace zephyra
