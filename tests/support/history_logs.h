// Logs for the history tests: two KISS logs with numeric and text timestamps (and one beacon
// before any), a SatNOGS export and a file that is neither, all in one folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel_column.h"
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

}  // namespace zephyra::test
