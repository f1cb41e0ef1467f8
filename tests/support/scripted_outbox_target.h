// An outbox target that sends nothing: it keeps what the driver hands it, and the test reports
// for it what came of each entry. With a sender that holds it as the real senders hold theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/outbox_driver.h"
#include "forwarding/qt/outbox_sender.h"
#include "forwarding/retry_policy.h"

namespace zephyra::test {

class ScriptedTarget : public OutboxTarget {
public:
    explicit ScriptedTarget(WritePace pace) : m_pace(pace) {}

    WritePace pace() const override { return m_pace; }
    bool connect() override { return true; }
    void write(std::vector<OutboxEntry> entries) override {
        for (const OutboxEntry& entry : entries) {
            written.push_back(entry.sequence);
        }
        last = std::move(entries);
    }

    /// The driver, to report to as a target does.
    OutboxDriver& runner() const { return driver(); }

    std::vector<std::uint64_t> written;  ///< the sequences handed over, in order
    std::vector<OutboxEntry> last;       ///< the entries of the last write

private:
    WritePace m_pace;
};

/// A sender of one scripted target, named "Test target" in its texts.
class ScriptedSender : public OutboxSender {
public:
    ScriptedSender(Outbox& outbox, std::optional<Outbox::CursorId> cursor, const Clock& clock,
                   WritePace pace, RetryTimes retry)
        : target(pace),
          driver(outbox, cursor, target, clock, retry,
                 {"Test", "target", "Test target: ", "an entry", "sent"}, "target", *this) {}

    void start() override { driver.start(); }
    void wake() override { driver.wake(); }
    std::string toolTipText() const override { return driver.toolTipLine(); }
    bool isIdle() const override { return driver.isIdle(); }

    ScriptedTarget target;
    OutboxDriver driver;
};

}  // namespace zephyra::test
