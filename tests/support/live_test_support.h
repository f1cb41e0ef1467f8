// Helpers for the live-client tests: numbered beacons, a temporary folder and reading a daily
// log back.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/telemetry_state.h"
#include "sources/kiss_format.h"
#include "support/beacon_builder.h"
#include "support/import_test_support.h"

namespace zephyra::test {

/// A beacon whose "TX Packets" channel carries `number`, so that records can be told apart.
inline std::string NumberedBeacon(std::uint32_t number) {
    BeaconFields fields = TypicalFields();
    fields.raw[7] = number;
    return KissBeacon(fields);
}

/// The nine value texts that NumberedBeacon(number) decodes to with a point as separator.
inline std::array<std::string, kChannelCount> NumberedValues(std::uint32_t number) {
    return {"17", "3", "4000", "120", "-250", "21", "25.3", std::to_string(number), "7654321"};
}

/// Every frame of a KISS log, unescaped, in order.
inline std::vector<std::string> UnescapedFrames(std::string_view log) {
    std::vector<std::string> frames;
    kiss::ForEachFramedPiece(
        log, [&frames](std::string_view piece) { frames.push_back(kiss::Unescape(piece)); });
    return frames;
}

}  // namespace zephyra::test
