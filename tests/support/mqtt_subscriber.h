// An MQTT subscriber for tests and benchmarks, over libmosquitto on a thread of its own: it
// subscribes to a filter on 127.0.0.1 with QoS 1 and keeps every message it gets, in order.
// With an id its session is persistent, so that the broker keeps what comes while it is away
// (a broker restart). Its calls do not block: tests wait on its counts with QTest::qWaitFor,
// which lets the sender under test run meanwhile. Long runs hand each message to a handler
// instead of keeping it.
#pragma once

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/mosquitto_broker.h"

namespace zephyra::test {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;

    friend bool operator==(const MqttMessage&, const MqttMessage&) = default;
};

class MqttSubscriber {
public:
    /// Called on the subscriber's thread for each message.
    using Handler = std::function<void(const MqttMessage&)>;

    /// Connects to the broker on `port` and subscribes to `filter` ("zephyra5/#"). With `id`,
    /// a persistent session of that name; `login` when the broker asks for one. With
    /// `onMessage`, messages go there and are not kept.
    MqttSubscriber(int port, std::string filter, const std::string& id = {},
                   const MosquittoLogin& login = {}, Handler onMessage = {})
        : m_filter(std::move(filter)), m_onMessage(std::move(onMessage)) {
        static const int initialised = mosquitto_lib_init();
        (void)initialised;
        m_mosq = mosquitto_new(id.empty() ? nullptr : id.c_str(), id.empty(), this);
        if (m_mosq == nullptr) {
            return;
        }
        if (!login.user.empty()) {
            mosquitto_username_pw_set(m_mosq, login.user.c_str(), login.password.c_str());
        }
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void* self, int code) {
            if (code == 0) {
                auto& subscriber = *static_cast<MqttSubscriber*>(self);
                mosquitto_subscribe(mosq, nullptr, subscriber.m_filter.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttSubscriber*>(self)->m_subscribed = true;
        });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto& subscriber = *static_cast<MqttSubscriber*>(self);
                MqttMessage received{message->topic,
                                     std::string(static_cast<const char*>(message->payload),
                                                 static_cast<std::size_t>(message->payloadlen)),
                                     message->retain};
                if (subscriber.m_onMessage) {
                    subscriber.m_onMessage(received);
                } else {
                    const std::lock_guard lock(subscriber.m_mutex);
                    subscriber.m_messages.push_back(std::move(received));
                }
                ++subscriber.m_count;
            });
        if (mosquitto_connect_async(m_mosq, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS) {
            m_running = mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS;
        }
    }

    ~MqttSubscriber() {
        if (m_mosq == nullptr) {
            return;
        }
        mosquitto_disconnect(m_mosq);
        if (m_running) {
            mosquitto_loop_stop(m_mosq, false);
        }
        mosquitto_destroy(m_mosq);
    }
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    /// Whether the broker has confirmed the subscription (SUBACK).
    bool subscribed() const { return m_subscribed; }

    /// How many messages came, kept or handed on.
    std::size_t count() const { return m_count; }

    std::vector<MqttMessage> messages() const {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }

    /// The payloads that came on `topic`, in order.
    std::vector<std::string> payloads(std::string_view topic) const {
        std::vector<std::string> found;
        const std::lock_guard lock(m_mutex);
        for (const MqttMessage& message : m_messages) {
            if (message.topic == topic) {
                found.push_back(message.payload);
            }
        }
        return found;
    }

    /// How many messages came on `topic`.
    std::size_t count(std::string_view topic) const {
        std::size_t found = 0;
        const std::lock_guard lock(m_mutex);
        for (const MqttMessage& message : m_messages) {
            found += message.topic == topic ? 1 : 0;
        }
        return found;
    }

private:
    std::string m_filter;
    Handler m_onMessage;
    mosquitto* m_mosq = nullptr;
    bool m_running = false;
    std::atomic<bool> m_subscribed{false};
    std::atomic<std::size_t> m_count{0};
    mutable std::mutex m_mutex;
    std::vector<MqttMessage> m_messages;
};

/// `texts` with every repeat of an earlier text left out: what arrived, in the order it first
/// did. After an outage a message may come twice; none may be missing or out of order.
inline std::vector<std::string> FirstArrivals(const std::vector<std::string>& texts) {
    std::vector<std::string> first;
    for (const std::string& text : texts) {
        if (std::find(first.begin(), first.end(), text) == first.end()) {
            first.push_back(text);
        }
    }
    return first;
}

}  // namespace zephyra::test
