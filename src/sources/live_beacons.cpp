// The live beacons, decoded once for every consumer.
#include "sources/live_beacons.h"

#include <algorithm>
#include <new>
#include <optional>

namespace zephyra {

void LiveBeaconDecoder::takeLiveFrame(const FrameValue& frame, std::string_view /*wire*/) {
    // A frame that decodes to no beacon is not counted and reaches no sink.
    const std::optional<Beacon> beacon = DecodeBeaconNumbers(frame);
    if (!beacon) {
        return;
    }
    ++m_decoded;
    // Beacon-length frames are never empty: the command byte is there to cut.
    const std::span<const std::uint8_t> payload = FramePayload(frame);
    const ReceivedBeacon live{*beacon,
                              frame.time,
                              {reinterpret_cast<const char*>(payload.data()), payload.size()},
                              m_log.path()};
    for (LiveBeaconSink* sink : m_sinks) {
        // Catching here lets the later sinks still get the beacon; the notice waits for
        // arrivalEnded.
        try {
            sink->takeLiveBeacon(live);
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
        }
    }
}

void LiveBeaconDecoder::arrivalEnded() {
    if (!m_outOfMemory) {
        return;
    }
    // Clearing the flag first makes the notice come once per arrival, even without a status
    // callback.
    m_outOfMemory = false;
    if (m_status) {
        m_status("memory ran out while showing the frames received; they are in " + m_log.path());
    }
}

void LiveBeaconDecoder::addCounts(LiveReceiverCounts& counts) const {
    counts.decodedBeacons += m_decoded;
}

void LiveBeaconDecoder::addSink(LiveBeaconSink& sink) {
    m_sinks.push_back(&sink);
}

void LiveBeaconDecoder::removeSink(const LiveBeaconSink& sink) {
    // Removing a sink that was never added changes nothing.
    std::erase(m_sinks, &sink);
}

}  // namespace zephyra
