// The MQTT client's thread and the thread that owns the client: destroying the client never
// waits for a name lookup that hangs, and no event follows the destruction.
#include "forwarding/qt/mqtt_client.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "support/held_mqtt_lookup.h"
#include "support/mosquitto_broker.h"

namespace zephyra {
namespace {

using test::HeldLookup;
using test::MosquittoBroker;

/// The events a client handed over, from its thread.
struct EventLog {
    std::mutex mutex;
    std::vector<MqttClientEvent::Kind> kinds;

    void add(const MqttClientEvent& event) {
        const std::lock_guard lock(mutex);
        kinds.push_back(event.kind);
    }
    std::vector<MqttClientEvent::Kind> taken() {
        const std::lock_guard lock(mutex);
        return kinds;
    }
};

TEST(MqttClientTest, DestroyingTheClientDuringAHangingLookupReturnsAndPostsNothingMore) {
    MosquittoBroker broker;
    if (!broker.start()) {
        PEER_UNAVAILABLE(broker.reason());
    }
    std::promise<void> release;
    auto held = std::make_shared<HeldLookup>(release.get_future().share());
    std::future<void> entered = held->entered();
    std::future<void> gone = held->gone();

    MqttConnection connection;
    connection.host = "127.0.0.1";
    connection.port = broker.port();
    auto log = std::make_shared<EventLog>();
    auto client = std::make_unique<MqttClient>(
        std::move(connection), [log](const MqttClientEvent& event) { log->add(event); },
        std::move(held));
    client->connect();
    entered.wait();

    // Would wait for the lookup, which waits for the test: a deadlock.
    client.reset();
    EXPECT_EQ(1, log.use_count()) << "the client still holds its event sink";
    EXPECT_TRUE(log->taken().empty());

    // The lookup ends; the client's thread sees it is stopped, ends and frees its state.
    release.set_value();
    gone.wait();
    EXPECT_TRUE(log->taken().empty());
}

}  // namespace
}  // namespace zephyra
