// The MQTT client's thread and the thread that owns the client: destroying the client never
// waits for a name lookup that hangs, and no event follows the destruction.
#include "forwarding/qt/mqtt_client.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "support/mosquitto_broker.h"

namespace zephyra {
namespace {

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

/// A name lookup held up until the test lets it go. The client's connection settings own it:
/// it is destroyed with the client's state, which `gone` then tells.
struct HeldLookup {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::promise<void> gone;

    HeldLookup() = default;
    HeldLookup(const HeldLookup&) = delete;
    HeldLookup& operator=(const HeldLookup&) = delete;
    ~HeldLookup() { gone.set_value(); }
};

TEST(MqttClientTest, DestroyingTheClientDuringAHangingLookupReturnsAndPostsNothingMore) {
    MosquittoBroker broker;
    if (!broker.start()) {
        PEER_UNAVAILABLE(broker.reason());
    }
    auto held = std::make_shared<HeldLookup>();
    std::future<void> entered = held->entered.get_future();
    std::future<void> gone = held->gone.get_future();
    std::promise<void> release;
    held->release = release.get_future().share();

    MqttConnection connection;
    connection.host = "127.0.0.1";
    connection.port = broker.port();
    connection.beforeConnect = [held] {
        held->entered.set_value();
        held->release.wait();
    };
    held.reset();
    auto log = std::make_shared<EventLog>();
    auto client = std::make_unique<MqttClient>(
        std::move(connection), [log](const MqttClientEvent& event) { log->add(event); });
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
