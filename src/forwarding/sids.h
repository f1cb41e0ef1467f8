// The SiDS request: one received frame as the form-encoded body of a POST to a telemetry
// server such as the SatNOGS DB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"  // LatitudeText, LongitudeText
#include "core/version.h"

namespace zephyra {

/// The station values a SiDS request carries.
struct SidsStation {
    std::string callsign;
    double latitude = 0;        ///< signed decimal degrees, north positive, -90..90
    double longitude = 0;       ///< signed decimal degrees, east positive, -180..180
    std::uint32_t noradId = 0;  ///< the satellite's catalogue number
};

/// `text` form-encoded: letters, digits and "-._~" as they are, every other byte as "%XX"
/// with upper-case hex digits.
std::string FormEncoded(std::string_view text);

/// The form-encoded body of one SiDS POST: noradID, source, timestamp (ISO 8601 UTC with
/// milliseconds), frame (upper-case hex), locator=longLat, latitude, longitude, version.
/// `frame` is the frame after its KISS command byte; `utcMilliseconds` the reception instant
/// in milliseconds since 1970 UTC.
std::string SidsRequestBody(const SidsStation& station, std::string_view frame,
                            std::int64_t utcMilliseconds,
                            std::string_view version = kProgramVersion);

}  // namespace zephyra
