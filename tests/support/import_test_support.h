// Helpers for the import and open-command tests: a state with a recording window, KISS
// escaping of test frames and SatNOGS lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_fields.h"
#include "core/clock.h"
#include "core/decoder.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "sources/kiss_format.h"
#include "sources/source_window.h"
#include "support/beacon_builder.h"
#include "support/fake_source_window.h"
#include "support/fixed_clock.h"
#include "support/test_files.h"

namespace zephyra::test {

/// One shared state with a recording window, Posix formats and a fixed clock
/// (2024-03-10 09:53:03.250 UTC).
struct ImportRig {
    ImportRig()
        : clock(LocalReading{DateTime{2024, 3, 10, 9, 53, 3}, 250, 0}),
          regional(RegionalFormats::Posix()),
          window(state),
          sources{state, window, regional, clock},
          core(sources.core()) {}

    TelemetryState state;
    FixedClock clock;
    RegionalFormats regional;
    FakeSourceWindow window;
    SourceContext sources;
    CoreContext core;  ///< the decoder's view of `sources`
};

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

/// The bytes of `raw` with C0 and DB escaped as a KISS writer escapes them.
inline std::string Escape(std::string_view raw) {
    std::string out;
    for (const char c : raw) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == kiss::FEND) {
            out += Bytes({kiss::FESC, kiss::TFEND});
        } else if (b == kiss::FESC) {
            out += Bytes({kiss::FESC, kiss::TFESC});
        } else {
            out += c;
        }
    }
    return out;
}

/// A numeric timestamp frame, unescaped: command 9 and eight big-endian bytes.
inline std::string NumericTimestamp(std::uint64_t milliseconds) {
    std::string frame(1, static_cast<char>(kiss::kTimestampCommand));
    for (int k = 7; k >= 0; --k) {
        frame += static_cast<char>((milliseconds >> (8 * k)) & 0xFF);
    }
    return frame;
}

/// A beacon whose "TX Packets" channel carries `number`, so that records can be told apart.
inline std::string NumberedKissBeacon(std::uint32_t number) {
    BeaconFields fields = TypicalFields();
    fields.raw[7] = number;
    return KissBeacon(fields);
}

/// Upper-case hex of bytes.
inline std::string Hex(std::string_view bytes) {
    std::string out;
    AppendHex(out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return out;
}

/// The 47 bytes of a SatNOGS beacon: the KISS beacon without its command byte, then four
/// trailing bytes.
inline std::string SatnogsBeacon(std::uint32_t number) {
    return NumberedKissBeacon(number).substr(1) + Bytes({0xDE, 0xAD, 0xBE, 0xEF});
}

/// A SatNOGS export line "time|HEX" without its line end.
inline std::string SatnogsLine(std::string_view time, std::string_view frame) {
    return std::string(time) + "|" + Hex(frame);
}

/// The names a dialog returns for several files of one folder.
inline std::string MultiSelection(const std::string& folder,
                                  const std::vector<std::string>& names) {
    std::string text = folder;
    for (const std::string& name : names) {
        text += '\0';
        text += name;
    }
    return text;
}

}  // namespace zephyra::test
