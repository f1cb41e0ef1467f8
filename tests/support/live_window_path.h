// The live path of a window as the station wires it, for the tests of the sources alone: the
// window's store first, then the daily log and the beacon decoder, whose beacons a test may
// watch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "sources/daily_log.h"
#include "sources/live_beacons.h"
#include "sources/live_receiver.h"
#include "sources/live_window_sink.h"

namespace zephyra::test {

/// A beacon sink that calls a function.
class BeaconWatch final : public LiveBeaconSink {
public:
    explicit BeaconWatch(std::function<void(const ReceivedBeacon&)> seen)
        : m_seen(std::move(seen)) {}
    void takeLiveBeacon(const ReceivedBeacon& beacon) override { m_seen(beacon); }

private:
    std::function<void(const ReceivedBeacon&)> m_seen;
};

class LiveWindowPath {
public:
    /// Adds the window's sinks for `sources` and a daily log in `logFolder` to `receiver`, which
    /// must outlive the path.
    LiveWindowPath(LiveReceiver& receiver, const SourceContext& sources, std::string logFolder)
        : log(std::move(logFolder)),
          shown(sources, log),
          decoder(log, [&window =
                            sources.window](std::string_view text) { window.setStatusText(text); }),
          m_receiver(receiver) {
        receiver.addSink(shown);
        receiver.addSink(log);
        receiver.addSink(decoder);
    }
    ~LiveWindowPath() {
        m_receiver.removeSink(shown);
        m_receiver.removeSink(log);
        m_receiver.removeSink(decoder);
    }
    LiveWindowPath(const LiveWindowPath&) = delete;
    LiveWindowPath& operator=(const LiveWindowPath&) = delete;

    /// Hands every decoded beacon to `seen` from now on.
    void watchBeacons(std::function<void(const ReceivedBeacon&)> seen) {
        m_watch = std::make_unique<BeaconWatch>(std::move(seen));
        decoder.addSink(*m_watch);
    }

    DailyLogWriter log;
    LiveWindowSink shown;
    LiveBeaconDecoder decoder;

private:
    LiveReceiver& m_receiver;
    std::unique_ptr<BeaconWatch> m_watch;
};

/// A receiver over the window's live path.
struct WindowReceiver {
    WindowReceiver(const SourceContext& sources, std::string logFolder)
        : receiver(sources.clock), path(receiver, sources, std::move(logFolder)) {}

    LiveReceiver receiver;
    LiveWindowPath path;
};

}  // namespace zephyra::test
