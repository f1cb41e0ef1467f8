// The live link's forwarding: opening the outbox, starting the senders, queueing live beacons.
#include "window/forwarding_link.h"

#include <utility>

#include "core/text.h"
#include "forwarding/qt/influx_forwarder.h"
#include "forwarding/qt/mqtt_sender.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

// A missing latitude, longitude or NORAD id becomes 0. The callsign and the CA file are copied as
// they are.
ForwarderOptions SidsOptions(const ForwardingSettings& settings) {
    ForwarderOptions options;
    options.caFile = settings.caFile;
    options.station.callsign = settings.callsign;
    options.station.latitude = settings.latitude.value_or(0);
    options.station.longitude = settings.longitude.value_or(0);
    options.station.noradId = settings.noradId.value_or(0);
    return options;
}

// The clock is held by reference. Either callback may be empty; each use checks it first.
ForwardingLink::ForwardingLink(const Clock& clock, std::function<void(std::string_view)> status,
                               std::function<void()> changed)
    : m_clock(clock), m_status(std::move(status)), m_changed(std::move(changed)) {}

// Senders hold a reference to *m_outbox, so they are destroyed before it. m_sids points into
// m_senders and is cleared first.
ForwardingLink::~ForwardingLink() {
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
    // Recorded before teardown. The early return above also requires active(), so settings that
    // left forwarding off are always rebuilt.
    m_settings = settings;
    m_logFolder = logFolder;
    // Read before teardown, so `changed` fires only when existing tooltip lines have just
    // disappeared.
    const bool wasActive = active();
    m_sids = nullptr;
    m_senders.clear();
    m_outbox.reset();
    if (wasActive && m_changed) {
        m_changed();
    }
    // With no target or no log folder, forwarding stays off with no error text.
    if (!settings.anyTarget() || logFolder.empty()) {
        return {};
    }

    OutboxOptions options;
    // The size limit is computed in 64 bits.
    options.maxBytes = std::uint64_t{settings.outboxMegabytes} * kMebibyte;
    // For example, a log folder "/logs" gives the outbox folder "/logs/outbox".
    const std::string folder = logFolder + '/' + std::string(kOutboxFolderName);
    Outbox::OpenResult opened = Outbox::open(folder, options);
    const std::string what = settings.ready() ? "SatNOGS forwarding" : "Forwarding";
    // Another process holds the outbox, so this instance runs without forwarding. The reason is
    // returned for the status line.
    if (opened.status == OutboxOpenStatus::HeldByAnotherProcess) {
        return what + ": off in this instance: " + opened.reason;
    }
    if (opened.status != OutboxOpenStatus::Opened) {
        return what + ": off: " + opened.reason;
    }
    // The outbox is kept only after a successful open. Every sender made below reads this one
    // outbox.
    m_outbox = std::move(opened.outbox);

    // Senders are made in the order SiDS, MQTT, InfluxDB, which is the order their tooltip lines
    // appear in.
    if (settings.ready()) {
        auto sids = std::make_unique<SidsForwarder>(*m_outbox, settings.urls, m_clock,
                                                    SidsOptions(settings));
        // The raw pointer stays valid as long as the unique_ptr it came from stays in m_senders.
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
    // Callbacks are set before start, so texts a sender reports while starting already reach the
    // window.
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
    // Fires once after every sender has started, so the tooltip picks up the new lines.
    if (m_changed) {
        m_changed();
    }
    return {};
}

void ForwardingLink::forward(std::string_view frame, std::int64_t utcMilliseconds) {
    if (!m_outbox || m_senders.empty()) {
        return;
    }
    // Each beacon is appended once, with its reception time and a second time taken from
    // m_influxTimes for the same reception.
    const OutboxAppendResult appended = m_outbox->append(QueuedBeaconEntry(
        {utcMilliseconds, m_influxTimes.next(utcMilliseconds), std::string(frame)}));
    // When the append fails, the failure is reported and no sender is woken.
    if (!appended.appended) {
        if (m_status) {
            m_status("Forwarding: the beacon cannot be queued: " + appended.reason);
        }
        return;
    }
    // A full outbox drops its oldest unsent entries to make room. The new beacon is still queued
    // and the senders are still woken.
    if (appended.dropped > 0 && m_status) {
        m_status("Forwarding: the outbox is full: the " + DecimalText(appended.dropped) +
                 " oldest beacons not yet sent were dropped");
    }
    for (const auto& sender : m_senders) {
        sender->wake();
    }
}

// With forwarding off there are no senders, so the link counts as idle.
bool ForwardingLink::isIdle() const {
    for (const auto& sender : m_senders) {
        if (!sender->isIdle()) {
            return false;
        }
    }
    return true;
}

std::string ForwardingLink::toolTipText() const {
    std::string text;
    for (const auto& sender : m_senders) {
        const std::string lines = sender->toolTipText();
        if (!lines.empty()) {
            // Senders with no lines are skipped, so the joined text has no blank lines.
            text += text.empty() ? "" : "\n";
            text += lines;
        }
    }
    return text;
}

}  // namespace zephyra
