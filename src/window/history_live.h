// Live beacons in the history window: where each goes among the beacons read, which of them a
// reading has found already, and the daily log each came from. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/channel_table.h"
#include "sources/history.h"

namespace zephyra {

/// A beacon the live client decoded: its reception time (milliseconds since 1970 UTC), its
/// nine raw fields and the daily log it went to.
struct LiveBeacon {
    std::int64_t time = 0;
    std::array<std::int64_t, kChannelCount> raw{};
    std::string logPath;
};

/// The index of `path` among data.fileNames; added at the end when it is not there.
std::uint32_t FileIndexOf(HistoryData& data, const std::string& path);

/// Whether `data` holds a beacon received at `time` with the fields `raw` on every channel it
/// keeps.
bool HoldsBeacon(const HistoryData& data, std::int64_t time,
                 const std::array<std::int64_t, kChannelCount>& raw);

/// What adding one live beacon did.
struct LiveInsert {
    /// The time of the last beacon before it came; none when there was none.
    std::optional<std::int64_t> previousLast;
    /// Beacons now stand at other indices: it went in before some, or the oldest went out.
    bool indicesMoved = false;
};

/// Adds `beacon` where its time belongs (after beacons of the same time).
LiveInsert AddLiveBeacon(HistoryData& data, const LiveBeacon& beacon);

/// Adds the live beacons that came while the history was read, in the order they came, each
/// where its time belongs, unless the reading found it already in the daily log (the same time
/// and fields), also as one merged just before.
void MergeLiveBeacons(HistoryData& data, const std::vector<LiveBeacon>& beacons);

}  // namespace zephyra
