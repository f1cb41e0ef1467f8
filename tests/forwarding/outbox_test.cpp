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
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "forwarding/queued_beacon.h"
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

/// The name of the one cursor file of `folder` whose name inside is `name`.
std::string cursorFileOf(const std::string& folder, std::string_view name) {
    for (const std::string& file : FolderNames(folder)) {
        if (file.ends_with(kCursorSuffix) && ReadBytes(folder + "/" + file).ends_with(name)) {
            return folder + "/" + file;
        }
    }
    return {};
}

struct RecordRow {
    std::string name;
    /// What happens to the files of the closed outbox (its folder given).
    std::function<void(const std::string& folder)> change;
    std::string cursor;                ///< the cursor opened afterwards
    std::uint64_t next = 0;            ///< where it starts
    std::vector<std::string> notices;  ///< what it says
};

class CursorRecordTest : public ::testing::TestWithParam<RecordRow> {};

// Cursors "a" and "b" passed entries 0..9 of 20; the segments before entry 7 are gone.
TEST_P(CursorRecordTest, AKnownCursorWithoutItsRecordStartsAtTheOldestEntry) {
    const RecordRow& row = GetParam();
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    OutboxOptions options;
    options.segmentBytes = 100;
    {
        auto outbox = openOutbox(folder, options);
        const Outbox::CursorId a = openCursor(*outbox, "a");
        const Outbox::CursorId b = openCursor(*outbox, "b");
        appendEntries(*outbox, 0, 20);
        ASSERT_TRUE(outbox->acknowledge(a, 9));
        ASSERT_TRUE(outbox->acknowledge(b, 9));
    }
    row.change(folder);
    {
        auto outbox = openOutbox(folder, options);
        const Outbox::CursorId cursor = openCursor(*outbox, row.cursor);
        EXPECT_EQ(row.next, outbox->counts(cursor).next);
        EXPECT_EQ(row.notices, outbox->takeNotices(cursor));
        EXPECT_EQ(std::vector<std::string>{}, outbox->takeNotices(cursor)) << "told once";
        EXPECT_EQ(entryTexts(row.next, 20), drain(*outbox, cursor));
    }
    // Its record is whole again, and every name is listed.
    auto outbox = openOutbox(folder, options);
    const Outbox::CursorId cursor = openCursor(*outbox, row.cursor);
    EXPECT_EQ(20U, outbox->counts(cursor).next);
    EXPECT_EQ(std::vector<std::string>{}, outbox->takeNotices(cursor));
    const std::string list = ReadBytes(folder + "/" + std::string(kCursorListName));
    for (const std::string& name : {std::string("a"), std::string("b"), row.cursor}) {
        EXPECT_NE(std::string::npos, list.find(" " + name + "\n")) << list;
    }
}

const std::string kFromTheOldest = "; sending from the oldest entry held, 13 entries";

INSTANTIATE_TEST_SUITE_P(
    Rows, CursorRecordTest,
    ::testing::Values(
        RecordRow{
            "DeletedCursor",
            [](const std::string& folder) { std::filesystem::remove(cursorFileOf(folder, "a")); },
            "a",
            7,
            {"no record of what was sent" + kFromTheOldest}},
        RecordRow{"EveryCursorDeleted",
                  [](const std::string& folder) {
                      std::filesystem::remove(cursorFileOf(folder, "a"));
                      std::filesystem::remove(cursorFileOf(folder, "b"));
                  },
                  "b",
                  7,
                  {"no record of what was sent" + kFromTheOldest}},
        RecordRow{"BothSlotsDamaged",
                  [](const std::string& folder) {
                      const std::string file = cursorFileOf(folder, "a");
                      std::string bytes = ReadBytes(file);
                      bytes[16] = static_cast<char>(bytes[16] ^ 1);
                      bytes[48] = static_cast<char>(bytes[48] ^ 1);
                      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
                  },
                  "a",
                  7,
                  {"the record of what was sent is damaged" + kFromTheOldest}},
        RecordRow{"ANewName", [](const std::string&) {}, "c", 20, {}},
        // An outbox of an earlier version has no list: the names in its cursor files are known.
        RecordRow{"WithoutAListTheCursorsGoOn",
                  [](const std::string& folder) {
                      std::filesystem::remove(folder + "/" + std::string(kCursorListName));
                  },
                  "a",
                  10,
                  {}},
        RecordRow{"WithoutAListANameWithoutItsFileIsNew",
                  [](const std::string& folder) {
                      std::filesystem::remove(folder + "/" + std::string(kCursorListName));
                      std::filesystem::remove(cursorFileOf(folder, "a"));
                  },
                  "a",
                  20,
                  {}},
        // A damaged list may have lost a name: every name without a file is taken as known.
        RecordRow{"DamagedListAndDeletedCursor",
                  [](const std::string& folder) {
                      const std::string file = folder + "/" + std::string(kCursorListName);
                      std::string list = ReadBytes(file);
                      list[list.find(" a\n") + 1] = 'x';
                      std::ofstream(file, std::ios::binary | std::ios::trunc) << list;
                      std::filesystem::remove(cursorFileOf(folder, "a"));
                  },
                  "a",
                  7,
                  {"no record of what was sent" + kFromTheOldest}},
        RecordRow{"DamagedListAndANewName",
                  [](const std::string& folder) {
                      const std::string file = folder + "/" + std::string(kCursorListName);
                      std::ofstream(file, std::ios::binary | std::ios::app) << "garbage";
                  },
                  "c",
                  7,
                  {"no record of what was sent" + kFromTheOldest}}),
    test::RowName());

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

/// The text of the notice about `lost` entries lost to damage in `segment`.
std::string damageNotice(const std::string& segment, std::uint64_t lost) {
    return "the outbox segment " + segment + " is damaged: " + DecimalText(lost) +
           (lost == 1 ? " entry lost" : " entries lost");
}

struct DamageRow {
    std::string name;
    /// Changes the bytes of a segment of seven entries, given where each entry begins.
    std::function<void(std::string& bytes, const std::vector<std::size_t>& starts)> damage;
    std::vector<std::uint64_t> lost;  ///< the entries lost, counted from the segment's first
    bool cut = false;  ///< the segment ends early: in the last one, the rest is simply gone
};

class DamageTest : public ::testing::TestWithParam<DamageRow> {};

// Damage in the first, a middle and the last of five segments of seven entries each. A cursor
// behind it loses the entries hit and nothing more, counts them and is told once; a cursor
// that had passed the segment loses nothing. An entry appended afterwards always arrives.
TEST_P(DamageTest, CostsOnlyTheEntriesItHits) {
    const DamageRow& row = GetParam();
    for (const std::size_t index : {0U, 2U, 4U}) {
        SCOPED_TRACE("segment " + DecimalText(index));
        TempFolder temp;
        const std::string folder = temp.file("outbox");
        OutboxOptions options;
        options.segmentBytes = 200;
        const std::uint64_t first = 7 * index;
        std::vector<std::string> segments;
        {
            auto outbox = openOutbox(folder, options);
            openCursor(*outbox, "behind");
            const Outbox::CursorId ahead = openCursor(*outbox, "ahead");
            appendEntries(*outbox, 0, 35);
            ASSERT_TRUE(outbox->acknowledge(ahead, first + 6));
            segments = segmentFiles(folder);
        }
        ASSERT_EQ(5U, segments.size());
        ASSERT_EQ(first, std::stoull(segments[index]));
        const std::string path = folder + "/" + segments[index];
        std::string bytes = ReadBytes(path);
        std::vector<std::size_t> starts;
        std::size_t offset = 0;
        for (std::uint64_t n = first; n < first + 7; ++n) {
            starts.push_back(offset);
            offset += 16 + entryText(n).size();
        }
        ASSERT_EQ(offset, bytes.size());
        row.damage(bytes, starts);
        temp.write("outbox/" + segments[index], bytes);

        auto outbox = openOutbox(folder, options);
        const Outbox::CursorId behind = openCursor(*outbox, "behind");
        const Outbox::CursorId ahead = openCursor(*outbox, "ahead");
        // A cut last segment ends the outbox where it was cut: new entries follow there.
        const bool gone = row.cut && index == 4;
        const std::uint64_t end = gone ? first + row.lost.front() : 35;
        EXPECT_EQ(end, outbox->nextSequence());
        appendEntries(*outbox, end, end + 1);

        std::vector<std::string> expected;
        for (std::uint64_t n = 0; n <= end; ++n) {
            if (gone || n < first ||
                std::find(row.lost.begin(), row.lost.end(), n - first) == row.lost.end()) {
                expected.push_back(entryText(n));
            }
        }
        EXPECT_EQ(expected, drain(*outbox, behind));
        const std::uint64_t lost = gone ? 0 : row.lost.size();
        EXPECT_EQ(lost, outbox->counts(behind).damaged);
        EXPECT_EQ(
            gone ? std::vector<std::string>{} : std::vector<std::string>{damageNotice(path, lost)},
            outbox->takeNotices(behind));
        EXPECT_EQ(std::vector<std::string>{}, outbox->takeNotices(behind)) << "told once";
        ASSERT_EQ(gone ? 0U : 1U, outbox->damage(behind).size());
        if (!gone) {
            EXPECT_EQ(path, outbox->damage(behind).front().segment);
            EXPECT_EQ(lost, outbox->damage(behind).front().lost);
        }

        EXPECT_EQ(entryTexts(std::min(first + 7, end), end + 1), drain(*outbox, ahead));
        EXPECT_EQ(0U, outbox->counts(ahead).damaged);
        EXPECT_EQ(std::vector<std::string>{}, outbox->takeNotices(ahead));
    }
}

void fill(std::string& bytes, std::size_t at, std::string_view with) {
    bytes.replace(at, with.size(), with);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamageTest,
    ::testing::Values(DamageRow{"FlippedBitInAText",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    bytes[starts[2] + 16] =
                                        static_cast<char>(bytes[starts[2] + 16] ^ 0x20);
                                },
                                {2}},
                      // The text of the third entry and the start of the header of the fourth.
                      DamageRow{"SixteenBytesOfFF",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    fill(bytes, starts[2] + 16, std::string(16, '\xFF'));
                                },
                                {2, 3}},
                      DamageRow{"ZeroedHeader",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    fill(bytes, starts[2], std::string(16, '\0'));
                                },
                                {2}},
                      DamageRow{"HugeLength",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    fill(bytes, starts[2], "\xFF\xFF\xFF\x7F");
                                },
                                {2}},
                      DamageRow{"ZeroedFirst64Bytes",
                                [](std::string& bytes, const std::vector<std::size_t>&) {
                                    fill(bytes, 0, std::string(64, '\0'));
                                },
                                {0, 1, 2}},
                      DamageRow{"CutInAHeader",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    bytes.resize(starts[2] + 8);
                                },
                                {2, 3, 4, 5, 6},
                                true},
                      DamageRow{"CutInAText",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    bytes.resize(starts[2] + 20);
                                },
                                {2, 3, 4, 5, 6},
                                true},
                      DamageRow{"CutBetweenEntries",
                                [](std::string& bytes, const std::vector<std::size_t>& starts) {
                                    bytes.resize(starts[2]);
                                },
                                {2, 3, 4, 5, 6},
                                true},
                      DamageRow{"CutToNothing",
                                [](std::string& bytes, const std::vector<std::size_t>&) {
                                    bytes.clear();
                                },
                                {0, 1, 2, 3, 4, 5, 6},
                                true}),
    test::RowName());

// Entries that look like headers (the number and a length that the segment could hold) in the
// bytes behind damage are checked by their CRC and passed over.
TEST(OutboxTest, HeaderLikeBytesBehindDamageAreNotTakenForEntries) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    std::string fake(16, '\0');
    fake[0] = 40;  // the length: the rest of this entry and into the next
    fake[8] = 2;   // the number of the damaged entry
    {
        auto outbox = openOutbox(folder);
        openCursor(*outbox, "a");
        appendEntries(*outbox, 0, 2);
        ASSERT_TRUE(outbox->append(std::string(24, '.') + fake + std::string(8, '.')).appended);
        appendEntries(*outbox, 3, 6);
    }
    const std::string segment = folder + "/" + segmentFiles(folder).front();
    std::string bytes = ReadBytes(segment);
    const std::size_t third = 2 * 16 + entryText(0).size() + entryText(1).size();
    bytes[third + 16] = 'X';  // the third entry's text
    temp.write("outbox/" + segmentFiles(folder).front(), bytes);

    auto outbox = openOutbox(folder);
    const Outbox::CursorId cursor = openCursor(*outbox, "a");
    std::vector<std::string> expected = entryTexts(0, 2);
    const std::vector<std::string> rest = entryTexts(3, 6);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, drain(*outbox, cursor));
    EXPECT_EQ(1U, outbox->counts(cursor).damaged);
}

// A segment holds the numbers up to the next segment's first, whatever bytes follow them: here
// a last segment named 3 beside a segment that holds entries 0 to 6.
TEST(OutboxTest, ASegmentEndsAtTheFirstNumberOfTheNext) {
    TempFolder temp;
    const std::string folder = temp.file("outbox");
    {
        auto outbox = openOutbox(folder);
        openCursor(*outbox, "a");
        appendEntries(*outbox, 0, 7);
    }
    temp.write("outbox/00000000000000000003.queue", "");

    auto outbox = openOutbox(folder);
    const Outbox::CursorId cursor = openCursor(*outbox, "a");
    EXPECT_EQ(3U, outbox->nextSequence());
    ASSERT_TRUE(outbox->append("the next").appended);
    std::vector<std::string> expected = entryTexts(0, 3);
    expected.emplace_back("the next");
    EXPECT_EQ(expected, drain(*outbox, cursor));
    EXPECT_EQ(0U, outbox->counts(cursor).damaged);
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

// One line per refused entry: time, target, status, the printable start of the answer and the
// frame in hex; the frame of a queued beacon, the bytes of any other entry.
TEST(OutboxTest, ARejectedEntryGoesToTheRejectedLogWithTheAnswer) {
    TempFolder temp;
    auto outbox = openOutbox(temp.file("outbox"));
    const Outbox::CursorId cursor = openCursor(*outbox, "https://user:secret@a.example/");
    ASSERT_TRUE(outbox
                    ->append(QueuedBeaconEntry(
                        {1797157293000, 1797157293000000000, std::string("\xC0\x01\xDB\x00", 4)}))
                    .appended);
    ASSERT_TRUE(outbox->append("noradID=99999&frame=C0DB").appended);
    appendEntries(*outbox, 2, 3);
    const std::vector<OutboxEntry> entries = outbox->read(cursor, 2);
    ASSERT_EQ(2U, entries.size());
    ASSERT_TRUE(outbox->reject(cursor, entries[0],
                               {"https://a.example/", "400 Bad Request",
                                "{\"frame\":\r\n\t\"bad\\\"}\xC3\xA9\x7F.", 1797157293560}));
    const std::string longAnswer = "<html>" + std::string(300, 'x');
    ASSERT_TRUE(
        outbox->reject(cursor, entries[1],
                       {"https://a.example/", "413 Payload Too Large", longAnswer, 1797157294001}));

    EXPECT_EQ(
        "2026-12-13T10:21:33.560Z\thttps://a.example/\t400 Bad Request\t"
        "{\"frame\":   \"bad\\\"}? .\tC001DB00\n"
        "2026-12-13T10:21:34.001Z\thttps://a.example/\t413 Payload Too Large\t<html>" +
            std::string(194, 'x') + "\t6E6F72616449443D3939393939266672616D653D43304442\n",
        ReadBytes(outbox->rejectedLogPath()));
    EXPECT_EQ(entryTexts(2, 3), drain(*outbox, cursor));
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
    // "entry 2##", "entry 1#" and "entry 0" in hex.
    EXPECT_NE(std::string::npos, log.find("\t656E74727920322323\n")) << log;
    EXPECT_NE(std::string::npos, old.find("\t656E747279203123\n")) << old;
    EXPECT_EQ(std::string::npos, (log + old).find("\t656E7472792030\n"));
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
