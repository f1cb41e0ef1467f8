// The outbox on disk: entries in order, cursors that survive a reopen and a kill, a partial
// entry at the end cut at every byte, the size bound, the lock and the rejected log.
#include "forwarding/outbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

using test::FolderNames;
using test::ReadBytes;
using test::TempFolder;

/// The entry numbered `n`: its own text, of a length that changes from entry to entry.
std::string entryText(std::uint64_t n) {
    return "entry " + DecimalText(n) + std::string(n % 7, '#');
}

std::unique_ptr<Outbox> openOutbox(const std::string& folder, const OutboxOptions& options = {}) {
    Outbox::OpenResult result = Outbox::open(folder, options);
    EXPECT_EQ(OutboxOpenStatus::Opened, result.status) << result.reason;
    return std::move(result.outbox);
}

Outbox::CursorId openCursor(Outbox& outbox, std::string_view name) {
    const std::optional<Outbox::CursorId> cursor = outbox.openCursor(name);
    EXPECT_TRUE(cursor.has_value()) << outbox.lastError();
    return cursor.value_or(0);
}

void appendEntries(Outbox& outbox, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n < to; ++n) {
        const OutboxAppendResult result = outbox.append(entryText(n));
        ASSERT_TRUE(result.appended) << result.reason;
        ASSERT_EQ(n, result.sequence);
    }
}

/// Reads and acknowledges every entry the cursor has, giving their texts in order.
std::vector<std::string> drain(Outbox& outbox, Outbox::CursorId cursor) {
    std::vector<std::string> texts;
    for (;;) {
        const std::vector<OutboxEntry> entries = outbox.read(cursor);
        if (entries.empty()) {
            return texts;
        }
        texts.push_back(entries.front().bytes);
        EXPECT_TRUE(outbox.acknowledge(cursor, entries.front().sequence)) << outbox.lastError();
    }
}

std::vector<std::string> entryTexts(std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> texts;
    for (std::uint64_t n = from; n < to; ++n) {
        texts.push_back(entryText(n));
    }
    return texts;
}

std::vector<std::string> segmentFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(folder)) {
        if (name.ends_with(kSegmentSuffix)) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(OutboxTest, HandsOutEntriesInOrderWithoutMovingTheCursor) {
    TempFolder temp;
    auto outbox = openOutbox(temp.file("outbox"));
    const Outbox::CursorId cursor = openCursor(*outbox, "https://a.example/api/");
    appendEntries(*outbox, 0, 3);

    const std::vector<OutboxEntry> first = outbox->read(cursor);
    const std::vector<OutboxEntry> again = outbox->read(cursor, 10);
    ASSERT_EQ(1U, first.size());
    EXPECT_EQ(0U, first[0].sequence);
    EXPECT_EQ(entryText(0), first[0].bytes);
    ASSERT_EQ(3U, again.size());
    EXPECT_EQ(entryText(2), again[2].bytes);
    EXPECT_EQ(3U, outbox->counts(cursor).waiting);
    EXPECT_EQ(entryTexts(0, 3), drain(*outbox, cursor));
    EXPECT_EQ(0U, outbox->counts(cursor).waiting);
}

TEST(OutboxTest, ReadStopsAtTheByteLimitButAlwaysGivesOneEntry) {
    TempFolder temp;
    auto outbox = openOutbox(temp.file("outbox"));
    const Outbox::CursorId cursor = openCursor(*outbox, "influx");
    appendEntries(*outbox, 0, 4);  // 7, 8, 9 and 10 bytes

    EXPECT_EQ(2U, outbox->read(cursor, 10, 15).size());
    EXPECT_EQ(1U, outbox->read(cursor, 10, 1).size());
}

TEST(OutboxTest, AcknowledgedEntriesStayAcknowledgedAfterReopen) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    {
        auto outbox = openOutbox(folder);
        const Outbox::CursorId cursor = openCursor(*outbox, "https://a.example/api/");
        appendEntries(*outbox, 0, 5);
        outbox->read(cursor, 3);
        ASSERT_TRUE(outbox->acknowledge(cursor, 2));
    }
    auto outbox = openOutbox(folder);
    const Outbox::CursorId cursor = openCursor(*outbox, "https://a.example/api/");
    EXPECT_EQ(3U, outbox->counts(cursor).next);
    EXPECT_EQ(entryTexts(3, 5), drain(*outbox, cursor));
    appendEntries(*outbox, 5, 6);
    EXPECT_EQ(entryTexts(5, 6), drain(*outbox, cursor));
}

TEST(OutboxTest, AcknowledgingAnOldEntryAgainChangesNothing) {
    TempFolder temp;
    auto outbox = openOutbox(temp.file("outbox"));
    const Outbox::CursorId cursor = openCursor(*outbox, "a");
    appendEntries(*outbox, 0, 3);
    ASSERT_TRUE(outbox->acknowledge(cursor, 1));
    EXPECT_TRUE(outbox->acknowledge(cursor, 0));
    EXPECT_EQ(2U, outbox->counts(cursor).next);
    EXPECT_FALSE(outbox->acknowledge(cursor, 3));
    EXPECT_EQ(2U, outbox->counts(cursor).next);
}

TEST(OutboxTest, ANewCursorStartsAtTheEnd) {
    TempFolder temp;
    auto outbox = openOutbox(temp.file("outbox"));
    appendEntries(*outbox, 0, 4);
    const Outbox::CursorId cursor = openCursor(*outbox, "mqtt");
    EXPECT_EQ(0U, outbox->counts(cursor).waiting);
    appendEntries(*outbox, 4, 5);
    EXPECT_EQ(entryTexts(4, 5), drain(*outbox, cursor));
    EXPECT_EQ(cursor, openCursor(*outbox, "mqtt"));
}

TEST(OutboxTest, TwoCursorsKeepTheirOwnPlacesAndSegmentsGoOnceBothPassed) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    OutboxOptions options;
    options.segmentBytes = 100;  // about four entries per segment
    {
        auto outbox = openOutbox(folder, options);
        const Outbox::CursorId up = openCursor(*outbox, "https://up.example/");
        const Outbox::CursorId down = openCursor(*outbox, "https://down.example/");
        appendEntries(*outbox, 0, 40);
        const std::size_t segments = segmentFiles(folder).size();
        EXPECT_LT(5U, segments);

        EXPECT_EQ(entryTexts(0, 40), drain(*outbox, up));
        EXPECT_EQ(segments, segmentFiles(folder).size()) << "the other cursor still needs them";
        EXPECT_EQ(40U, outbox->counts(down).waiting);
        outbox->read(down, 20);
        ASSERT_TRUE(outbox->acknowledge(down, 19));
        EXPECT_GT(segments, segmentFiles(folder).size());
        EXPECT_EQ(20U, outbox->counts(down).waiting);
    }
    auto outbox = openOutbox(folder, options);
    const Outbox::CursorId up = openCursor(*outbox, "https://up.example/");
    const Outbox::CursorId down = openCursor(*outbox, "https://down.example/");
    EXPECT_EQ(0U, outbox->counts(up).waiting);
    EXPECT_EQ(entryTexts(20, 40), drain(*outbox, down));
    EXPECT_EQ(1U, segmentFiles(folder).size()) << "only the segment being written stays";
    EXPECT_EQ(0U, outbox->counts(down).dropped);
}

// A cursor keeps two slots and writes them in turn, so that a write cut in the middle leaves
// the one before it: the cursor then stands one entry early (sent again), never late.
TEST(OutboxTest, ADamagedCursorSlotFallsBackToTheSlotBefore) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    std::string cursorFile;
    {
        auto outbox = openOutbox(folder);
        const Outbox::CursorId cursor = openCursor(*outbox, "a");
        appendEntries(*outbox, 0, 5);
        for (std::uint64_t n = 0; n < 3; ++n) {
            outbox->read(cursor);
            ASSERT_TRUE(outbox->acknowledge(cursor, n));
        }
    }
    for (const std::string& name : FolderNames(folder)) {
        if (name.ends_with(kCursorSuffix)) {
            cursorFile = "outbox/" + name;
        }
    }
    const std::string intact = ReadBytes(temp.file(cursorFile));
    // A changed bit in the first slot, in the second, in both. Which slot holds the newest
    // value depends on the number of writes, so only the set of results is fixed.
    const std::vector<std::vector<std::size_t>> damages{{16}, {48}, {16, 48}};
    std::vector<std::uint64_t> nexts;
    for (const std::vector<std::size_t>& offsets : damages) {
        std::string damaged = intact;
        for (const std::size_t at : offsets) {
            damaged[at] = static_cast<char>(damaged[at] ^ 1);
        }
        temp.write(cursorFile, damaged);
        auto outbox = openOutbox(folder);
        nexts.push_back(outbox->counts(openCursor(*outbox, "a")).next);
    }
    std::sort(nexts.begin(), nexts.end());
    EXPECT_EQ((std::vector<std::uint64_t>{0, 2, 3}), nexts) << "both slots lost: from the oldest";
}

TEST(OutboxTest, NoFileLooksLikeALog) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    auto outbox = openOutbox(folder);
    const Outbox::CursorId cursor = openCursor(*outbox, "https://a.example/");
    appendEntries(*outbox, 0, 2);
    const std::vector<OutboxEntry> entries = outbox->read(cursor);
    ASSERT_TRUE(outbox->reject(cursor, entries.front(), {"a.example", "400 Bad Request", "", 0}));
    for (const std::string& name : FolderNames(folder)) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(EndsWithIgnoringCase(name, ".kss"));
        EXPECT_FALSE(EndsWithIgnoringCase(name, ".csv"));
    }
}

struct TornRow {
    std::string name;
    bool flip;  ///< a byte of the last entry changed instead of the file cut there
};

class TornEntryTest : public ::testing::TestWithParam<TornRow> {};

// Whatever the byte at which the last entry was cut or damaged, the entries before it are read
// as they were, the damaged one never, and the next entry takes its place.
TEST_P(TornEntryTest, TheLastEntryIsDroppedAtEveryByte) {
    TempFolder temp;
    const std::string original = temp.file("original");
    std::string segment;
    std::size_t lastStart = 0;
    {
        auto outbox = openOutbox(original);
        openCursor(*outbox, "a");
        appendEntries(*outbox, 0, 2);
        lastStart = static_cast<std::size_t>(outbox->sizeBytes());
        appendEntries(*outbox, 2, 3);
    }
    const std::vector<std::string> segments = segmentFiles(original);
    ASSERT_EQ(1U, segments.size());
    segment = ReadBytes(std::filesystem::path(original) / segments.front());
    std::string cursorFile;
    for (const std::string& name : FolderNames(original)) {
        if (name.ends_with(kCursorSuffix)) {
            cursorFile = name;
        }
    }
    ASSERT_FALSE(cursorFile.empty());
    const std::string cursorBytes = ReadBytes(std::filesystem::path(original) / cursorFile);

    const std::size_t last = segment.size() - (GetParam().flip ? 0 : 1);
    for (std::size_t at = lastStart; at < last; ++at) {
        SCOPED_TRACE("byte " + DecimalText(at));
        const std::string folder = temp.file("torn-" + DecimalText(at));
        std::filesystem::create_directory(folder);
        std::string damaged = segment;
        if (GetParam().flip) {
            damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        } else {
            damaged.resize(at);
        }
        temp.write("torn-" + DecimalText(at) + "/" + segments.front(), damaged);
        temp.write("torn-" + DecimalText(at) + "/" + cursorFile, cursorBytes);

        auto outbox = openOutbox(folder);
        const Outbox::CursorId cursor = openCursor(*outbox, "a");
        EXPECT_EQ(damaged.size() - lastStart, outbox->tornBytesAtOpen());
        EXPECT_EQ(2U, outbox->nextSequence());
        const OutboxAppendResult appended = outbox->append("after the damage");
        EXPECT_EQ(2U, appended.sequence);
        std::vector<std::string> expected = entryTexts(0, 2);
        expected.emplace_back("after the damage");
        EXPECT_EQ(expected, drain(*outbox, cursor));
        std::filesystem::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TornEntryTest,
                         ::testing::Values(TornRow{"Cut", false}, TornRow{"Flipped", true}),
                         test::RowName());

TEST(OutboxTest, ADamagedEntryInAnOlderSegmentSkipsTheRestOfItsSegment) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    OutboxOptions options;
    options.segmentBytes = 100;
    std::vector<std::string> segments;
    {
        auto outbox = openOutbox(folder, options);
        openCursor(*outbox, "a");
        appendEntries(*outbox, 0, 12);
        segments = segmentFiles(folder);
    }
    ASSERT_LT(2U, segments.size());
    // The second segment's first entry gets a wrong byte in its text.
    const std::string second = temp.file("outbox/" + segments[1]);
    std::string bytes = ReadBytes(second);
    bytes[18] = 'X';
    temp.write("outbox/" + segments[1], bytes);
    const std::uint64_t secondFirst = std::stoull(segments[1]);
    const std::uint64_t thirdFirst = std::stoull(segments[2]);

    auto outbox = openOutbox(folder, options);
    const Outbox::CursorId cursor = openCursor(*outbox, "a");
    std::vector<std::string> expected = entryTexts(0, secondFirst);
    const std::vector<std::string> rest = entryTexts(thirdFirst, 12);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, drain(*outbox, cursor));
    EXPECT_EQ(thirdFirst - secondFirst, outbox->counts(cursor).damaged);
}

TEST(OutboxTest, WhenFullTheOldestUnsentEntriesAreDroppedAndCounted) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    OutboxOptions options;
    options.maxBytes = 1000;
    options.segmentBytes = 200;
    auto outbox = openOutbox(folder, options);
    const Outbox::CursorId cursor = openCursor(*outbox, "down");
    std::uint64_t dropped = 0;
    for (std::uint64_t n = 0; n < 200; ++n) {
        const OutboxAppendResult result = outbox->append(entryText(n));
        ASSERT_TRUE(result.appended) << result.reason;
        dropped += result.dropped;
        ASSERT_GE(1000U, outbox->sizeBytes());
    }
    EXPECT_LT(0U, dropped);
    EXPECT_EQ(dropped, outbox->counts(cursor).dropped);
    EXPECT_EQ(dropped, outbox->counts(cursor).next);
    EXPECT_EQ(200U - dropped, outbox->counts(cursor).waiting);
    // What stays is the newest, whole and in order.
    EXPECT_EQ(entryTexts(dropped, 200), drain(*outbox, cursor));
}

TEST(OutboxTest, AnEntryLongerThanASegmentIsRefused) {
    TempFolder temp;
    OutboxOptions options;
    options.segmentBytes = 100;
    auto outbox = openOutbox(temp.file("outbox"), options);
    const OutboxAppendResult result = outbox->append(std::string(100, 'x'));
    EXPECT_FALSE(result.appended);
    EXPECT_NE(std::string::npos, result.reason.find("longer than the outbox takes"))
        << result.reason;
    EXPECT_EQ(0U, outbox->nextSequence());
}

TEST(OutboxTest, ASecondOpenerIsRefusedWhileTheFirstHoldsIt) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    auto first = openOutbox(folder);

    // Another open file description in this process: flock holds per description.
    const Outbox::OpenResult again = Outbox::open(folder);
    EXPECT_EQ(OutboxOpenStatus::HeldByAnotherProcess, again.status);
    EXPECT_EQ(nullptr, again.outbox);
    EXPECT_EQ("the outbox " + folder + " is held by another process", again.reason);

    // Another process.
    const pid_t child = ::fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        const Outbox::OpenResult result = Outbox::open(folder);
        ::_exit(result.status == OutboxOpenStatus::HeldByAnotherProcess ? 7 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(7, WEXITSTATUS(status));

    first.reset();
    EXPECT_EQ(OutboxOpenStatus::Opened, Outbox::open(folder).status);
}

TEST(OutboxTest, AFolderThatCannotBeMadeFails) {
    TempFolder temp;
    const std::string file = temp.write("plain", "x");
    const Outbox::OpenResult result = Outbox::open(file + "/outbox");
    EXPECT_EQ(OutboxOpenStatus::Failed, result.status);
    EXPECT_NE(std::string::npos, result.reason.find("cannot be made")) << result.reason;
}

TEST(OutboxTest, ARejectedEntryGoesToTheRejectedLogWithTheAnswer) {
    TempFolder temp;
    auto outbox = openOutbox(temp.file("outbox"));
    const Outbox::CursorId cursor = openCursor(*outbox, "https://user:secret@a.example/");
    ASSERT_TRUE(outbox->append("noradID=99999&frame=C0DB").appended);
    appendEntries(*outbox, 1, 2);
    const std::vector<OutboxEntry> entries = outbox->read(cursor);
    ASSERT_EQ(1U, entries.size());
    ASSERT_TRUE(outbox->reject(cursor, entries.front(),
                               {"https://a.example/", "400 Bad Request",
                                "{\"frame\":\n\t\"bad\\\"}\xC3\xA9", 1797157293560}));

    EXPECT_EQ(
        "2026-12-13T10:21:33.560Z\thttps://a.example/\t400 Bad Request\t"
        "noradID=99999&frame=C0DB\t{\"frame\":\\n\\t\"bad\\\\\"}\\xC3\\xA9\n",
        ReadBytes(outbox->rejectedLogPath()));
    EXPECT_EQ(entryTexts(1, 2), drain(*outbox, cursor));
}

TEST(OutboxTest, AFullRejectedLogMakesWayForTheNext) {
    TempFolder temp;
    OutboxOptions options;
    options.rejectedLogBytes = 100;
    auto outbox = openOutbox(temp.file("outbox"), options);
    const Outbox::CursorId cursor = openCursor(*outbox, "a");
    appendEntries(*outbox, 0, 3);
    for (const OutboxEntry& entry : outbox->read(cursor, 3)) {
        ASSERT_TRUE(outbox->reject(cursor, entry, {"a", "400 Bad Request", "", 0}));
    }
    const std::string log = ReadBytes(outbox->rejectedLogPath());
    const std::string old = ReadBytes(temp.file("outbox/" + std::string(kRejectedOldLogName)));
    EXPECT_NE(std::string::npos, log.find(entryText(2))) << log;
    EXPECT_NE(std::string::npos, old.find(entryText(1))) << old;
    EXPECT_EQ(std::string::npos, (log + old).find(entryText(0)));
}

// A sender killed at any moment: whatever it had acknowledged stays acknowledged (at most the
// entry acknowledged just before the kill may come again) and everything it appended stays.
TEST(OutboxTest, AKilledProcessLosesNothingAndRepeatsAtMostOneEntry) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    OutboxOptions options;
    options.segmentBytes = 4096;
    int progress[2];
    ASSERT_EQ(0, ::pipe(progress));
    const pid_t child = ::fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        ::close(progress[0]);
        Outbox::OpenResult opened = Outbox::open(folder, options);
        if (!opened.outbox) {
            ::_exit(1);
        }
        Outbox& outbox = *opened.outbox;
        const Outbox::CursorId cursor = *outbox.openCursor("a");
        for (std::uint64_t n = 0;; ++n) {
            // Two appended for each acknowledged, so that entries wait when it is killed.
            outbox.append(entryText(2 * n));
            outbox.append(entryText(2 * n + 1));
            const std::vector<OutboxEntry> entries = outbox.read(cursor);
            outbox.acknowledge(cursor, entries.front().sequence);
            const std::uint64_t report[2] = {2 * n + 2, entries.front().sequence};
            if (::write(progress[1], report, sizeof report) != sizeof report) {
                ::_exit(2);
            }
        }
    }
    ::close(progress[1]);
    std::uint64_t report[2] = {0, 0};
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(static_cast<ssize_t>(sizeof report), ::read(progress[0], report, sizeof report));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child may have gone on before the kill: its last report is the last in the pipe.
    while (::read(progress[0], report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
    }
    ::close(progress[0]);
    const std::uint64_t appended = report[0];
    const std::uint64_t acknowledged = report[1];

    auto outbox = openOutbox(folder, options);
    const Outbox::CursorId cursor = openCursor(*outbox, "a");
    const std::uint64_t next = outbox->counts(cursor).next;
    EXPECT_LE(acknowledged + 1, next);
    EXPECT_GE(acknowledged + 2, next);
    EXPECT_LE(appended, outbox->nextSequence());
    const std::vector<std::string> rest = drain(*outbox, cursor);
    EXPECT_EQ(entryTexts(next, outbox->nextSequence()), rest);
    EXPECT_EQ(0U, outbox->counts(cursor).dropped);
}

}  // namespace
}  // namespace zephyra
