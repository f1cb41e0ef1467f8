// Helpers for the live-client tests: the values of numbered beacons and the frames of a daily
// log read back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel_table.h"
#include "sources/kiss_format.h"
#include "support/import_test_support.h"
#include "support/kiss_frames.h"

namespace zephyra::test {

/// The nine value texts that NumberedKissBeacon(number) decodes to with a point as separator.
inline std::array<std::string, kChannelCount> NumberedValues(std::uint32_t number) {
    return {"17", "3", "4000", "120", "-250", "21", "25.3", std::to_string(number), "7654321"};
}

/// `frame` with `replacement` written over its bytes from index `at` on.
inline std::string WithBytes(std::string frame, std::size_t at, std::string_view replacement) {
    frame.replace(at, replacement.size(), replacement);
    return frame;
}

/// Every frame of a KISS log, unescaped, in order.
inline std::vector<std::string> UnescapedFrames(std::string_view log) {
    std::vector<std::string> frames;
    ForEachFramedPiece(log,
                       [&frames](std::string_view piece) { frames.push_back(Unescape(piece)); });
    return frames;
}

}  // namespace zephyra::test
