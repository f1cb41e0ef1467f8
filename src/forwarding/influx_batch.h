// The body of one InfluxDB write: the queued beacons of a run of outbox entries as lines of the
// line protocol, each line knowing the entry it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forwarding/outbox.h"

namespace zephyra {

/// The most lines one write carries.
inline constexpr std::size_t kInfluxBatchLines = 5000;

struct InfluxBatchLine {
    std::uint64_t sequence = 0;  ///< the outbox entry of the line
    std::size_t begin = 0;       ///< where the line starts in the body
    std::size_t length = 0;      ///< its length without the line end
};

struct InfluxBatch {
    std::string body;  ///< the lines, each ended by "\n"
    std::vector<InfluxBatchLine> lines;
    std::size_t entries = 0;         ///< the outbox entries it covers, lines or not
    std::uint64_t lastSequence = 0;  ///< the last of them

    std::string_view line(const InfluxBatchLine& line) const {
        return std::string_view(body).substr(line.begin, line.length);
    }
};

/// The lines of `entries`, in their order: one per queued beacon (QueuedBeaconEntry) that
/// decodes and has an InfluxDB time, with the tags station (`station`, when not empty) and
/// source=live. Other entries, such as the SiDS forms of earlier versions, give no line.
InfluxBatch MakeInfluxBatch(std::span<const OutboxEntry> entries, std::string_view station);

}  // namespace zephyra
