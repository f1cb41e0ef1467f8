// The outbox driver with a scripted target: what it hands over and when, where the cursor
// stands after the target's reports, the rejected log, and the texts of a failure and a return.
#include "forwarding/qt/outbox_driver.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/outbox_sender_fixture.h"
#include "support/scripted_outbox_target.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using std::chrono::milliseconds;
using test::ReadBytes;
using test::ScriptedSender;
using Sequences = std::vector<std::uint64_t>;

/// The entry "e<n>".
std::string entryText(int n) {
    std::string text = "e";
    text += DecimalText(n);
    return text;
}

class OutboxDriverTest : public test::OutboxSenderFixture {
protected:
    /// A started sender whose cursor was opened before `entries` entries "e0", "e1", ... were
    /// appended.
    std::unique_ptr<ScriptedSender> sender(WritePace pace, int entries) {
        const std::optional<Outbox::CursorId> cursor = m_outbox->openCursor("test");
        EXPECT_TRUE(cursor.has_value());
        for (int n = 0; n < entries; ++n) {
            EXPECT_TRUE(m_outbox->append(entryText(n)).appended);
        }
        RetryTimes retry;
        retry.first = milliseconds(20);
        retry.ceiling = milliseconds(80);
        auto made = std::make_unique<ScriptedSender>(*m_outbox, cursor, m_clock, pace, retry);
        startKeepingStatuses(*made);
        return made;
    }
};

TEST_F(OutboxDriverTest, AWindowMovesTheCursorOverTheFirstEntriesThatNeedNothingMore) {
    WritePace pace;
    pace.entries = 4;
    pace.overlapping = true;
    auto sent = sender(pace, 6);
    OutboxDriver& driver = sent->target.runner();
    EXPECT_EQ((Sequences{0, 1, 2, 3}), sent->target.written);

    // Taken out of order: the cursor waits for the oldest.
    driver.sent(2);
    driver.sent(1);
    driver.settle();
    EXPECT_EQ(6U, driver.counts().waiting);
    EXPECT_EQ(0U, driver.counts().forwarded);
    EXPECT_EQ((Sequences{0, 1, 2, 3}), sent->target.written);

    driver.sent(0);
    driver.settle();
    EXPECT_EQ(3U, driver.counts().waiting);
    EXPECT_EQ(3U, driver.counts().forwarded);
    EXPECT_EQ((Sequences{0, 1, 2, 3, 4, 5}), sent->target.written);

    // A passed entry moves the cursor without counting as sent.
    driver.passed(3);
    driver.sent(4);
    driver.sent(5);
    driver.settle();
    EXPECT_EQ(0U, driver.counts().waiting);
    EXPECT_EQ(5U, driver.counts().forwarded);
    EXPECT_TRUE(sent->isIdle());
    EXPECT_EQ(std::vector<std::string>{}, statuses);
}

TEST_F(OutboxDriverTest, ARefusedEntryOfABatchGoesToTheRejectedLogAndTheOthersAreTaken) {
    WritePace pace;
    pace.entries = 3;
    auto sent = sender(pace, 3);
    OutboxDriver& driver = sent->target.runner();
    ASSERT_EQ((Sequences{0, 1, 2}), sent->target.written);

    driver.sent(0);
    driver.rejected(sent->target.last[1], {"400 Bad Request", "400 Bad Request: no", "bad"});
    driver.sent(2);
    driver.settle();
    EXPECT_EQ("2026-12-13T10:21:33.560Z\ttarget\t400 Bad Request\tbad\t6531\n",
              ReadBytes(m_outbox->rejectedLogPath()));
    EXPECT_EQ(std::vector<std::string>{"Test: target refused an entry (400 Bad Request: no); "
                                       "it is kept in " +
                                       m_outbox->rejectedLogPath()},
              statuses);
    EXPECT_EQ(0U, driver.counts().waiting);
    EXPECT_EQ(2U, driver.counts().forwarded);
    EXPECT_EQ(1U, driver.counts().rejected);
}

TEST_F(OutboxDriverTest, AFailureIsToldOnceAndWaitsNoLessThanTheBackoff) {
    auto sent = sender(WritePace{}, 1);
    OutboxDriver& driver = sent->target.runner();
    ASSERT_EQ(Sequences{0}, sent->target.written);

    driver.retry({" not reached (connection refused)", "down", std::nullopt, false});
    EXPECT_EQ(milliseconds(20), driver.counts().retryWait);
    EXPECT_FALSE(sent->isIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->target.written.size() == 2; }, 10000));
    EXPECT_EQ((Sequences{0, 0}), sent->target.written);

    // The same failure again, with a Retry-After shorter than the back-off.
    driver.retry({" not reached (connection refused)", "down", milliseconds(1), false});
    EXPECT_EQ(milliseconds(40), driver.counts().retryWait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->target.written.size() == 3; }, 10000));

    driver.answered("201 Created");
    driver.sent(0);
    driver.settle();
    EXPECT_EQ((std::vector<std::string>{
                  "Test: target not reached (connection refused); trying again in 20 ms",
                  "Test: target reached again"}),
              statuses);
    EXPECT_EQ(std::nullopt, driver.counts().retryWait);
    EXPECT_EQ(
        "Test target: 1 sent, 0 waiting, 0 rejected, 0 dropped; last answer 201 Created "
        "at 2026-12-13 10:21:33 UTC",
        sent->toolTipText());
    EXPECT_TRUE(sent->isIdle());
}

TEST_F(OutboxDriverTest, FewerEntriesThanABatchAreGatheredFirst) {
    WritePace pace;
    pace.entries = 3;
    pace.gather = milliseconds(50);
    auto sent = sender(pace, 1);
    EXPECT_EQ(Sequences{}, sent->target.written);

    // A full batch goes at once.
    for (int n = 1; n < 3; ++n) {
        ASSERT_TRUE(queue(*sent, entryText(n)));
    }
    EXPECT_EQ((Sequences{0, 1, 2}), sent->target.written);
    sent->target.runner().sent(0);
    sent->target.runner().sent(1);
    sent->target.runner().sent(2);
    sent->target.runner().settle();

    // One entry goes once the gathering is over.
    ASSERT_TRUE(queue(*sent, "e3"));
    EXPECT_EQ((Sequences{0, 1, 2}), sent->target.written);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent->target.written.size() == 4; }, 10000));
    EXPECT_EQ((Sequences{0, 1, 2, 3}), sent->target.written);
}

}  // namespace
}  // namespace zephyra
