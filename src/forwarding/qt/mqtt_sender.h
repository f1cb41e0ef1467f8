// The MQTT sender: publishes every queued beacon of the outbox as JSON to an MQTT broker, with a
// window of messages in flight, moving its cursor on as the PUBACKs come in.
#pragma once

#include <QObject>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/mqtt_client.h"
#include "forwarding/qt/outbox_sender.h"
#include "forwarding/retry_policy.h"
#include "forwarding/target_counts.h"

namespace zephyra {

/// The subtopics of every beacon and of the newest one (retained).
inline constexpr std::string_view kMqttBeaconSubtopic = "/beacon";
inline constexpr std::string_view kMqttLatestSubtopic = "/latest";

struct MqttOptions {
    RetryTimes retry;
    /// The most outbox entries published and not yet acknowledged at once.
    std::size_t window = 256;
};

/// The broker as texts show it: "host:port" ("[::1]:1883" for an IPv6 address).
std::string MqttBrokerLabel(const std::string& host, int port);

/// The name of the outbox cursor of a broker and topic: "MQTT host:port topic". It holds no
/// user name or password.
std::string MqttCursorName(const std::string& host, int port, const std::string& topic);

/// The JSON message of an outbox entry (AppendBeaconJson with `station`); no value for an entry
/// that is no queued beacon or does not decode.
std::optional<std::string> MqttBeaconMessage(std::string_view entry, std::string_view station);

/// Publishes each queued beacon of the outbox to `<topic>/beacon` with QoS 1 and, once per
/// batch read from the outbox, the newest of the batch to `<topic>/latest`, retained, so that a
/// dashboard started later shows it at once. Entries that are no beacons are passed without a
/// message.
///
/// The connection runs on MqttClient's thread; its events come back to this object's thread,
/// the only one that touches the outbox. Up to `window` entries are in flight; the cursor moves
/// on over the first entries whose messages are all acknowledged (PUBACK), so that a restart
/// sends again only what was not. A lost or refused connection forgets what was in flight and,
/// after the retry policy's wait, connects again and sends from the cursor: after an outage a
/// message may arrive twice, none is lost. The wait grows with every session that ends without
/// a PUBACK, accepted or not, and starts again at `retry.first` after one. The password is handed
/// to the client only; no text of this sender holds it.
class MqttSender : public QObject, public OutboxSender {
public:
    /// Publishes below `topic` to the broker of `connection`. `outbox` and `clock` must outlive
    /// the sender. `station` is the callsign put into each message (empty: none).
    MqttSender(Outbox& outbox, MqttConnection connection, const std::string& topic,
               std::string station, const Clock& clock, MqttOptions options = {},
               QObject* parent = nullptr);
    /// Stops the connection's events before anything they report to is gone; never waits for
    /// a name lookup.
    ~MqttSender() override;
    MqttSender(const MqttSender&) = delete;
    MqttSender& operator=(const MqttSender&) = delete;

    void start() override;
    void wake() override;
    /// "MQTT 127.0.0.1:1883 zephyra5/DL1ABC: 12 sent, 0 waiting, 0 rejected, 0 dropped; last
    /// answer PUBACK at 2026-12-13 10:21:33 UTC".
    std::string toolTipText() const override;
    /// True when every entry of the outbox is acknowledged (or when nothing can be sent).
    bool isIdle() const override;

    ForwardTargetCounts counts() const;
    /// Whether the broker has accepted the present connection.
    bool connected() const;

private:
    class Target;

    std::unique_ptr<Target> m_target;
};

}  // namespace zephyra
