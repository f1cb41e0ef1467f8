// The live beacons: each live frame is decoded once, and a beacon of the satellite goes with its
// reception time, its frame and its daily log to the beacon sinks (the history window, the
// forwarding).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    /// after it among the receiver's sinks.
    explicit LiveBeaconDecoder(const DailyLogWriter& log) : m_log(log) {}

    /// Decodes the frame; a beacon of the satellite goes to every beacon sink in turn.
    void takeLiveFrame(const FrameValue& frame, std::string_view wire) override;
    void addCounts(LiveReceiverCounts& counts) const override;

    /// Adds `sink` behind those added before; it must outlive the decoder or be removed.
    void addSink(LiveBeaconSink& sink);
    void removeSink(const LiveBeaconSink& sink);

    /// Beacons that could not be handed on because memory ran out.
    std::uint64_t lostToMemory() const { return m_lostToMemory; }

private:
    const DailyLogWriter& m_log;
    std::vector<LiveBeaconSink*> m_sinks;
    std::uint64_t m_decoded = 0;
    std::uint64_t m_lostToMemory = 0;
};

}  // namespace zephyra
