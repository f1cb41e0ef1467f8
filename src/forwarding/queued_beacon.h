// A live beacon as the outbox keeps it for every target: the frame after its KISS command byte,
// when it was received and the time InfluxDB is given for it. Each sender makes its own request
// of it (a SiDS form, an MQTT message, a line of InfluxDB's line protocol) when it sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/decoder.h"

namespace zephyra {

struct QueuedBeacon {
    /// The reception instant in milliseconds since 1970 UTC.
    std::int64_t rxMilliseconds = 0;
    /// The beacon's InfluxDB time in nanoseconds: the reception instant, moved on by 1 ns for
    /// each beacon before it that shares the reception time (InfluxTimeSpacing). Fixed when the
    /// beacon is queued, so a beacon sent again replaces its own point, never another's.
    std::optional<std::int64_t> influxNanoseconds;
    /// The frame's bytes after the KISS command byte, unescaped.
    std::string frame;

    friend bool operator==(const QueuedBeacon&, const QueuedBeacon&) = default;
};

/// The outbox entry of `beacon`. It begins with a NUL byte, which no SiDS form body (the entries
/// of earlier versions) begins with.
std::string QueuedBeaconEntry(const QueuedBeacon& beacon);

/// The beacon of an entry made by QueuedBeaconEntry; no value for any other entry.
std::optional<QueuedBeacon> ParseQueuedBeaconEntry(std::string_view entry);

/// The beacon in a frame after its KISS command byte; no value when it is none.
std::optional<Beacon> DecodeQueuedFrame(std::string_view frame);

}  // namespace zephyra
