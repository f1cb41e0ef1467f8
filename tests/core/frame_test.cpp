// Frame values: the reception time's text, the beacon length of each source, the hex text that
// FrameHexText shows.
#include "core/frame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/frame_log.h"

#include "support/named_rows.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// Collects the appended text into a fresh string so each row can compare the whole result.
std::string TimeText(const ReceptionTime& time, const RegionalFormats& regional) {
    std::string text;
    AppendReceptionTimeText(text, time, regional);
    return text;
}

// The braces of a ReceptionTime give its text, count and instant in turn, as the rows below bear
// out.
struct TimeRow {
    const char* name;
    ReceptionTime time;
    RegionalFormats regional;
    const char* text;
};

class ReceptionTimeTextTest : public testing::TestWithParam<TimeRow> {};

TEST_P(ReceptionTimeTextTest, IsTheSourcesTextOrMadeFromTheCount) {
    EXPECT_EQ(GetParam().text, TimeText(GetParam().time, GetParam().regional));
}

// A source's own text is shown as it stands even under German formats; otherwise the count is
// written in the regional form with milliseconds and UTC, a count at midnight shows the date
// without the time of day, and past the date range only the milliseconds remain. The last count is
// two to the fifty-three plus one, which a double cannot hold, so .993 shows the count is read as
// an integer.
INSTANTIATE_TEST_SUITE_P(Rows, ReceptionTimeTextTest,
                         testing::Values(TimeRow{"SourcesOwnText",
                                                 {"2024-03-10 09:53:03", std::nullopt,
                                                  std::nullopt},
                                                 RegionalFormats::German(),
                                                 "2024-03-10 09:53:03"},
                                         TimeRow{"NoTime", {}, RegionalFormats::Posix(), ""},
                                         TimeRow{"CountInPosixForm",
                                                 {"", 1710064383123, 1710064383123},
                                                 RegionalFormats::Posix(),
                                                 "2024-03-10 09:53:03.123 UTC"},
                                         TimeRow{"CountInGermanForm",
                                                 {"", 1710064383123, 1710064383123},
                                                 RegionalFormats::German(),
                                                 "10.03.2024 09:53:03.123 UTC"},
                                         TimeRow{"MidnightShowsTheDateAlone",
                                                 {"", 1710028800000, 1710028800000},
                                                 RegionalFormats::Posix(),
                                                 "2024-03-10.000 UTC"},
                                         TimeRow{"BeyondTheDateRangeOnlyTheMilliseconds",
                                                 {"", 2147483648000, std::nullopt},
                                                 RegionalFormats::Posix(),
                                                 ".000 UTC"},
                                         TimeRow{"PastTwoToTheFiftyThreeKeepsItsLastDigits",
                                                 {"", 9007199254740993, std::nullopt},
                                                 RegionalFormats::Posix(),
                                                 ".993 UTC"}),
                         RowName());

TEST(ReceptionTimeText, EveryMillisecondOfASecond) {
    for (std::uint64_t ms = 0; ms < 1000; ++ms) {
        // The digits are built by hand as hundreds, tens and ones, so every millisecond from 0 to
        // 999 must appear zero-padded to three places.
        const std::string digits{static_cast<char>('0' + ms / 100),
                                 static_cast<char>('0' + ms / 10 % 10),
                                 static_cast<char>('0' + ms % 10)};
        ReceptionTime time;
        time.count = 1710064383000 + ms;
        ASSERT_EQ("2024-03-10 09:53:03." + digits + " UTC",
                  TimeText(time, RegionalFormats::Posix()))
            << ms;
    }
}

// The held copy must not change when the caller's string is overwritten, and clear() empties the
// text and unsets both count and instant.
TEST(HeldReceptionTime, KeepsItsOwnCopyOfTheText) {
    std::string text = "2024-03-10 09:53:03.250 UTC";
    HeldReceptionTime held({text, std::nullopt, std::nullopt});
    text.assign(text.size(), 'x');
    EXPECT_EQ("2024-03-10 09:53:03.250 UTC", held.view().text);
    held.clear();
    EXPECT_EQ("", held.view().text);
    EXPECT_FALSE(held.view().count);
    EXPECT_FALSE(held.view().instant);
}

TEST(ReceptionInstant, IsTheSourcesInstantOrItsTextReadAsUtc) {
    struct Row {
        const char* name;
        ReceptionTime time;
        std::optional<std::int64_t> instant;
    };
    // The instant field wins over the text when set; otherwise the text is read as UTC with or
    // without milliseconds. A count with no instant gives no value, nor does text that is not a
    // time.
    const Row rows[] = {
        {"SatnogsText", {"2024-03-10 09:53:03", std::nullopt, std::nullopt}, 1710064383000},
        {"KissTextWithMilliseconds",
         {"2024-03-10 09:53:03.123 UTC", std::nullopt, std::nullopt},
         1710064383123},
        {"TheSourcesInstantWins", {"2024-03-10 09:53:03", std::nullopt, 5}, 5},
        {"NumericTimestamp", {"", 1710064383123, 1710064383123}, 1710064383123},
        {"NumericTimestampBeyondTheDates", {"", 9007199254740993, std::nullopt}, std::nullopt},
        {"NoTime", {}, std::nullopt},
        {"TextThatIsNoTime", {"yesterday noon", std::nullopt, std::nullopt}, std::nullopt},
    };
    // The reader gives the same, also for a text read the second time and after another.
    ReceptionInstantReader reader;
    // Two passes and two reads per row check that the reader gives the free function's answer on a
    // repeated text and after a different one.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.instant, ReceptionInstant(row.time));
            EXPECT_EQ(row.instant, reader.read(row.time));
            EXPECT_EQ(row.instant, reader.read(row.time));
        }
    }
}

TEST(HasBeaconLength, FortyFourFromIndexZeroFortySevenFromIndexOne) {
    struct Row {
        const char* name;
        FrameKind kind;
        std::uint64_t length;
        std::size_t bufferIndex;
        bool beacon;
    };
    // Length 44 is a beacon only from buffer index 0 and 47 only from index 1; nearby lengths and
    // the TextTimestamp kind are not, even at 44.
    const Row rows[] = {
        {"KissBeacon", FrameKind::Data, 44, 0, true},
        {"KissFortyFive", FrameKind::Data, 45, 0, false},
        {"KissFortySeven", FrameKind::Data, 47, 0, false},
        {"SatnogsBeacon", FrameKind::Data, 47, 1, true},
        {"SatnogsFortyFour", FrameKind::Data, 44, 1, false},
        {"TimestampOfFortyFour", FrameKind::TextTimestamp, 44, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameValue frame;
        frame.kind = row.kind;
        frame.length = row.length;
        frame.bufferIndex = row.bufferIndex;
        EXPECT_EQ(row.beacon, HasBeaconLength(frame));
    }
}

TEST(AssignFrameHexText, MadeFromThePayloadOrTheSourcesOwnText) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xAB, 0x0C};
    FrameValue frame;
    frame.bytes = bytes;
    frame.length = bytes.size();
    std::string hex = "before";
    // The first byte is left out, so three bytes give four hex digits in upper case, and the
    // earlier content of hex is replaced.
    AssignFrameHexText(hex, frame);
    EXPECT_EQ("AB0C", hex);

    // A SatNOGS line keeps its own letter case.
    frame.hexText = "ab0c";
    frame.hexLength = 4;
    AssignFrameHexText(hex, frame);
    EXPECT_EQ("ab0c", hex);

    // An own text kept only in part is noted with the frame's length.
    const std::string longHex(kFrameHexTextLimit + 10, 'F');
    frame.hexText = longHex;
    frame.hexLength = longHex.size();
    frame.length = 32773;
    AssignFrameHexText(hex, frame);
    // The own text is cut to kFrameHexTextLimit characters and the note takes its length from
    // frame.length, not from hexLength.
    EXPECT_EQ(std::string(kFrameHexTextLimit, 'F') + " ... (frame of 32773 bytes)", hex);
}

}  // namespace
}  // namespace zephyra
