// An MQTT client's name lookup held up until the test lets it go, for the tests of what a
// client does while its thread hangs in a lookup.
#pragma once

#include <future>
#include <utility>

#include "forwarding/qt/mqtt_client.h"

namespace zephyra::test {

/// Told by the client's thread that a lookup begins: says so through `entered`, then waits for
/// `release`. The client's state holds it: it is destroyed with that state, which `gone` then
/// tells.
class HeldLookup : public MqttSessionSteps {
public:
    explicit HeldLookup(std::shared_future<void> release) : m_release(std::move(release)) {}
    ~HeldLookup() override { m_gone.set_value(); }
    HeldLookup(const HeldLookup&) = delete;
    HeldLookup& operator=(const HeldLookup&) = delete;

    std::future<void> entered() { return m_entered.get_future(); }
    std::future<void> gone() { return m_gone.get_future(); }

    void lookingUp() override {
        m_entered.set_value();
        m_release.wait();
    }

private:
    std::promise<void> m_entered;
    std::shared_future<void> m_release;
    std::promise<void> m_gone;
};

}  // namespace zephyra::test
