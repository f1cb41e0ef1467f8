// The window's SatNOGS CSV import: duplicates, counts, frames from the last line, yields and
// unreadable files.
#include "sources/satnogs_import.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "sources/kiss_import.h"
#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// Builds owned strings from the views so that the result compares directly with the `kept` column.
// `RemoveAdjacentDuplicates` returns views over the input lines.
std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// One row: `lines` goes in, and `kept` is what must remain, in order.
struct DuplicatesCase {
    const char* name;
    std::vector<std::string_view> lines;
    std::vector<std::string> kept;
};

class RemoveDuplicatesTest : public ::testing::TestWithParam<DuplicatesCase> {};

// A line is dropped only when it equals the line just before it. The rows show that equality is
// byte for byte: "ab" and "AB" both stay.
TEST_P(RemoveDuplicatesTest, CollapsesNeighbouringRuns) {
    ImportRig rig;
    EXPECT_EQ(GetParam().kept, Strings(RemoveAdjacentDuplicates(GetParam().lines, rig.window)));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RemoveDuplicatesTest,
    ::testing::Values(DuplicatesCase{"Empty", {}, {}}, DuplicatesCase{"One", {"a"}, {"a"}},
                      DuplicatesCase{"FirstTwoEqual", {"a", "a", "b"}, {"a", "b"}},
                      DuplicatesCase{
                          "RunsCollapse", {"a", "b", "b", "b", "c", "c"}, {"a", "b", "c"}},
                      DuplicatesCase{"DistantEqualsStay", {"a", "b", "a"}, {"a", "b", "a"}},
                      DuplicatesCase{"LetterCaseCounts", {"ab", "AB", "ab"}, {"ab", "AB", "ab"}}),
    RowName());

// Four lines go in and three are kept, yet the single progress call reads "position 4". It reports
// the number of the last input line, not the count of kept lines.
TEST(RemoveAdjacentDuplicates, ShowsLastLineNumberAsProgress) {
    ImportRig rig;
    const std::vector<std::string_view> lines = {"a", "a", "b", "c"};
    RemoveAdjacentDuplicates(lines, rig.window);
    EXPECT_EQ((std::vector<std::string>{"position 4"}), rig.window.calls());
}

// The times are one second apart so that each record's `RxTime` shows which line it came from. As
// the rows below show, beacon n decodes to "n" in channel 7.
const std::string kTime1 = "2024-03-10 09:53:01";
const std::string kTime2 = "2024-03-10 09:53:02";
const std::string kTime3 = "2024-03-10 09:53:03";
const std::string kLine1 = SatnogsLine(kTime1, SatnogsBeacon(1));
const std::string kLine2 = SatnogsLine(kTime2, SatnogsBeacon(2));
const std::string kLine3 = SatnogsLine(kTime3, SatnogsBeacon(3));

// `lines` and `kept` are the two numbers the import writes at the head of `FrameLog`.
// `decodedTxPackets` lists channel 7 of the records in record order.
struct CsvCase {
    const char* name;
    std::string file;
    int lines;
    int kept;
    std::vector<std::string> decodedTxPackets;  ///< channel 7 of records 1, 2, …
};

class SatnogsImportTest : public ::testing::TestWithParam<CsvCase> {};

// The file is walked from its last line, so record 1 holds the file's last frame. Three lines
// therefore give "3", "2", "1". Lines that decode to nothing add no record, but they still count
// in both numbers.
TEST_P(SatnogsImportTest, CountsAndDecodesFromTheEnd) {
    const CsvCase& c = GetParam();
    ImportRig rig;
    ImportSatnogsBytes(rig.sources, c.file);
    const std::string counts = "records from SatNOGS: " + std::to_string(c.lines) +
                               "\r\nafter removing duplicates: " + std::to_string(c.kept) + "\r\n";
    EXPECT_EQ(counts, rig.state.FrameLog.substr(0, counts.size()));
    std::vector<std::string> decoded;
    for (int r = 1; r <= rig.state.RecordCount; ++r) {
        decoded.push_back(rig.state.RecordStore[r].Values[7]);
    }
    EXPECT_EQ(c.decodedTxPackets, decoded);
}

// EmptyLinesCount: kLine1, two empty lines and kLine2 make 4 lines. The two empty lines are
// adjacent duplicates, so 3 are kept, but only 2 become records. BareLfInCrLfFile: only CR LF
// splits, so kLine1 "\n" kLine2 is one line that yields no record, and only "3" decodes.
// HeaderLineHarmless: the header counts as a line but adds no record. KissLengthNotDecoded: the
// beacon with its first byte removed gives no record.
INSTANTIATE_TEST_SUITE_P(
    Files, SatnogsImportTest,
    ::testing::Values(
        CsvCase{"EmptyFile", "", 0, 0, {}},
        CsvCase{"ThreeTerminatedLines",
                kLine1 + "\r\n" + kLine2 + "\r\n" + kLine3 + "\r\n",
                3,
                3,
                {"3", "2", "1"}},
        CsvCase{"LastLineWithoutBreak",
                kLine1 + "\r\n" + kLine2 + "\r\n" + kLine3,
                3,
                3,
                {"3", "2", "1"}},
        CsvCase{"OneLineTerminated", kLine1 + "\r\n", 1, 1, {"1"}},
        CsvCase{"OneLineWithoutBreak", kLine1, 1, 1, {"1"}},
        CsvCase{"AdjacentDuplicate",
                kLine1 + "\r\n" + kLine2 + "\r\n" + kLine2 + "\r\n" + kLine3,
                4,
                3,
                {"3", "2", "1"}},
        CsvCase{"DuplicateFirstLine", kLine1 + "\r\n" + kLine1 + "\r\n" + kLine2, 3, 2, {"2", "1"}},
        CsvCase{"DistantDuplicatesStay",
                kLine1 + "\r\n" + kLine2 + "\r\n" + kLine1,
                3,
                3,
                {"1", "2", "1"}},
        CsvCase{"HeaderLineHarmless", "timestamp|frame\r\n" + kLine1 + "\r\n", 2, 2, {"1"}},
        CsvCase{"FourFieldLines",
                kLine1 + "||SONIKS: Station_22-KO04hr\r\n" + kLine2 + "||other observer\r\n",
                2,
                2,
                {"2", "1"}},
        CsvCase{"LowerCaseHex", LowerAscii(kLine1) + "\r\n", 1, 1, {"1"}},
        CsvCase{"KissLengthNotDecoded",
                SatnogsLine(kTime1, NumberedKissBeacon(7).substr(1)) + "\r\n" + kLine2,
                2,
                2,
                {"2"}},
        CsvCase{"BareLfInCrLfFile", kLine1 + "\n" + kLine2 + "\r\n" + kLine3 + "\r\n", 2, 2, {"3"}},
        CsvCase{"EmptyLinesCount", kLine1 + "\r\n\r\n\r\n" + kLine2 + "\r\n", 4, 3, {"2", "1"}}),
    RowName());

// Index 0 of `FrameBuffer` is set beforehand and must stay 0x5A, because decoded bytes start at
// index 1. The hex text is kept verbatim, in lower case, in `FrameHexText`. After the two count
// lines, the log holds the line "time | hex".
TEST(SatnogsImport, LineSetsTimeHexTextAndBuffer) {
    ImportRig rig;
    rig.state.FrameBuffer[0] = 0x5A;
    const std::string frame = SatnogsBeacon(9);
    const std::string hex = LowerAscii(Hex(frame));
    ImportSatnogsBytes(rig.sources, kTime1 + "|" + hex + "||station\r\n");
    ASSERT_EQ(1, rig.state.RecordCount);
    EXPECT_EQ(kTime1, rig.state.RecordStore[1].RxTime);
    EXPECT_EQ(hex, rig.state.FrameHexText);
    EXPECT_EQ(0x5A, rig.state.FrameBuffer[0]);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        ASSERT_EQ(static_cast<std::uint8_t>(frame[i]), rig.state.FrameBuffer[i + 1]) << i;
    }
    // The decoder's line is the only line per frame.
    EXPECT_EQ("records from SatNOGS: 1\r\nafter removing duplicates: 1\r\n" + kTime1 + " | " + hex +
                  "\r\n",
              rig.state.FrameLog);
}

// A lone final digit becomes a byte of its own. 46 pairs fill indices 1 to 46, and "C" becomes
// index 47 = 0x0C. The second import on the same rig replaces `FrameHexText` with the newest
// line's text.
TEST(SatnogsImport, OddDigitCountMakesLastDigitAByte) {
    ImportRig rig;
    // 46 pairs and one digit: 47 bytes, the last one 0x0C.
    const std::string hex = Hex(SatnogsBeacon(5).substr(0, 46)) + "C";
    ImportSatnogsBytes(rig.sources, kTime1 + "|" + hex);
    EXPECT_EQ(1, rig.state.RecordCount);
    EXPECT_EQ(0x0C, rig.state.FrameBuffer[47]);

    ImportSatnogsBytes(rig.sources, kTime1 + "|ABC");
    EXPECT_EQ(0xAB, rig.state.FrameBuffer[1]);
    EXPECT_EQ(0x0C, rig.state.FrameBuffer[2]);
    EXPECT_EQ("ABC", rig.state.FrameHexText);
}

// Bytes 0 to 254 fill `FrameBuffer[1]` to `FrameBuffer[255]`. Both the upper-case and lower-case
// spellings must decode to the same values.
TEST(SatnogsImport, EveryByteValueInEitherLetterCase) {
    std::string frame;
    for (int b = 0; b < 255; ++b) {
        frame += static_cast<char>(b);
    }
    for (const std::string& hex : {Hex(frame), LowerAscii(Hex(frame))}) {
        ImportRig rig;
        ImportSatnogsBytes(rig.sources, kTime1 + "|" + hex);
        for (int b = 0; b < 255; ++b) {
            ASSERT_EQ(b, rig.state.FrameBuffer[static_cast<std::size_t>(b) + 1]) << hex;
        }
    }
}

// Each full pair must decode exactly as `HexTextToLong` decodes it, whatever its characters. The
// 14 characters make 7 pairs.
TEST(SatnogsImport, CharactersOutsideHexReadAsHexTextToLong) {
    const std::string hex = "0x&HG11 1 ZZ0g";
    ImportRig rig;
    ImportSatnogsBytes(rig.sources, kTime1 + "|" + hex);
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const std::string_view pair = std::string_view(hex).substr(2 * i, 2);
        EXPECT_EQ(HexTextToLong(pair), rig.state.FrameBuffer[i + 1]) << pair;
    }
}

// 1000 digits would make 500 bytes. The buffer takes them up to index 255, while the hex text
// keeps all 1000 characters because it is under the cut.
TEST(SatnogsImport, OverlongLineFillsBufferToItsEnd) {
    ImportRig rig;
    ImportSatnogsBytes(rig.sources, kTime1 + "|" + std::string(1000, 'F'));
    EXPECT_EQ(0xFF, rig.state.FrameBuffer[255]);
    EXPECT_EQ(1000u, rig.state.FrameHexText.size());
}

// Up to 65536 digits are kept with no note. Past that, the text is cut to 65536 digits and the
// byte count is noted, rounded up for a lone digit: 65537 digits give 32769 bytes, and 3000000
// give 1500000.
TEST(SatnogsImport, HugeHexTextIsCutAndNotesTheLength) {
    struct Row {
        const char* name;
        std::size_t digits;
        std::size_t kept;
        const char* note;
    };
    const Row rows[] = {
        {"AtTheLimit", 65536, 65536, ""},
        {"OneDigitOver", 65537, 65536, " ... (frame of 32769 bytes)"},
        {"LongerThanAPiece", 3000000, 65536, " ... (frame of 1500000 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImportRig rig;
        ImportSatnogsBytes(rig.sources, kTime1 + "|" + std::string(row.digits, 'e') + "\r\n");
        EXPECT_EQ(std::string(row.kept, 'e') + row.note, rig.state.FrameHexText);
        EXPECT_EQ(0xEE, rig.state.FrameBuffer[255]);
    }
    // Read from a file in pieces, a line longer than a piece keeps only the start of its hex
    // text; its length is noted all the same.
    TempFolder folder;
    // Here the file is read in pieces, so only the start, the length note and an upper bound on
    // the text's size are fixed.
    const std::string path =
        folder.write("export.csv", kTime1 + "|" + std::string(3000000, 'e') + "\r\n");
    ImportRig rig;
    ImportSatnogsCsv(rig.sources, path);
    EXPECT_TRUE(rig.state.FrameHexText.starts_with("eeee"));
    EXPECT_TRUE(rig.state.FrameHexText.ends_with("e ... (frame of 1500000 bytes)"))
        << rig.state.FrameHexText.substr(rig.state.FrameHexText.size() - 40);
    EXPECT_LE(rig.state.FrameHexText.size(), 65536u + 30);
}

TEST(SatnogsImport, YieldsAtStartAndEveryHundredthLine) {
    std::string file;
    for (int i = 1; i <= 250; ++i) {
        file += SatnogsLine(kTime1, SatnogsBeacon(static_cast<std::uint32_t>(i))) + "\r\n";
    }
    ImportRig rig;
    ImportSatnogsBytes(rig.sources, file);
    const std::vector<std::string> expected = {
        "hourglass", "yield",           "position 250",    "position 200",
        "yield",     "position 100",    "yield",           "arrow",
        "mark 0",    "Option1_Click 0", "HScroll1_Change", "HScroll1_Change"};
    std::vector<std::string> seen;
    for (const std::string& call : rig.window.calls()) {
        // `rfind(prefix, 0) == 0` is a starts-with test.
        if (call.rfind("maximum", 0) != 0 && call.rfind("name", 0) != 0) {
            seen.push_back(call);
        }
    }
    EXPECT_EQ(expected, seen);
}

TEST(SatnogsImport, LiveFrameDuringYieldLandsBetweenRecords) {
    std::string file;
    for (int i = 1; i <= 150; ++i) {
        file += SatnogsLine(kTime2, SatnogsBeacon(static_cast<std::uint32_t>(i))) + "\r\n";
    }
    ImportRig rig;
    int yields = 0;
    // The handler runs inside the import, at each of its yields.
    rig.window.setYieldHandler([&] {
        if (++yields == 2) {
            // A live frame with its own reception time arrives at the yield of line 100.
            rig.state.RxTimeText = "live";
            ImportKissBytes(rig.core, KissFramed(NumberedKissBeacon(9999)));
        }
    });
    ImportSatnogsBytes(rig.sources, file);
    ASSERT_EQ(151, rig.state.RecordCount);
    EXPECT_EQ("101", rig.state.RecordStore[50].Values[7]);
    EXPECT_EQ("9999", rig.state.RecordStore[51].Values[7]);
    EXPECT_EQ("live", rig.state.RecordStore[51].RxTime);
    EXPECT_EQ("100", rig.state.RecordStore[52].Values[7]);
    EXPECT_EQ(kTime2, rig.state.RecordStore[52].RxTime);
}

// A missing path and a directory both end like an empty file. Both counts are 0, `Option1_Click 0`
// is called once, and the pointer is not left busy.
TEST(SatnogsImportCsv, UnreadableFileCountsAsEmpty) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder.csv"));
    for (const std::string& path : {folder.file("missing.csv"), folder.file("folder.csv")}) {
        SCOPED_TRACE(path);
        ImportRig rig;
        ImportSatnogsCsv(rig.sources, path);
        EXPECT_EQ("records from SatNOGS: 0\r\nafter removing duplicates: 0\r\n",
                  rig.state.FrameLog);
        EXPECT_EQ(1u, rig.window.callsStartingWith("Option1_Click 0").size());
        EXPECT_FALSE(rig.window.pointerBusy());
    }
}

// Read from the end, the file's last line becomes record 1, so its time is `kTime2`.
TEST(SatnogsImportCsv, ReadsFile) {
    TempFolder folder;
    const std::string path = folder.write("export.csv", kLine1 + "\r\n" + kLine2 + "\r\n");
    ImportRig rig;
    ImportSatnogsCsv(rig.sources, path);
    EXPECT_EQ(2, rig.state.RecordCount);
    EXPECT_EQ(kTime2, rig.state.RecordStore[1].RxTime);
}

}  // namespace
}  // namespace zephyra::test
