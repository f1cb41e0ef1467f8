// The bounded frame log.
#include "core/frame_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zephyra::test {
namespace {

std::string Line(int number) {
    return "line " + std::to_string(number) + "\r\n";  // 9 or 10 bytes with CR LF
}

// With a bound of 40, each append may leave at most twice the bound plus the newest line, and what
// is kept must be a tail of all appended text that begins just after a newline or at the very
// start.
TEST(FrameLogTextTest, KeepsTheNewestWholeLinesWithinTwiceTheBound) {
    FrameLogText log(40);
    std::string all;
    for (int i = 0; i < 1000; ++i) {
        log.append(Line(i));
        all += Line(i);
        SCOPED_TRACE(i);
        ASSERT_LE(log.size(), 2u * 40 + Line(i).size());
        // What is kept is the end of everything appended, from the start of a line.
        ASSERT_EQ(all.substr(all.size() - log.size()), log.text());
        ASSERT_TRUE(log.size() == all.size() || all[all.size() - log.size() - 1] == '\n');
    }
    EXPECT_GE(log.size(), 40u);
    // appended() counts every byte ever added and dropped() those trimmed away, so they differ by
    // exactly the kept size.
    EXPECT_EQ(all.size(), log.appended());
    EXPECT_EQ(all.size() - log.size(), log.dropped());
    EXPECT_TRUE(log.text().ends_with(Line(999)));
}

// The 32-byte line exceeds the bound of 8 and pushes out the short line but is itself kept, since
// trimming drops whole older lines only; the next line then pushes it out.
TEST(FrameLogTextTest, LineLongerThanTheBoundStaysAloneUntilTheNextOne) {
    FrameLogText log(8);
    log.append("short\r\n");
    const std::string longLine = std::string(30, 'x') + "\r\n";
    log.append(longLine);
    EXPECT_EQ(longLine, log.text());
    log.append("next\r\n");
    EXPECT_EQ("next\r\n", log.text());
}

TEST(FrameLogTextTest, ClearAndAssignStartAfresh) {
    FrameLogText log(16);
    for (int i = 0; i < 20; ++i) {
        log += Line(i);
    }
    // Assignment replaces the text and restarts appended() at its length, 7 here, and clear() sets
    // both to zero.
    log = "fresh\r\n";
    EXPECT_EQ("fresh\r\n", log);
    EXPECT_EQ(7u, log.appended());
    log.clear();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0u, log.appended());
}

TEST(FrameHexTest, KeepsTheFirstSixtyFourKibibytesAndNotesTheLength) {
    struct Row {
        const char* name;
        std::size_t payload;  ///< bytes behind the command byte, all 0xAB
        std::size_t hexLength;
        const char* note;
    };
    const Row rows[] = {
        {"Empty", 0, 0, ""},
        {"Short", 3, 6, ""},
        {"AtTheLimit", 32768, 65536, ""},
        {"OneByteOver", 32769, 65536, " ... (frame of 32770 bytes)"},
        {"Huge", 1000000, 65536, " ... (frame of 1000001 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> payload(row.payload, 0xAB);
        std::string hex = "earlier frame";
        // The frame length is the payload plus one command byte; 32768 payload bytes fill the
        // 65536 hex characters exactly, one more adds a note with the whole frame's length, and
        // the earlier content of hex is replaced.
        AssignFrameHex(hex, payload, row.payload + 1);
        std::string expected;
        for (std::size_t i = 0; i < row.hexLength / 2; ++i) {
            expected += "AB";
        }
        EXPECT_EQ(expected + row.note, hex);
    }
}

TEST(FrameHexTest, AppendingInPiecesStopsAtTheLimit) {
    const std::vector<std::uint8_t> piece(5000, 0x0F);
    std::string hex;
    for (int i = 0; i < 20; ++i) {
        AppendFrameHex(hex, piece);
    }
    // Twenty pieces of 5000 bytes would need 200000 hex characters; appending stops at 65536,
    // still on whole byte pairs, and the length note is added separately.
    EXPECT_EQ(65536u, hex.size());
    EXPECT_EQ("0F0F", hex.substr(hex.size() - 4));
    AppendFrameLengthNote(hex, 100000);
    EXPECT_TRUE(hex.ends_with("0F0F ... (frame of 100000 bytes)"));
}

}  // namespace
}  // namespace zephyra::test
