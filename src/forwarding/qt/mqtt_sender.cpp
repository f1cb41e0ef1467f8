// The MQTT sender on the Qt thread: the outbox, the window of messages in flight, the retries
// and the texts; the connection itself runs on MqttClient's thread.
#include "forwarding/qt/mqtt_sender.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "core/beacon_export.h"
#include "core/text.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

namespace {

/// The most bytes read from the outbox at once besides the first entry.
constexpr std::size_t kReadBytes = 1024 * 1024;

}  // namespace

std::string MqttBrokerLabel(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + DecimalText(port);
}

std::string MqttCursorName(const std::string& host, int port, const std::string& topic) {
    return "MQTT " + MqttBrokerLabel(host, port) + " " + topic;
}

std::optional<std::string> MqttBeaconMessage(std::string_view entry, std::string_view station) {
    const std::optional<QueuedBeacon> queued = ParseQueuedBeaconEntry(entry);
    if (!queued) {
        return std::nullopt;
    }
    const std::optional<Beacon> beacon = DecodeQueuedFrame(queued->frame);
    if (!beacon) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> frame(
        reinterpret_cast<const std::uint8_t*>(queued->frame.data()), queued->frame.size());
    std::string message;
    AppendBeaconJson(message, *beacon, {queued->rxMilliseconds, station, frame});
    return message;
}

MqttSender::MqttSender(Outbox& outbox, MqttConnection connection, const std::string& topic,
                       std::string station, const Clock& clock, MqttOptions options,
                       QObject* parent)
    : QObject(parent),
      m_outbox(outbox),
      m_clock(clock),
      m_options(std::move(options)),
      m_station(std::move(station)),
      m_label(MqttBrokerLabel(connection.host, connection.port)),
      m_beaconTopic(topic + std::string(kMqttBeaconSubtopic)),
      m_latestTopic(topic + std::string(kMqttLatestSubtopic)),
      m_backoff(m_options.retry) {
    m_options.window = std::max<std::size_t>(m_options.window, 1);
    m_counts.label = m_label + " " + topic;
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { connectNow(); });

    if (!MqttClient::isPublishTopic(m_beaconTopic)) {
        m_setupNotes.push_back("MQTT: " + topic +
                               " is not a topic to publish to; nothing is published");
        return;
    }
    m_cursor = m_outbox.openCursor(MqttCursorName(connection.host, connection.port, topic));
    if (!m_cursor) {
        m_setupNotes.push_back("MQTT: nothing is published to " + m_label + ": " +
                               m_outbox.lastError());
        return;
    }
    // Called on the client's thread: the event is handed to this object's thread. Events still
    // queued when this object is gone are dropped with it.
    m_client =
        std::make_unique<MqttClient>(std::move(connection), [this](const MqttClientEvent& event) {
            QMetaObject::invokeMethod(
                this, [this, event] { onEvent(event); }, Qt::QueuedConnection);
        });
}

MqttSender::~MqttSender() {
    m_client.reset();
}

void MqttSender::start() {
    for (const std::string& note : std::exchange(m_setupNotes, {})) {
        report(note);
    }
    if (m_cursor) {
        reportNotices(m_outbox, *m_cursor, "MQTT: ");
    }
    connectNow();
    changed();
}

void MqttSender::wake() {
    fill();
    changed();
}

void MqttSender::connectNow() {
    if (m_client && !m_connected) {
        m_session = m_client->connect();
    }
}

void MqttSender::onEvent(const MqttClientEvent& event) {
    if (event.session != m_session) {
        return;  // of a session that has ended
    }
    switch (event.kind) {
        case MqttClientEvent::Kind::Connected:
            onConnected();
            break;
        case MqttClientEvent::Kind::Acknowledged:
            onAcknowledged();
            break;
        case MqttClientEvent::Kind::Ended:
            onEnded(event.end);
            break;
    }
}

void MqttSender::onConnected() {
    m_connected = true;
    m_counts.retryWait.reset();
    answered("connection accepted");
    if (!m_failureSaid.empty()) {
        m_failureSaid.clear();
        report("MQTT: " + m_label + " reached again");
    }
    m_nextSequence = 0;
    fill();
    changed();
}

void MqttSender::onAcknowledged() {
    const std::vector<int> acknowledged = m_client->takeAcknowledged(m_session);
    for (const int id : acknowledged) {
        const auto message = m_messages.find(id);
        if (message == m_messages.end()) {
            continue;
        }
        const std::uint64_t sequence = message->second;
        m_messages.erase(message);
        const auto entry =
            std::lower_bound(m_inFlight.begin(), m_inFlight.end(), sequence,
                             [](const InFlight& e, std::uint64_t s) { return e.sequence < s; });
        if (entry != m_inFlight.end() && entry->sequence == sequence && entry->unacknowledged > 0) {
            --entry->unacknowledged;
        }
    }
    if (acknowledged.empty()) {
        return;
    }
    // A broker that took a message works: the next loss waits the first step again. One that
    // accepts the connection and drops it at once is waited for longer each time.
    m_backoff.reset();
    answered("PUBACK");
    settle();
    fill();
    changed();
}

void MqttSender::onEnded(const MqttEnd& end) {
    m_connected = false;
    m_inFlight.clear();
    m_messages.clear();
    m_nextSequence = 0;
    const std::string text = m_publishError.empty() ? end.text : std::exchange(m_publishError, {});
    answered(text);
    const std::chrono::milliseconds wait = m_backoff.next();
    m_counts.retryWait = wait;

    std::string failure = "MQTT: " + m_label;
    switch (end.kind) {
        case MqttEndKind::NotReached:
            failure += " not reached (" + text + ")";
            break;
        case MqttEndKind::LoginRefused:
            failure += " refused the login (" + text + "): check MQTT_USER and MQTT_PASSWORD";
            break;
        case MqttEndKind::Refused:
            failure += " refused the connection (" + text + ")";
            break;
        case MqttEndKind::Lost:
            failure += " lost the connection (" + text + ")";
            break;
    }
    // A broker out of reach is told once until it is reached again, whatever the wait and
    // the reason; each refusal once as well, as it asks for a change of the settings.
    const bool refusal = end.kind == MqttEndKind::LoginRefused || end.kind == MqttEndKind::Refused;
    std::string said = refusal ? failure : "out of reach";
    if (said != m_failureSaid) {
        m_failureSaid = std::move(said);
        report(failure + "; trying again in " + WaitText(wait));
    }
    m_retryTimer.start(wait);
    changed();
}

void MqttSender::fill() {
    if (!m_connected || !m_cursor) {
        return;
    }
    const std::size_t room = m_options.window - std::min(m_options.window, m_inFlight.size());
    const std::uint64_t from = std::max(m_nextSequence, m_outbox.counts(*m_cursor).next);
    const std::uint64_t unread = m_outbox.nextSequence() - std::min(from, m_outbox.nextSequence());
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, unread));
    // Reading starts at the cursor, before the entries in flight: read only when at least as
    // many new entries come as are read again, so that each entry is read at most twice. The
    // PUBACKs that shrink the window call again.
    if (wanted == 0 || wanted < m_inFlight.size()) {
        return;
    }
    const std::vector<OutboxEntry> entries =
        m_outbox.read(*m_cursor, m_inFlight.size() + room, kReadBytes);
    reportNotices(m_outbox, *m_cursor, "MQTT: ");
    std::optional<std::size_t> newest;  ///< the entry of the batch's newest beacon
    std::string newestMessage;
    for (const OutboxEntry& entry : entries) {
        if (entry.sequence < m_nextSequence) {
            continue;  // in flight already
        }
        InFlight pending{entry.sequence, 0, false};
        if (std::optional<std::string> message = MqttBeaconMessage(entry.bytes, m_station)) {
            const MqttPublishResult result =
                m_client->publish(m_session, m_beaconTopic, *message, false);
            if (!result.messageId) {
                publishFailed(result);
                return;
            }
            m_messages[*result.messageId] = entry.sequence;
            pending.unacknowledged = 1;
            pending.beacon = true;
            newest = m_inFlight.size();
            newestMessage = std::move(*message);
        }
        m_inFlight.push_back(pending);
        m_nextSequence = entry.sequence + 1;
    }
    if (newest) {
        const MqttPublishResult result =
            m_client->publish(m_session, m_latestTopic, newestMessage, true);
        if (!result.messageId) {
            publishFailed(result);
            return;
        }
        m_messages[*result.messageId] = m_inFlight[*newest].sequence;
        ++m_inFlight[*newest].unacknowledged;
    }
    settle();
}

void MqttSender::settle() {
    std::optional<std::uint64_t> passed;
    while (!m_inFlight.empty() && m_inFlight.front().unacknowledged == 0) {
        if (m_inFlight.front().beacon) {
            ++m_counts.forwarded;
        }
        passed = m_inFlight.front().sequence;
        m_inFlight.pop_front();
    }
    if (passed && !m_outbox.acknowledge(*m_cursor, *passed)) {
        report("MQTT: " + m_outbox.lastError());
    }
}

void MqttSender::publishFailed(const MqttPublishResult& result) {
    // What went out of this batch is in flight and is sent again after the reconnect.
    if (!result.noConnection) {
        m_publishError = "message not taken: " + result.error;
        m_client->disconnect(m_session);
    }
    // Without a connection its Ended event is on its way.
}

void MqttSender::answered(std::string text) {
    m_counts.lastAnswer = std::move(text);
    m_counts.lastAnswerAt = UtcMilliseconds(m_clock);
}

ForwardTargetCounts MqttSender::counts() const {
    ForwardTargetCounts counts = m_counts;
    if (m_cursor) {
        const OutboxCursorCounts cursor = m_outbox.counts(*m_cursor);
        counts.waiting = cursor.waiting;
        counts.dropped = cursor.dropped;
        counts.damaged = cursor.damaged;
        counts.notQueued = cursor.notQueued;
    }
    if (!m_retryTimer.isActive()) {
        counts.retryWait.reset();
    }
    return counts;
}

std::string MqttSender::toolTipText() const {
    return TargetCountsLine("MQTT", counts(), "sent");
}

bool MqttSender::isIdle() const {
    return !m_cursor || m_outbox.counts(*m_cursor).waiting == 0;
}

}  // namespace zephyra
