// The SiDS request body, every number written with std::to_chars so that the locale never
// changes a point into a comma.
#include "forwarding/sids.h"

#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

namespace {

// Upper-case digits shared by the percent escapes and the frame's hex.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Explicit ASCII ranges, so the locale cannot widen the set as isalnum might.
bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The body starts empty, so the first field gets no leading "&"; names are fixed and are not
// encoded.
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
    // A space becomes "%20", not "+"; a UTF-8 byte 0xC3 becomes "%C3".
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

std::string SidsRequestBody(const SidsStation& station, std::string_view frame,
                            std::int64_t utcMilliseconds, std::string_view version) {
    std::string hex;
    hex.reserve(2 * frame.size());
    // Each byte becomes two upper-case digits, 0x0A as "0A"; hex digits are unreserved, so
    // FormEncoded leaves this text unchanged.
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
    // The literal "longLat" is unreserved text and is sent as it is.
    appendField(body, "locator", "longLat");
    appendField(body, "latitude", LatitudeText(station.latitude));
    appendField(body, "longitude", LongitudeText(station.longitude));
    appendField(body, "version", version);
    return body;
}

}  // namespace zephyra
