// Live beacons merged into the history by time; a beacon read back from the daily log is
// recognised by its time and fields.
#include "window/history_live.h"

#include <algorithm>

namespace zephyra {

// Searches the names one by one and appends an unknown path, so a path never appears twice and
// existing indices stay valid.
std::uint32_t FileIndexOf(HistoryData& data, const std::string& path) {
    const auto found = std::find(data.fileNames.begin(), data.fileNames.end(), path);
    if (found != data.fileNames.end()) {
        return static_cast<std::uint32_t>(found - data.fileNames.begin());
    }
    data.fileNames.push_back(path);
    return static_cast<std::uint32_t>(data.fileNames.size() - 1);
}

bool HoldsBeacon(const HistoryData& data, std::int64_t time,
                 const std::array<std::int64_t, kChannelCount>& raw) {
    // equal_range requires the times sorted and yields every beacon with exactly this time.
    const auto [first, last] = std::equal_range(data.times.begin(), data.times.end(), time);
    for (auto at = first; at != last; ++at) {
        const auto i = static_cast<std::size_t>(at - data.times.begin());
        bool same = true;
        for (std::size_t c = 0; c < raw.size() && same; ++c) {
            const ChannelColumn& column = data.values[c];
            // A column of a different length than the times is not kept per beacon, so it counts
            // as matching.
            same = column.size() != data.times.size() || column.raw(i) == raw[c];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

LiveInsert AddLiveBeacon(HistoryData& data, const LiveBeacon& beacon) {
    LiveInsert insert;
    if (!data.times.empty()) {
        // The last time before the insert, for followNewBeacons.
        insert.previousLast = data.times.back();
    }
    const std::size_t before = data.size();
    const std::uint32_t file = FileIndexOf(data, beacon.logPath);
    const std::size_t index = InsertByTime(data, beacon.time, beacon.raw, file);
    // True when the beacon did not land at the end or the size did not grow. With 10 beacons, an
    // insert at index 10 gives a size of 11, so the result is false.
    insert.indicesMoved = index + 1 != data.size() || data.size() <= before;
    return insert;
}

void MergeLiveBeacons(HistoryData& data, const std::vector<LiveBeacon>& beacons) {
    for (const LiveBeacon& beacon : beacons) {
        // Skips a beacon already read back from the log, so it is never held twice.
        if (!HoldsBeacon(data, beacon.time, beacon.raw)) {
            InsertByTime(data, beacon.time, beacon.raw, FileIndexOf(data, beacon.logPath));
        }
    }
}

}  // namespace zephyra
