// The live link's forwarding: the outbox beside the daily logs and the senders that empty it
// (SiDS, MQTT, InfluxDB), made from the station's forwarding settings and made again whenever
// they change. Every live beacon is queued once; each sender reads it through its own cursor.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/station_settings.h"
#include "core/beacon_export.h"
#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/outbox_sender.h"
#include "forwarding/qt/sids_forwarder.h"
#include "sources/live_beacons.h"

namespace zephyra {

/// The folder of the outbox inside the daily logs' folder.
inline constexpr std::string_view kOutboxFolderName = "outbox";

/// The outbox's folder for the daily logs in `logFolder`.
std::string OutboxFolder(const std::string& logFolder);

/// The most live beacons that wait in memory while the outbox cannot take them (a full disk);
/// each one beyond is lost, and counted for every target as not queued.
inline constexpr std::size_t kHeldBeaconLimit = 10000;
/// How often the outbox is tried again while beacons wait in memory, besides at each new beacon.
inline constexpr std::chrono::milliseconds kHeldRetryInterval{5000};

/// The SiDS sender's options for `settings`: the station and the extra certificate authority.
ForwarderOptions SidsOptions(const ForwardingSettings& settings);

class ForwardingLink final : public LiveBeaconSink {
public:
    /// `status` receives the sender's texts for the status line, `changed` is called whenever
    /// the tooltip lines change. `clock` must outlive the link.
    ForwardingLink(const Clock& clock, std::function<void(std::string_view)> status,
                   std::function<void()> changed);
    ~ForwardingLink() override;
    ForwardingLink(const ForwardingLink&) = delete;
    ForwardingLink& operator=(const ForwardingLink&) = delete;

    /// Keeps the running senders when `settings` and `logFolder` are those they were made with.
    /// Else lets go of the senders and the outbox, then, when `settings` name a target (SiDS
    /// switched on and complete, an MQTT broker, an InfluxDB) and there is a log folder, opens
    /// the outbox in `<logFolder>/outbox/` and starts a sender for each target. Gives a text for
    /// the status line when forwarding cannot run (the outbox is held by another process or
    /// cannot be opened), else the empty text.
    std::string apply(const ForwardingSettings& settings, const std::string& logFolder);

    /// Queues a live beacon's frame (after its KISS command byte) received at `utcMilliseconds`
    /// for every sender; nothing when forwarding is off. When the outbox cannot take it (a full
    /// disk), the beacon waits in memory with those before it, up to kHeldBeaconLimit, and they
    /// are appended in order as soon as the outbox takes them again: at the next beacon or
    /// within kHeldRetryInterval. Beacons beyond the limit are counted for every target as not
    /// queued. The status line hears when the outbox first refuses, when beacons are first
    /// lost, and once it takes them again, how many could not be queued.
    void forward(std::string_view frame, std::int64_t utcMilliseconds);
    /// Forwards a live beacon's frame at its reception time.
    void takeLiveBeacon(const ReceivedBeacon& beacon) override;

    /// The settings last applied.
    const ForwardingSettings& settings() const { return m_settings; }
    /// Whether beacons are being forwarded.
    bool active() const { return !m_senders.empty(); }
    /// True when no sender has anything in flight, planned or waiting, and no beacon waits in
    /// memory for the outbox.
    bool isIdle() const;
    /// The senders' tooltip lines, one per target; empty when forwarding is off.
    std::string toolTipText() const;
    /// The SiDS sender, while SiDS forwarding is on: its counts per URL.
    const SidsForwarder* forwarder() const { return m_sids; }

private:
    void report(const std::string& text) const;
    /// Appends the beacons waiting in memory to the outbox, oldest first, until it refuses one.
    /// Says it when the outage ends.
    void appendHeld();

    const Clock& m_clock;
    std::function<void(std::string_view)> m_status;
    std::function<void()> m_changed;
    ForwardingSettings m_settings;  ///< what the running senders were made with
    std::string m_logFolder;
    InfluxTimeSpacing m_influxTimes;
    // The senders read the outbox: they go first.
    std::unique_ptr<Outbox> m_outbox;
    std::vector<std::unique_ptr<OutboxSender>> m_senders;
    SidsForwarder* m_sids = nullptr;  ///< one of m_senders, when SiDS forwarding is on
    // Beacons the outbox could not take yet, as outbox entries, oldest first.
    std::deque<std::string> m_held;
    QTimer m_heldRetry;
    std::string m_outageReason;        ///< why the outbox refused the last beacon
    std::uint64_t m_lostInOutage = 0;  ///< beacons lost since the outbox first refused
};

}  // namespace zephyra
