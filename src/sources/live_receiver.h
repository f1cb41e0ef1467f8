// The receive path of the live KISS link: frames cut from the stream are read once against the
// clock and handed, one frame value each, to the receiver's sinks (the window's store, the daily
// log, the beacon decoder). Plain C++; the link lives in qt/.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/frame.h"
#include "sources/stream_deframer.h"

namespace zephyra {

/// Running totals of the live path, for the status display, tests and benchmarks: the
/// receiver's own and those of its sinks.
struct LiveReceiverCounts {
    std::uint64_t frames = 0;            ///< complete frames cut from the stream
    std::uint64_t beaconFrames = 0;      ///< frames of beacon length, handed to the sinks
    std::uint64_t otherFrames = 0;       ///< frames of any other length, dropped
    std::uint64_t decodedBeacons = 0;    ///< frames the decoder took as the satellite's beacons
    std::uint64_t notStoredBeacons = 0;  ///< of those, beacons that found the window's store full
    std::uint64_t loggedFrames = 0;      ///< beacon-length frames written to the daily log
    std::uint64_t loggedBytes = 0;  ///< bytes written to the daily log, timestamp frames included
    std::uint64_t logFailures = 0;  ///< daily-log writes that failed
};

/// What takes the live frames of beacon length. Within one arrival of stream bytes, every sink
/// takes each frame in turn, then hears that the arrival ended.
class LiveFrameSink {
public:
    virtual ~LiveFrameSink() = default;
    /// One frame: its bytes (command byte first, unescaped) and its reception time, read once
    /// from the clock (`time.text` "yyyy-MM-dd HH:nn:ss.fff", `time.instant` set); `wire` is the
    /// frame exactly as it came over the link, its FENDs included. Valid only until this
    /// returns.
    virtual void takeLiveFrame(const FrameValue& frame, std::string_view wire) = 0;
    /// Every frame of the arrival has been taken.
    virtual void arrivalEnded() {}
    /// The link was switched on: what was received before belongs to another session.
    virtual void linkSwitchedOn() {}
    /// A new connection begins (also after an automatic reconnect).
    virtual void connectionStarted() {}
    /// Adds the sink's own totals to `counts`.
    virtual void addCounts(LiveReceiverCounts& /*counts*/) const {}
};

class LiveReceiver {
public:
    /// `clock` gives each frame its reception time; it must outlive the receiver.
    explicit LiveReceiver(const Clock& clock) : m_clock(clock) {}

    /// Adds `sink` behind those added before; it must outlive the receiver or be removed.
    void addSink(LiveFrameSink& sink);
    /// Hands no further frame to `sink`.
    void removeSink(const LiveFrameSink& sink);

    /// Handles one arrival of stream bytes: every complete frame of beacon length goes to the
    /// sinks with one reading of the clock; frames of other lengths are dropped; an unfinished
    /// frame waits for the next arrival. Arrivals without a beacon-length frame end nothing.
    void receive(std::string_view bytes);

    /// The link was switched on (see LiveFrameSink::linkSwitchedOn).
    void switchedOn();
    /// Forgets the unfinished frame, for a new connection, and tells the sinks.
    void reset();

    /// The receiver's totals with those of its sinks.
    LiveReceiverCounts counts() const;
    const kiss::StreamDeframer& deframer() const { return m_deframer; }

private:
    const Clock& m_clock;
    kiss::StreamDeframer m_deframer;
    std::vector<LiveFrameSink*> m_sinks;
    LiveReceiverCounts m_counts;
};

}  // namespace zephyra
