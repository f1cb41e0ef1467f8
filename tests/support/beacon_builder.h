// Builds ZEPHYRA-5 beacon bytes for tests: name, on-board clock and the nine channels at the
// places the decoder reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_fields.h"
#include "core/channel_table.h"

namespace zephyra::test {

struct BeaconFields {
    std::string_view name = "ZEPHYRA-5";
    std::uint32_t obcClock = 0;
    std::array<std::int64_t, kChannelCount> raw{};  ///< raw channel values (two's complement)
};

/// The 44 bytes of a KISS beacon (command byte first) with the given fields.
inline std::string KissBeacon(const BeaconFields& fields, std::uint8_t command = 0x00) {
    std::string frame(kKissBeaconLength, '\0');
    frame[0] = static_cast<char>(command);
    for (int i = 1; i < kNameOffset; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<char>(0x80 + i);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(kNameLength); ++i) {
        frame[kNameOffset + i] = i < fields.name.size() ? fields.name[i] : ' ';
    }
    auto put = [&frame](int offset, int width, std::uint64_t value) {
        for (int k = 0; k < width; ++k) {
            frame[static_cast<std::size_t>(offset + k)] =
                static_cast<char>((value >> (8 * (width - 1 - k))) & 0xFF);
        }
    };
    put(kObcClockOffset, 4, fields.obcClock);
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(c)];
        const int width = info.kind == FieldKind::U32 ? 4 : 2;
        put(info.offset, width,
            static_cast<std::uint64_t>(fields.raw[static_cast<std::size_t>(c)]));
    }
    return frame;
}

/// `frame` between two FENDs, with C0 written as DB DC and DB as DB DD.
inline std::string KissFramed(std::string_view frame) {
    std::string out(1, '\xC0');
    for (char c : frame) {
        if (c == '\xC0') {
            out += "\xDB\xDC";
        } else if (c == '\xDB') {
            out += "\xDB\xDD";
        } else {
            out += c;
        }
    }
    out += '\xC0';
    return out;
}

/// The hex text of a SatNOGS frame (47 bytes: the KISS beacon without its command byte and four
/// trailing bytes), upper case.
inline std::string SatnogsHex(const BeaconFields& fields) {
    const std::string beacon = KissBeacon(fields);
    std::string frame = beacon.substr(1);
    frame += std::string("\x11\x22\x33\x44", 4);
    std::string hex;
    AppendHex(hex, {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()});
    return hex;
}

/// A typical beacon: every channel with a distinct, plausible value.
inline BeaconFields TypicalFields() {
    BeaconFields f;
    f.obcClock = 1643200496;  // 2022-01-26 12:34:56
    f.raw = {17, 3, 4000, 120, -250, 21, 253, 1234567, 7654321};
    return f;
}

}  // namespace zephyra::test
