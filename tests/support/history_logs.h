// Logs for the history tests: two KISS logs with numeric and text timestamps (and one beacon
// before any), a SatNOGS export and a file that is neither, all in one folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel_column.h"
#include "core/clock.h"
#include "sources/history.h"
#include "sources/kiss_format.h"
#include "support/beacon_builder.h"
#include "support/test_files.h"

namespace zephyra::test {

/// The values of a history's column in the channel's unit, to compare with a list.
inline std::vector<double> UnitValues(const ChannelColumn& column) {
    std::vector<double> values;
    for (std::size_t i = 0; i < column.size(); ++i) {
        values.push_back(column[i]);
    }
    return values;
}

inline std::string NumericTimestamp(std::uint64_t milliseconds) {
    std::string frame(1, '\x09');
    for (int shift = 56; shift >= 0; shift -= 8) {
        frame += static_cast<char>((milliseconds >> shift) & 0xFF);
    }
    return KissFramed(frame);
}

inline std::string TextTimestamp(std::string_view utc) {
    std::string out;
    kiss::AppendTextTimestampFrame(out, utc);
    return out;
}

inline BeaconFields WithVolt(std::int64_t millivolts, std::int64_t paTenths = 253) {
    BeaconFields f = TypicalFields();
    f.raw[2] = millivolts;
    f.raw[6] = paTenths;
    return f;
}

/// Two KISS logs (one beacon before any timestamp), an export and a file that is neither.
struct LogFolder {
    TempFolder folder;
    LogFolder() {
        folder.write("a.kss", NumericTimestamp(1643200496789) +
                                  KissFramed(KissBeacon(WithVolt(4000))) +
                                  TextTimestamp("2022-01-26 13:00:00.000") +
                                  KissFramed(KissBeacon(WithVolt(4100))));
        folder.write("b.KSS", KissFramed(KissBeacon(WithVolt(3800))) +
                                  TextTimestamp("2022-01-26 12:00:00.250") +
                                  KissFramed(KissBeacon(WithVolt(3900))));
        folder.write("c.csv", "2022-01-26 12:30:00|" + SatnogsHex(WithVolt(3950, -5)) + "\r\n");
        folder.write("notes.txt", "not a log");
    }
};

/// 2022-01-26 23:00 UTC, when the four beacons of FourBeacons begin.
inline constexpr std::int64_t k2300 = 1643238000000;

/// Battery Volt 3900, 4000, 4100, 4050 and TX PA Temp 25.3, -0.5, 25.3, 25.3 at 23:00, 23:30,
/// 00:30 and 01:00, keeping the channels of `kept`.
inline HistoryData FourBeacons(ChannelMask kept = kAllChannels) {
    HistoryData data;
    data.kept = kept;
    const std::array<std::int64_t, 4> times{k2300, k2300 + 30 * kMillisecondsPerMinute,
                                            k2300 + 90 * kMillisecondsPerMinute,
                                            k2300 + 120 * kMillisecondsPerMinute};
    const std::array<std::int64_t, 4> volts{3900, 4000, 4100, 4050};
    const std::array<std::int64_t, 4> temperatures{253, -5, 253, 253};  // tenths
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::array<std::int64_t, kChannelCount> values{};
        values[2] = volts[i];
        values[6] = temperatures[i];
        data.append(times[i], values, 0);
    }
    data.updateExtremes();
    return data;
}

}  // namespace zephyra::test
