// The set-up that the tests of every outbox sender (SiDS, MQTT, InfluxDB) share: an outbox in a
// folder of the test's own, a clock that stands still, and the status lines the sender gave.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/outbox_sender.h"
#include "support/core_application.h"
#include "support/fixed_clock.h"
#include "support/outbox_files.h"
#include "support/test_files.h"

namespace zephyra::test {

/// A fixture whose outbox is open before each test, in a new folder. The clock reads
/// 2026-12-13 10:21:33.560 UTC in Central European time.
class OutboxSenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CoreApplication();
        openOutbox();
    }

    /// Opens the outbox in the test's folder, closing the one open before, as the next start of
    /// the program finds it.
    void openOutbox(const OutboxOptions& options = {}) {
        m_outbox.reset();
        Outbox::OpenResult opened = Outbox::open(m_temp.file("outbox"), options);
        ASSERT_TRUE(opened.outbox) << opened.reason;
        m_outbox = std::move(opened.outbox);
    }

    /// Closes the outbox, deletes its cursor files and damages entry `index` (from 0) of its
    /// oldest segment; gives that segment's path. openOutbox() opens it again.
    std::string closeWithoutCursorsAndDamage(std::size_t index) {
        const std::string folder = m_outbox->folder();
        m_outbox.reset();
        RemoveOutboxCursors(folder);
        return DamageOutboxEntry(folder, index);
    }

    /// Starts `sender` with its status lines kept in `statuses`.
    void startKeepingStatuses(OutboxSender& sender) {
        sender.setStatusCallback([this](std::string_view text) { statuses.emplace_back(text); });
        sender.start();
    }

    /// Appends `entry` to the outbox and wakes `sender`, as the live link queues a beacon;
    /// false when the outbox refused it.
    bool queue(OutboxSender& sender, std::string_view entry) {
        if (!m_outbox->append(entry).appended) {
            return false;
        }
        sender.wake();
        return true;
    }

    TempFolder m_temp;
    FixedClock m_clock{LocalReading{{2026, 12, 13, 11, 21, 33}, 560, 60}};
    std::unique_ptr<Outbox> m_outbox;
    std::vector<std::string> statuses;
};

}  // namespace zephyra::test
