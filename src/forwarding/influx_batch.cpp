// Queued beacons as the lines of one InfluxDB write.
#include "forwarding/influx_batch.h"

#include <optional>

#include "core/beacon_export.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

InfluxBatch MakeInfluxBatch(std::span<const OutboxEntry> entries, std::string_view station) {
    InfluxBatch batch;
    // entries and lastSequence count every entry given, whether it makes a line or not; with an
    // empty span both stay 0.
    batch.entries = entries.size();
    if (!entries.empty()) {
        batch.lastSequence = entries.back().sequence;
    }
    for (const OutboxEntry& entry : entries) {
        const std::optional<QueuedBeacon> queued = ParseQueuedBeaconEntry(entry.bytes);
        // Entries that fail to parse, have no InfluxDB time, or fail to decode give no line.
        if (!queued || !queued->influxNanoseconds) {
            continue;
        }
        const std::optional<Beacon> beacon = DecodeQueuedFrame(queued->frame);
        if (!beacon) {
            continue;
        }
        const std::size_t begin = batch.body.size();
        AppendInfluxLine(batch.body, *beacon, station, kInfluxSourceLive,
                         *queued->influxNanoseconds);
        // The line is recorded before its "\n" is added, so length leaves the line end out: a
        // 40-byte first line gives begin 0, length 40, and the next line begins at 41.
        batch.lines.push_back({entry.sequence, begin, batch.body.size() - begin});
        batch.body += '\n';
    }
    return batch;
}

}  // namespace zephyra
