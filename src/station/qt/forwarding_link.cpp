// The live link's forwarding: opening the outbox, starting the senders, queueing live beacons.
#include "station/qt/forwarding_link.h"

#include <iostream>
#include <utility>

#include "core/text.h"
#include "forwarding/qt/influx_forwarder.h"
#include "forwarding/qt/mqtt_sender.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

// A log folder "logs" gives "logs/outbox".
std::string OutboxFolder(const std::string& logFolder) {
    return logFolder + '/' + std::string(kOutboxFolderName);
}

ForwarderOptions SidsOptions(const ForwardingSettings& settings) {
    ForwarderOptions options;
    options.caFile = settings.caFile;
    options.station.callsign = settings.callsign;
    // A coordinate or NORAD id that is not set is sent as 0.
    options.station.latitude = settings.latitude.value_or(0);
    options.station.longitude = settings.longitude.value_or(0);
    options.station.noradId = settings.noradId.value_or(0);
    return options;
}

ForwardingLink::ForwardingLink(const Clock& clock, std::function<void(std::string_view)> status,
                               std::function<void()> changed)
    : m_clock(clock), m_status(std::move(status)), m_changed(std::move(changed)) {
    m_heldRetry.setInterval(kHeldRetryInterval);
    // The timer runs only during an outage. forward and appendHeld start it when the outbox
    // refuses a beacon, and appendHeld stops it once every held beacon is in.
    QObject::connect(&m_heldRetry, &QTimer::timeout, [this] { appendHeld(); });
}

ForwardingLink::~ForwardingLink() {
    // One last try to put the held beacons into the outbox before it closes.
    if (!m_held.empty() && m_outbox) {
        appendHeld();
    }
    if (!m_held.empty()) {
        // The window is going; standard error is the one place left to say it.
        std::cerr << "zephyra5-decoder: the outbox could not take "
                  << CountText(m_held.size() + m_lostInOutage) << " beacons: " << m_outageReason
                  << '\n';
    }
    // The senders go before the outbox they read. m_sids points into m_senders, so it is cleared
    // first and is never left pointing at a destroyed sender.
    m_sids = nullptr;
    m_senders.clear();
    m_outbox.reset();
}

std::string ForwardingLink::apply(const ForwardingSettings& settings,
                                  const std::string& logFolder) {
    // The same settings keep the running senders: a request in flight is not cut off and sent
    // again.
    if (active() && settings == m_settings && logFolder == m_logFolder) {
        return {};
    }
    m_settings = settings;
    m_logFolder = logFolder;
    // Taken before the senders are cleared, because active() is false afterwards. Matching
    // settings whose senders never started, because the outbox could not open, are tried again
    // rather than kept.
    const bool wasActive = active();
    m_sids = nullptr;
    m_senders.clear();
    m_outbox.reset();
    // Lets the tooltip lose the old senders' lines even when no new senders follow.
    if (wasActive && m_changed) {
        m_changed();
    }
    // With no target or no log folder, forwarding stays off. Beacons held in memory for the old
    // outbox are dropped, and a status line says how many.
    if (!settings.anyTarget() || logFolder.empty()) {
        if (!m_held.empty()) {
            report("Forwarding: off; the " + CountText(m_held.size()) +
                   " beacons that waited in memory for the outbox are not queued");
            m_held.clear();
            m_heldRetry.stop();
        }
        return {};
    }

    OutboxOptions options;
    // Widened to 64 bits before multiplying, so a large megabyte setting does not overflow.
    options.maxBytes = std::uint64_t{settings.outboxMegabytes} * kMebibyte;
    Outbox::OpenResult opened = Outbox::open(OutboxFolder(logFolder), options);
    const std::string what = settings.ready() ? "SatNOGS forwarding" : "Forwarding";
    // An outbox held by another process gets wording that names only this instance as off. Other
    // failures carry the outbox's own reason.
    if (opened.status == OutboxOpenStatus::HeldByAnotherProcess) {
        return what + ": off in this instance: " + opened.reason;
    }
    if (opened.status != OutboxOpenStatus::Opened) {
        return what + ": off: " + opened.reason;
    }
    m_outbox = std::move(opened.outbox);

    // Senders are made in a fixed order (SiDS, MQTT, InfluxDB), and the tooltip lines follow that
    // order.
    if (settings.ready()) {
        auto sids = std::make_unique<SidsForwarder>(*m_outbox, settings.urls, m_clock,
                                                    SidsOptions(settings));
        m_sids = sids.get();
        m_senders.push_back(std::move(sids));
    }
    if (settings.mqtt.enabled()) {
        MqttConnection broker;
        broker.host = settings.mqtt.host;
        broker.port = settings.mqtt.port;
        broker.user = settings.mqtt.user;
        broker.password = settings.mqtt.password;
        broker.tls = settings.mqtt.tls;
        m_senders.push_back(std::make_unique<MqttSender>(
            *m_outbox, std::move(broker), settings.mqtt.topic, settings.callsign, m_clock));
    }
    if (settings.influx.enabled()) {
        InfluxOptions influx;
        influx.url = settings.influx.url;
        influx.token = settings.influx.token;
        influx.user = settings.influx.user;
        influx.password = settings.influx.password;
        influx.station = settings.callsign;
        m_senders.push_back(std::make_unique<InfluxForwarder>(*m_outbox, influx, m_clock));
    }
    for (const auto& sender : m_senders) {
        sender->setStatusCallback([this](std::string_view text) {
            if (m_status) {
                m_status(text);
            }
        });
        sender->setChangeCallback([this] {
            if (m_changed) {
                m_changed();
            }
        });
        sender->start();
    }
    // Beacons that waited for the outbox of the settings before go to this one.
    appendHeld();
    if (m_changed) {
        m_changed();
    }
    return {};
}

void ForwardingLink::report(const std::string& text) const {
    if (m_status) {
        m_status(text);
    }
}

void ForwardingLink::forward(std::string_view frame, std::int64_t utcMilliseconds) {
    // When apply left no outbox or no sender, the beacon is neither queued nor held.
    if (!m_outbox || m_senders.empty()) {
        return;
    }
    // The entry carries the reception time, the spaced time InfluxTimeSpacing gives for it, and
    // the frame.
    std::string entry = QueuedBeaconEntry(
        {utcMilliseconds, m_influxTimes.next(utcMilliseconds), std::string(frame)});
    // A beacon goes straight to the outbox only while none are held. Otherwise it joins the queue
    // behind the held ones, so the order is kept.
    if (m_held.empty()) {
        const OutboxAppendResult appended = m_outbox->append(entry);
        if (appended.appended) {
            if (appended.dropped > 0) {
                report("Forwarding: the outbox is full: the " + CountText(appended.dropped) +
                       " oldest beacons not yet sent were dropped");
            }
            for (const auto& sender : m_senders) {
                sender->wake();
            }
            return;
        }
        // The first refusal starts an outage: its reason is kept, the lost count restarts at 0 and
        // the retry timer starts. The beacon then falls through to be held.
        m_outageReason = appended.reason;
        m_lostInOutage = 0;
        report("Forwarding: the outbox cannot take beacons (" + m_outageReason + "); up to " +
               CountText(kHeldBeaconLimit) + " wait in memory until it can");
        m_heldRetry.start();
    }
    if (m_held.size() < kHeldBeaconLimit) {
        m_held.push_back(std::move(entry));
    } else {
        m_outbox->countNotQueued(1);
        // The post-increment makes only the first lost beacon of an outage produce a report. Every
        // lost beacon is still counted by the outbox as not queued.
        if (m_lostInOutage++ == 0) {
            report("Forwarding: the outbox still cannot take beacons (" + m_outageReason +
                   ") and " + CountText(kHeldBeaconLimit) +
                   " wait in memory: further beacons are not queued");
        }
        if (m_changed) {
            m_changed();
        }
    }
    // Tries the held beacons at once, this one included. Right after a fresh refusal this is a
    // second try, and it stops at the first entry still refused.
    appendHeld();
}

void ForwardingLink::takeLiveBeacon(const ReceivedBeacon& beacon) {
    // Only live beacons come here: files opened from disk are never forwarded.
    if (beacon.time.instant) {
        forward(beacon.frame, *beacon.time.instant);
    }
}

void ForwardingLink::appendHeld() {
    if (m_held.empty() || !m_outbox) {
        return;
    }
    std::uint64_t dropped = 0;
    // Oldest first. A refusal leaves the refused beacon and every later one held, so no beacon
    // overtakes an earlier one.
    while (!m_held.empty()) {
        const OutboxAppendResult appended = m_outbox->append(m_held.front());
        if (!appended.appended) {
            m_outageReason = appended.reason;
            if (!m_heldRetry.isActive()) {
                m_heldRetry.start();
            }
            return;
        }
        dropped += appended.dropped;
        m_held.pop_front();
    }
    // Reached only when every held beacon is in. The outage is over, and the report gives the
    // number lost beyond the limit, or says none was lost.
    m_heldRetry.stop();
    if (dropped > 0) {
        report("Forwarding: the outbox is full: the " + CountText(dropped) +
               " oldest beacons not yet sent were dropped");
    }
    if (m_lostInOutage > 0) {
        report("Forwarding: the outbox could not take " + CountText(m_lostInOutage) +
               " beacons: " + m_outageReason);
    } else {
        report("Forwarding: the outbox takes beacons again; none was lost");
    }
    m_lostInOutage = 0;
    // Senders are woken only once the whole backlog is in the outbox.
    for (const auto& sender : m_senders) {
        sender->wake();
    }
    if (m_changed) {
        m_changed();
    }
}

bool ForwardingLink::isIdle() const {
    if (!m_held.empty()) {
        return false;
    }
    for (const auto& sender : m_senders) {
        if (!sender->isIdle()) {
            return false;
        }
    }
    return true;
}

std::string ForwardingLink::toolTipText() const {
    std::string text;
    // The held-beacons line comes first, then each sender's lines, joined by newlines with none at
    // the start.
    if (!m_held.empty()) {
        text = "Outbox: " + CountText(m_held.size()) + " beacons wait in memory (" +
               m_outageReason + ")";
    }
    for (const auto& sender : m_senders) {
        const std::string lines = sender->toolTipText();
        if (!lines.empty()) {
            text += text.empty() ? "" : "\n";
            text += lines;
        }
    }
    return text;
}

}  // namespace zephyra
