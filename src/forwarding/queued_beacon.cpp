// The outbox entry of a live beacon: a tag, two 64-bit numbers (little-endian) and the frame.
#include "forwarding/queued_beacon.h"

#include <limits>
#include <span>

#include "core/byte_fields.h"
#include "files/little_endian.h"

namespace zephyra {

namespace {

/// The first bytes of every entry: NUL, then the form's name and version.
constexpr std::string_view kTag{"\0ZB1", 4};
/// Stands for "no InfluxDB time" (an instant beyond its range).
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t kHeaderBytes = kTag.size() + 16;

void appendNumber(std::string& out, std::int64_t value) {
    char bytes[8];
    PutLittleEndian(bytes, static_cast<std::uint64_t>(value), 8);
    out.append(bytes, sizeof bytes);
}

std::int64_t numberAt(std::string_view entry, std::size_t at) {
    return static_cast<std::int64_t>(GetLittleEndian(entry.data() + at, 8));
}

}  // namespace

std::string QueuedBeaconEntry(const QueuedBeacon& beacon) {
    std::string entry;
    entry.reserve(kHeaderBytes + beacon.frame.size());
    entry += kTag;
    appendNumber(entry, beacon.rxMilliseconds);
    appendNumber(entry, beacon.influxNanoseconds.value_or(kNoTime));
    entry += beacon.frame;
    return entry;
}

std::optional<QueuedBeacon> ParseQueuedBeaconEntry(std::string_view entry) {
    if (entry.size() < kHeaderBytes || !entry.starts_with(kTag)) {
        return std::nullopt;
    }
    QueuedBeacon beacon;
    beacon.rxMilliseconds = numberAt(entry, kTag.size());
    const std::int64_t nanoseconds = numberAt(entry, kTag.size() + 8);
    if (nanoseconds != kNoTime) {
        beacon.influxNanoseconds = nanoseconds;
    }
    beacon.frame.assign(entry.substr(kHeaderBytes));
    return beacon;
}

std::optional<Beacon> DecodeQueuedFrame(std::string_view frame) {
    if (frame.size() + 1 != static_cast<std::size_t>(kKissBeaconLength)) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                              frame.size());
    // The frame after its command byte begins at frame-buffer index 1.
    return DecodeBeaconNumbers(FrameBufferView(bytes, 1));
}

}  // namespace zephyra
