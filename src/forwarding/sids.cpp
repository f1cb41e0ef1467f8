// The SiDS request body, every number written with std::to_chars so that the locale never
// changes a point into a comma.
#include "forwarding/sids.h"

#include <charconv>
#include <cmath>

#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kDegreeDecimals = 5;

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string degreesText(double degrees, char positive, char negative) {
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(degrees),
                                         std::chars_format::fixed, kDegreeDecimals);
    if (ec != std::errc()) {
        return {};
    }
    std::string text(digits, end);
    // A value that rounds to zero has no hemisphere: it counts as the positive one.
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    text += (degrees < 0 && !zero) ? negative : positive;
    return text;
}

void appendField(std::string& body, std::string_view name, std::string_view value) {
    if (!body.empty()) {
        body += '&';
    }
    body += name;
    body += '=';
    body += FormEncoded(value);
}

}  // namespace

std::string FormEncoded(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (isUnreserved(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<std::uint8_t>(c);
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0xFU];
        }
    }
    return encoded;
}

std::string LatitudeText(double degrees) {
    return degreesText(degrees, 'N', 'S');
}

std::string LongitudeText(double degrees) {
    return degreesText(degrees, 'E', 'W');
}

std::string SidsRequestBody(const SidsStation& station, std::string_view frame,
                            std::int64_t utcMilliseconds, std::string_view version) {
    std::string hex;
    hex.reserve(2 * frame.size());
    for (const char c : frame) {
        const auto byte = static_cast<std::uint8_t>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0xFU];
    }
    std::string body;
    appendField(body, "noradID", DecimalText(station.noradId));
    appendField(body, "source", station.callsign);
    appendField(body, "timestamp", IsoUtcMillisecondsText(utcMilliseconds));
    appendField(body, "frame", hex);
    appendField(body, "locator", "longLat");
    appendField(body, "latitude", LatitudeText(station.latitude));
    appendField(body, "longitude", LongitudeText(station.longitude));
    appendField(body, "version", version);
    return body;
}

}  // namespace zephyra
