// The live receive path: frames cut from the stream, one clock reading each, to the sinks.
#include "sources/live_receiver.h"

#include <algorithm>
#include <string>

#include "core/decoder.h"

namespace zephyra {

void LiveReceiver::addSink(LiveFrameSink& sink) {
    m_sinks.push_back(&sink);
}

void LiveReceiver::removeSink(const LiveFrameSink& sink) {
    std::erase(m_sinks, &sink);
}

void LiveReceiver::receive(std::string_view bytes) {
    const std::vector<kiss::DeframedFrame> frames = m_deframer.feed(bytes);
    bool anyBeacon = false;
    for (const kiss::DeframedFrame& deframed : frames) {
        ++m_counts.frames;
        if (deframed.frame.size() != static_cast<std::size_t>(kKissBeaconLength)) {
            ++m_counts.otherFrames;
            continue;
        }
        ++m_counts.beaconFrames;
        anyBeacon = true;
        // One reading of the clock is the frame's reception time everywhere: the record, the
        // daily log's name and timestamp frame, and every forwarded time.
        const std::string rxTime = UtcNowText(m_clock);
        FrameValue frame;
        frame.bytes = {reinterpret_cast<const std::uint8_t*>(deframed.frame.data()),
                       deframed.frame.size()};
        frame.length = deframed.frame.size();
        frame.time.text = rxTime;
        frame.time.instant = ParseUtcMilliseconds(rxTime);
        for (LiveFrameSink* sink : m_sinks) {
            sink->takeLiveFrame(frame, deframed.wire);
        }
    }
    if (!anyBeacon) {
        return;
    }
    for (LiveFrameSink* sink : m_sinks) {
        sink->arrivalEnded();
    }
}

void LiveReceiver::switchedOn() {
    for (LiveFrameSink* sink : m_sinks) {
        sink->linkSwitchedOn();
    }
}

void LiveReceiver::reset() {
    m_deframer.clear();
    for (LiveFrameSink* sink : m_sinks) {
        sink->connectionStarted();
    }
}

LiveReceiverCounts LiveReceiver::counts() const {
    LiveReceiverCounts counts = m_counts;
    for (const LiveFrameSink* sink : m_sinks) {
        sink->addCounts(counts);
    }
    return counts;
}

}  // namespace zephyra
