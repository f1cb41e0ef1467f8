// The nine telemetry channels of a ZEPHYRA-5 beacon: where each lies in the frame buffer,
// how it is read and how the window, the chart and the reports name it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zephyra {

enum class FieldKind : std::uint8_t { U32, U16, S16 };

struct ChannelInfo {
    std::string_view caption;
    std::string_view unit;  ///< empty where the channel has no unit
    std::int16_t offset;    ///< index of the most significant byte in the frame buffer
    FieldKind kind;
    bool tenths;  ///< the raw value counts tenths of the unit
};

inline constexpr int kChannelCount = 9;

/// Whether `channel` is an index into ChannelTable.
constexpr bool IsChannel(int channel) {
    return channel >= 0 && channel < kChannelCount;
}

inline constexpr std::array<ChannelInfo, kChannelCount> ChannelTable{{
    {"OBC Reboots", "", 18, FieldKind::U32, false},
    {"Reboot Cause", "", 22, FieldKind::U32, false},
    {"Battery Volt", "mV", 26, FieldKind::U16, false},
    {"Bat Solar Curr", "mA", 28, FieldKind::U16, false},
    {"System Curr", "mA", 30, FieldKind::S16, false},
    {"Battery Temp", "C", 32, FieldKind::S16, false},
    {"TX PA Temp", "C", 34, FieldKind::S16, true},
    {"TX Packets", "", 36, FieldKind::U32, false},
    {"RX Packets", "", 40, FieldKind::U32, false},
}};

/// Two related channels that the pair gesture charts side by side.
struct ChannelPair {
    int first;
    int second;
};

/// The two currents and the two temperatures.
inline constexpr std::array<ChannelPair, 2> kChannelPairs{{{3, 4}, {5, 6}}};

/// Frame-buffer indices of the satellite name and the on-board clock.
inline constexpr int kNameOffset = 5;
inline constexpr int kNameLength = 9;
inline constexpr int kObcClockOffset = 14;
inline constexpr std::string_view kSatelliteName = "ZEPHYRA-5";

/// Beacon lengths: a KISS frame counts its command byte, a SatNOGS frame has none but four
/// trailing bytes.
inline constexpr int kKissBeaconLength = 44;
inline constexpr int kSatnogsBeaconLength = 47;

}  // namespace zephyra
