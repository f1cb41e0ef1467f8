// The live link's forwarding: the outbox beside the daily logs and the senders that empty it
// (SiDS, MQTT, InfluxDB), made from the station's forwarding settings and made again whenever
// they change. Every live beacon is queued once; each sender reads it through its own cursor.
#pragma once

#include <cstdint>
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

namespace zephyra {

/// The folder of the outbox inside the daily logs' folder.
inline constexpr std::string_view kOutboxFolderName = "outbox";

/// The SiDS sender's options for `settings`: the station and the extra certificate authority.
ForwarderOptions SidsOptions(const ForwardingSettings& settings);

class ForwardingLink {
public:
    /// `status` receives the sender's texts for the status line, `changed` is called whenever
    /// the tooltip lines change. `clock` must outlive the link.
    ForwardingLink(const Clock& clock, std::function<void(std::string_view)> status,
                   std::function<void()> changed);
    ~ForwardingLink();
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
    /// for every sender; nothing when forwarding is off.
    void forward(std::string_view frame, std::int64_t utcMilliseconds);

    /// Whether beacons are being forwarded.
    bool active() const { return !m_senders.empty(); }
    /// True when no sender has anything in flight, planned or waiting.
    bool isIdle() const;
    /// The senders' tooltip lines, one per target; empty when forwarding is off.
    std::string toolTipText() const;
    /// The SiDS sender, while SiDS forwarding is on (tests).
    const SidsForwarder* forwarder() const { return m_sids; }
    /// The outbox, while forwarding is on (tests).
    const Outbox* outbox() const { return m_outbox.get(); }

private:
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
};

}  // namespace zephyra
