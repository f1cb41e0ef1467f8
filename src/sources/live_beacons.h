// The live beacons: each live frame is decoded once, and a beacon of the satellite goes with its
// reception time, its frame and its daily log to the beacon sinks (the history window, the
// forwarding).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decoder.h"
#include "sources/daily_log.h"
#include "sources/live_receiver.h"

namespace zephyra {

/// One live beacon; its references are valid only while it is being handed on.
struct ReceivedBeacon {
    const Beacon& beacon;
    /// The reception time (`instant` always set for a live frame).
    const ReceptionTime& time;
    /// The frame's bytes after the KISS command byte, unescaped, as a SiDS request carries them.
    std::string_view frame;
    /// The daily log the frame went to.
    const std::string& logPath;
};

/// What takes the live beacons.
class LiveBeaconSink {
public:
    virtual ~LiveBeaconSink() = default;
    virtual void takeLiveBeacon(const ReceivedBeacon& beacon) = 0;
};

class LiveBeaconDecoder final : public LiveFrameSink {
public:
    /// The beacons' daily log is the one `log` last queued a frame for: the decoder is to come
    /// after it among the receiver's sinks. `status` hears, at the end of an arrival, when
    /// memory ran out while a beacon was handed on.
    LiveBeaconDecoder(const DailyLogWriter& log, std::function<void(std::string_view)> status)
        : m_log(log), m_status(std::move(status)) {}

    /// Decodes the frame; a beacon of the satellite goes to every beacon sink in turn.
    void takeLiveFrame(const FrameValue& frame, std::string_view wire) override;
    /// Says once, behind the daily log's write, that memory ran out while a beacon of the
    /// arrival was handed on, and where its frame is.
    void arrivalEnded() override;
    void addCounts(LiveReceiverCounts& counts) const override;

    /// Adds `sink` behind those added before; it must outlive the decoder or be removed.
    void addSink(LiveBeaconSink& sink);
    void removeSink(const LiveBeaconSink& sink);

private:
    const DailyLogWriter& m_log;
    std::function<void(std::string_view)> m_status;
    std::vector<LiveBeaconSink*> m_sinks;
    std::uint64_t m_decoded = 0;
    bool m_outOfMemory = false;  // a sink ran out of memory in this arrival
};

}  // namespace zephyra
