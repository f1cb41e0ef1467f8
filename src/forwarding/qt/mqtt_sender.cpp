// The MQTT sender on the Qt thread: the messages in flight and their PUBACKs, run by the outbox
// driver; the connection itself runs on MqttClient's thread.
#include "forwarding/qt/mqtt_sender.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/beacon_export.h"
#include "core/text.h"
#include "forwarding/qt/outbox_driver.h"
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

/// The broker: the session, the messages in flight by id and the PUBACKs they wait for.
class MqttSender::Target : public OutboxTarget {
public:
    Target(MqttSender& sender, Outbox& outbox, MqttConnection connection, const std::string& topic,
           std::string station, const Clock& clock, const MqttOptions& options);
    /// Stops the connection's events first; never waits for a name lookup.
    ~Target() override { m_client.reset(); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    OutboxDriver& runner() { return *m_driver; }
    const OutboxDriver& runner() const { return *m_driver; }

    WritePace pace() const override { return {m_window, kReadBytes, true, {}}; }
    bool connect() override;
    void write(std::vector<OutboxEntry> entries) override;

private:
    void onEvent(const MqttClientEvent& event);
    void onAcknowledged();
    void onEnded(const MqttEnd& end);
    /// Counts a PUBACK of entry `sequence`: reported as sent once all of its messages have one.
    void acknowledged(std::uint64_t sequence);
    /// A message could not be handed over: ends the session, which starts again from the cursor.
    void publishFailed(const MqttPublishResult& result);

    MqttSender& m_sender;
    std::size_t m_window;
    std::string m_station;
    std::string m_label;  ///< host:port
    std::string m_beaconTopic;
    std::string m_latestTopic;
    std::string m_publishError;  ///< why a message was not taken, for the ending it causes
    std::unique_ptr<OutboxDriver> m_driver;

    std::uint64_t m_session = 0;
    std::unordered_map<int, std::uint64_t> m_messages;  ///< message id -> entry sequence
    /// The messages without PUBACK of each entry in flight.
    std::unordered_map<std::uint64_t, int> m_unacknowledged;

    // Last, and reset first: its thread posts events to the sender until it is destroyed.
    std::unique_ptr<MqttClient> m_client;
};

MqttSender::Target::Target(MqttSender& sender, Outbox& outbox, MqttConnection connection,
                           const std::string& topic, std::string station, const Clock& clock,
                           const MqttOptions& options)
    : m_sender(sender),
      m_window(std::max<std::size_t>(options.window, 1)),
      m_station(std::move(station)),
      m_label(MqttBrokerLabel(connection.host, connection.port)),
      m_beaconTopic(topic + std::string(kMqttBeaconSubtopic)),
      m_latestTopic(topic + std::string(kMqttLatestSubtopic)) {
    std::optional<Outbox::CursorId> cursor;
    if (!MqttClient::isPublishTopic(m_beaconTopic)) {
        sender.noteForStart("MQTT: " + topic +
                            " is not a topic to publish to; nothing is published");
    } else {
        cursor = outbox.openCursor(MqttCursorName(connection.host, connection.port, topic));
        if (!cursor) {
            sender.noteForStart("MQTT: nothing is published to " + m_label + ": " +
                                outbox.lastError());
        }
    }
    m_driver = std::make_unique<OutboxDriver>(
        outbox, cursor, *this, clock, options.retry,
        DriverTexts{"MQTT", m_label, "MQTT: ", "a beacon", "sent"}, m_label + " " + topic, sender);
    if (!cursor) {
        return;
    }
    // Called on the client's thread: the event is handed to the sender's thread. Events still
    // queued when the sender is gone are dropped with it.
    m_client =
        std::make_unique<MqttClient>(std::move(connection), [this](const MqttClientEvent& event) {
            QMetaObject::invokeMethod(
                &m_sender, [this, event] { onEvent(event); }, Qt::QueuedConnection);
        });
}

bool MqttSender::Target::connect() {
    if (m_client) {
        m_session = m_client->connect();
    }
    return false;
}

void MqttSender::Target::onEvent(const MqttClientEvent& event) {
    if (event.session != m_session) {
        return;  // of a session that has ended
    }
    switch (event.kind) {
        case MqttClientEvent::Kind::Connected:
            m_driver->connected("connection accepted");
            break;
        case MqttClientEvent::Kind::Acknowledged:
            onAcknowledged();
            break;
        case MqttClientEvent::Kind::Ended:
            onEnded(event.end);
            break;
    }
}

void MqttSender::Target::acknowledged(std::uint64_t sequence) {
    const auto entry = m_unacknowledged.find(sequence);
    if (entry == m_unacknowledged.end()) {
        return;
    }
    if (--entry->second == 0) {
        m_unacknowledged.erase(entry);
        m_driver->sent(sequence);
    }
}

void MqttSender::Target::onAcknowledged() {
    const std::vector<int> acknowledgedIds = m_client->takeAcknowledged(m_session);
    for (const int id : acknowledgedIds) {
        const auto message = m_messages.find(id);
        if (message == m_messages.end()) {
            continue;
        }
        const std::uint64_t sequence = message->second;
        m_messages.erase(message);
        acknowledged(sequence);
    }
    if (acknowledgedIds.empty()) {
        return;
    }
    // A broker that took a message works: the next loss waits the first step again. One that
    // accepts the connection and drops it at once is waited for longer each time.
    m_driver->answered("PUBACK");
    m_driver->settle();
}

void MqttSender::Target::onEnded(const MqttEnd& end) {
    m_messages.clear();
    m_unacknowledged.clear();
    const std::string text = m_publishError.empty() ? end.text : std::exchange(m_publishError, {});
    m_driver->answered(text);

    RetryReport report;
    report.connectionLost = true;
    switch (end.kind) {
        case MqttEndKind::NotReached:
            report.text = " not reached (" + text + ")";
            break;
        case MqttEndKind::LoginRefused:
            report.text = " refused the login (" + text + "): check MQTT_USER and MQTT_PASSWORD";
            break;
        case MqttEndKind::Refused:
            report.text = " refused the connection (" + text + ")";
            break;
        case MqttEndKind::Lost:
            report.text = " lost the connection (" + text + ")";
            break;
    }
    // A broker out of reach is told once until it is reached again, whatever the wait and
    // the reason; each refusal once as well, as it asks for a change of the settings.
    const bool refusal = end.kind == MqttEndKind::LoginRefused || end.kind == MqttEndKind::Refused;
    report.key = refusal ? report.text : "out of reach";
    m_driver->retry(report);
}

void MqttSender::Target::write(std::vector<OutboxEntry> entries) {
    std::optional<std::uint64_t> newest;  ///< the entry of the batch's newest beacon
    std::string newestMessage;
    for (const OutboxEntry& entry : entries) {
        std::optional<std::string> message = MqttBeaconMessage(entry.bytes, m_station);
        if (!message) {
            m_driver->passed(entry.sequence);
            continue;
        }
        const MqttPublishResult result =
            m_client->publish(m_session, m_beaconTopic, *message, false);
        if (!result.messageId) {
            publishFailed(result);
            return;
        }
        m_messages[*result.messageId] = entry.sequence;
        m_unacknowledged[entry.sequence] = 1;
        newest = entry.sequence;
        newestMessage = std::move(*message);
    }
    if (newest) {
        const MqttPublishResult result =
            m_client->publish(m_session, m_latestTopic, newestMessage, true);
        if (!result.messageId) {
            publishFailed(result);
            return;
        }
        m_messages[*result.messageId] = *newest;
        ++m_unacknowledged[*newest];
    }
}

void MqttSender::Target::publishFailed(const MqttPublishResult& result) {
    // What went out of this batch is in flight and is sent again after the reconnect.
    if (!result.noConnection) {
        m_publishError = "message not taken: " + result.error;
        m_client->disconnect(m_session);
    }
    // Without a connection its Ended event is on its way.
}

MqttSender::MqttSender(Outbox& outbox, MqttConnection connection, const std::string& topic,
                       std::string station, const Clock& clock, MqttOptions options,
                       QObject* parent)
    : QObject(parent),
      m_target(std::make_unique<Target>(*this, outbox, std::move(connection), topic,
                                        std::move(station), clock, options)) {}

MqttSender::~MqttSender() {
    m_target.reset();
}

void MqttSender::start() {
    tellSetupNotes();
    m_target->runner().start();
    changed();
}

void MqttSender::wake() {
    m_target->runner().wake();
    changed();
}

bool MqttSender::connected() const {
    return m_target->runner().connected();
}

ForwardTargetCounts MqttSender::counts() const {
    return m_target->runner().counts();
}

std::string MqttSender::toolTipText() const {
    return m_target->runner().toolTipLine();
}

bool MqttSender::isIdle() const {
    return m_target->runner().isIdle();
}

}  // namespace zephyra
