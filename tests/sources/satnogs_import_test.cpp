// The SatNOGS CSV import: lines, duplicates, hex text, counts, yields and the line-end rewrite.
#include "sources/satnogs_import.h"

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

namespace zephyra::test {
namespace {

std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, SplitsAtCrLf) {
    EXPECT_EQ(GetParam().lines, Strings(SplitCrLfLines(GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesTest,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OneLineUnterminated", "a", {"a"}},
                      SplitCase{"OneLineTerminated", "a\r\n", {"a"}},
                      SplitCase{"LastLineUnterminated", "a\r\nb", {"a", "b"}},
                      SplitCase{"AllTerminated", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"OnlyLineBreak", "\r\n", {""}},
                      SplitCase{"EmptyLineBetween", "a\r\n\r\nb\r\n", {"a", "", "b"}},
                      SplitCase{"BareLfStaysInLine", "a\nb\r\nc", {"a\nb", "c"}},
                      SplitCase{"CrBeforeCrLf", "a\r\r\nb", {"a\r", "b"}}),
    RowName());

struct DuplicatesCase {
    const char* name;
    std::vector<std::string_view> lines;
    std::vector<std::string> kept;
};

class RemoveDuplicatesTest : public ::testing::TestWithParam<DuplicatesCase> {};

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

TEST(RemoveAdjacentDuplicates, ShowsLastLineNumberAsProgress) {
    ImportRig rig;
    const std::vector<std::string_view> lines = {"a", "a", "b", "c"};
    RemoveAdjacentDuplicates(lines, rig.window);
    EXPECT_EQ((std::vector<std::string>{"position 4"}), rig.window.calls());
}

struct HexTextCase {
    const char* name;
    std::string line;
    std::string hex;
};

class SatnogsHexTextTest : public ::testing::TestWithParam<HexTextCase> {};

TEST_P(SatnogsHexTextTest, TakesFrameField) {
    EXPECT_EQ(GetParam().hex, SatnogsHexText(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SatnogsHexTextTest,
    ::testing::Values(HexTextCase{"TwoFields", "2024-03-10 09:53:03|848A01", "848A01"},
                      HexTextCase{"FourFields",
                                  "2024-03-10 09:53:03|848A01||SONIKS: Station_22-KO04hr",
                                  "848A01"},
                      HexTextCase{"EmptyFrameField", "2024-03-10 09:53:03|||observer", ""},
                      HexTextCase{"TimeOnly", "2024-03-10 09:53:03|", ""},
                      HexTextCase{"ShortLine", "2024-03-10", ""},
                      HexTextCase{"AnySeparatorCharacter", "2024-03-10 09:53:03,0A0B", "0A0B"},
                      HexTextCase{"BlanksKept", "2024-03-10 09:53:03| 0A 0B", " 0A 0B"}),
    RowName());

const std::string kTime1 = "2024-03-10 09:53:01";
const std::string kTime2 = "2024-03-10 09:53:02";
const std::string kTime3 = "2024-03-10 09:53:03";
const std::string kLine1 = SatnogsLine(kTime1, SatnogsBeacon(1));
const std::string kLine2 = SatnogsLine(kTime2, SatnogsBeacon(2));
const std::string kLine3 = SatnogsLine(kTime3, SatnogsBeacon(3));

struct CsvCase {
    const char* name;
    std::string file;
    int lines;
    int kept;
    std::vector<std::string> decodedTxPackets;  ///< channel 7 of records 1, 2, …
};

class SatnogsImportTest : public ::testing::TestWithParam<CsvCase> {};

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

TEST(SatnogsImport, CharactersOutsideHexReadAsHexTextToLong) {
    const std::string hex = "0x&HG11 1 ZZ0g";
    ImportRig rig;
    ImportSatnogsBytes(rig.sources, kTime1 + "|" + hex);
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const std::string_view pair = std::string_view(hex).substr(2 * i, 2);
        EXPECT_EQ(HexTextToLong(pair), rig.state.FrameBuffer[i + 1]) << pair;
    }
}

TEST(SatnogsImport, OverlongLineFillsBufferToItsEnd) {
    ImportRig rig;
    ImportSatnogsBytes(rig.sources, kTime1 + "|" + std::string(1000, 'F'));
    EXPECT_EQ(0xFF, rig.state.FrameBuffer[255]);
    EXPECT_EQ(1000u, rig.state.FrameHexText.size());
}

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

TEST(SatnogsImportCsv, ReadsFile) {
    TempFolder folder;
    const std::string path = folder.write("export.csv", kLine1 + "\r\n" + kLine2 + "\r\n");
    ImportRig rig;
    ImportSatnogsCsv(rig.sources, path);
    EXPECT_EQ(2, rig.state.RecordCount);
    EXPECT_EQ(kTime2, rig.state.RecordStore[1].RxTime);
}

TEST(LineEnds, WithCrLfReplacesEveryLf) {
    EXPECT_EQ("a\r\nb\r\n", WithCrLfLineEnds("a\nb\n"));
    EXPECT_EQ("\r\n\r\nx", WithCrLfLineEnds("\n\nx"));
    EXPECT_EQ("", WithCrLfLineEnds(""));
}

/// Bare-LF lines up to the end of the first MiB, where a CR ends it and an LF begins the next.
std::string CrLfAtTheFirstPiecesEnd() {
    std::string text;
    while (text.size() < (std::size_t{1} << 20) - 16) {
        text += "0123456789abcd\n";
    }
    text.resize((std::size_t{1} << 20) - 1, 'x');
    return text + "\r\nlast";
}

/// Three MiB and more of bare-LF lines.
std::string ManyBareLfLines() {
    std::string text;
    while (text.size() < (std::size_t{3} << 20) + 7) {
        text += "2024-03-10 09:53:01|8182\n";
    }
    return text;
}

struct NormaliseCase {
    const char* name;
    std::string content;
    LineEndResult result;
    std::string after;
};

class NormaliseTest : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseTest, RewritesOnlyBareLfFiles) {
    const NormaliseCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("export.csv", c.content);
    EXPECT_EQ(c.result, NormaliseLineEnds(path));
    EXPECT_EQ(c.after, ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"export.csv"}, FolderNames(folder.string()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, NormaliseTest,
    ::testing::Values(
        NormaliseCase{"BareLf", "a\nb\n", LineEndResult::Rewritten, "a\r\nb\r\n"},
        NormaliseCase{"BareLfLastLineOpen", "a\nb", LineEndResult::Rewritten, "a\r\nb"},
        NormaliseCase{"CrLf", "a\r\nb\r\n", LineEndResult::Unchanged, "a\r\nb\r\n"},
        NormaliseCase{"MixedKept", "a\r\nb\nc\n", LineEndResult::Unchanged, "a\r\nb\nc\n"},
        NormaliseCase{"NoLineEnd", "a", LineEndResult::Unchanged, "a"},
        NormaliseCase{"Empty", "", LineEndResult::Unchanged, ""},
        // The check and the rewrite read in pieces of 1 MiB.
        NormaliseCase{"CrLfAcrossTwoPieces", CrLfAtTheFirstPiecesEnd(), LineEndResult::Unchanged,
                      CrLfAtTheFirstPiecesEnd()},
        NormaliseCase{"BareLfOverThreePieces", ManyBareLfLines(), LineEndResult::Rewritten,
                      WithCrLfLineEnds(ManyBareLfLines())}),
    RowName());

TEST(LineEnds, RewriteKeepsPermissions) {
    TempFolder folder;
    const std::string path = folder.write("export.csv", kLine1 + "\n" + kLine2 + "\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    EXPECT_EQ(LineEndResult::Rewritten, NormaliseLineEnds(path));
    EXPECT_EQ(0640u, PermissionBits(path));
}

TEST(LineEnds, FailedRewriteLeavesFile) {
    TempFolder folder;
    const std::string content = kLine1 + "\n" + kLine2 + "\n" + kLine3 + "\n";
    const std::string path = folder.write("export.csv", content);
    {
        // The rewrite is three bytes longer than the file: the disk is full before its end.
        FileSizeLimit limit(content.size());
        EXPECT_EQ(LineEndResult::NotRewritten, NormaliseLineEnds(path));
    }
    EXPECT_EQ(content, ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"export.csv"}, FolderNames(folder.string()));
}

/// What happens to an export while it is rewritten, and how often.
struct ChangeCase {
    const char* name;
    void (*change)(const std::string& path, int call);
    bool everyTime;
    LineEndResult result;
    std::string reason;
    std::string after;  ///< the file's content afterwards
    friend void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }
};

const std::string kBareLfExport = kLine1 + "\n" + kLine2 + "\n";

void AppendLine(const std::string& path, int call) {
    std::ofstream(path, std::ios::binary | std::ios::app)
        << SatnogsLine(kTime3, SatnogsBeacon(static_cast<std::uint32_t>(10 + call))) << "\n";
}

/// Puts another file of the same size in its place.
void ReplaceFile(const std::string& path, int) {
    const std::string other = path + ".new";
    std::ofstream(other, std::ios::binary) << ReadBytes(path);
    std::filesystem::rename(other, path);
}

/// Changes the first byte in place and gives the file a modification time of its own, as a
/// change in a later clock tick would.
void OverwriteInPlace(const std::string& path, int call) {
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "X";
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + call, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class ChangeDuringRewriteTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeDuringRewriteTest, StartsOverOnceAndNeverRenamesOverAChangedFile) {
    const ChangeCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("export.csv", kBareLfExport);
    int calls = 0;
    std::string reason;
    const LineEndResult result = NormaliseLineEnds(path, &reason, [&] {
        if (calls == 0 || c.everyTime) {
            c.change(path, calls);
        }
        ++calls;
    });
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.reason, reason);
    EXPECT_EQ(2, calls);
    EXPECT_EQ(c.after, ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"export.csv"}, FolderNames(folder.string()));
}

const std::string kAppended1 = SatnogsLine(kTime3, SatnogsBeacon(10)) + "\n";
const std::string kAppended2 = SatnogsLine(kTime3, SatnogsBeacon(11)) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeDuringRewriteTest,
    ::testing::Values(
        ChangeCase{"AppendedOnce", AppendLine, false, LineEndResult::Rewritten, "",
                   WithCrLfLineEnds(kBareLfExport + kAppended1)},
        ChangeCase{"ReplacedOnce", ReplaceFile, false, LineEndResult::Rewritten, "",
                   WithCrLfLineEnds(kBareLfExport)},
        ChangeCase{"OverwrittenOnce", OverwriteInPlace, false, LineEndResult::Rewritten, "",
                   WithCrLfLineEnds("X" + kBareLfExport.substr(1))},
        ChangeCase{"AppendedEveryTime", AppendLine, true, LineEndResult::NotRewritten,
                   "the file changed while it was read", kBareLfExport + kAppended1 + kAppended2},
        ChangeCase{"ReplacedEveryTime", ReplaceFile, true, LineEndResult::NotRewritten,
                   "the file changed while it was read", kBareLfExport},
        ChangeCase{"OverwrittenEveryTime", OverwriteInPlace, true, LineEndResult::NotRewritten,
                   "the file changed while it was read", "X" + kBareLfExport.substr(1)}),
    RowName());

TEST(LineEnds, AnUnchangedFileIsCopiedOnce) {
    TempFolder folder;
    const std::string path = folder.write("export.csv", kBareLfExport);
    int calls = 0;
    EXPECT_EQ(LineEndResult::Rewritten, NormaliseLineEnds(path, nullptr, [&] { ++calls; }));
    EXPECT_EQ(1, calls);
}

struct ExportLineCase {
    const char* name;
    std::string line;  ///< without its line end
    bool exportForm;
    friend void PrintTo(const ExportLineCase& row, std::ostream* out) { *out << row.name; }
};

class ExportLineTest : public ::testing::TestWithParam<ExportLineCase> {};

TEST_P(ExportLineTest, TellsExportLinesFromOthers) {
    EXPECT_EQ(GetParam().exportForm, IsSatnogsExportLine(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExportLineTest,
    ::testing::Values(
        ExportLineCase{"Frame", "2024-03-10 09:53:01|8182A0FF", true},
        ExportLineCase{"LowerCase", "2024-03-10 09:53:01|8182a0ff", true},
        ExportLineCase{"WithObserver", "2024-03-10 09:53:01|8182A0FF||SONIKS: Station_22", true},
        ExportLineCase{"OddDigitCount", "2024-03-10 09:53:01|818", true},
        ExportLineCase{"OneDigit", "2024-03-10 09:53:01|8", true},
        ExportLineCase{"DigitsOnly", "2024-03-10 09:53:01|12345678", true},
        ExportLineCase{"TimeNotExamined", std::string(19, '?') + "|8182", true},
        ExportLineCase{"NoFrame", "2024-03-10 09:53:01|", false},
        ExportLineCase{"NoFrameBeforeObserver", "2024-03-10 09:53:01|||Station", false},
        ExportLineCase{"ShortLine", "2024-03-10 09:53:01", false},
        ExportLineCase{"Empty", "", false}, ExportLineCase{"HeaderLine", "timestamp|frame", false},
        ExportLineCase{"NotHexAfterFrame", "2024-03-10 09:53:01|8182G0", false},
        ExportLineCase{"BlankInFrame", "2024-03-10 09:53:01|81 82", false},
        ExportLineCase{"CarriageReturnLeft", "2024-03-10 09:53:01|8182\r", false},
        ExportLineCase{"CommaSeparator", "2024-03-10 09:53:01,12345", false},
        ExportLineCase{"SpreadsheetRow", "2024-03-10;12.5;13.7;1234", false},
        ExportLineCase{"SpreadsheetHeader", "Name,Date,Voltage,Current", false},
        ExportLineCase{"OwnCsvReportRow", "10.03.2024 09:53:01;10.03.2024 09:50:00;3;0;7,4", false},
        // The start of a program file: "\177ELF", class, byte order, version, padding.
        ExportLineCase{"BinaryBytes", std::string("\177ELF\2\1\1") + std::string(17, '\0') + ">",
                       false}),
    RowName());

/// Spreadsheet lines up to a little past the part that HasSatnogsExportForm reads.
std::string SpreadsheetPastTheCheckedPart() {
    std::string text = "Name,Date,Voltage,Current\n";
    while (text.size() < kExportFormPrefix + 100) {
        text += "Beacon,2024-03-10,7.4,0.12\n";
    }
    return text;
}

struct ExportFileCase {
    const char* name;
    std::string content;
    bool exportForm;
    friend void PrintTo(const ExportFileCase& row, std::ostream* out) { *out << row.name; }
};

class ExportFileTest : public ::testing::TestWithParam<ExportFileCase> {};

TEST_P(ExportFileTest, LooksAtTheLinesOfTheFirstPart) {
    TempFolder folder;
    const std::string path = folder.write("file.csv", GetParam().content);
    EXPECT_EQ(GetParam().exportForm, HasSatnogsExportForm(path));
    EXPECT_EQ(GetParam().content, ReadBytes(path));
}

std::string BinaryBytes() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes += static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExportFileTest,
    ::testing::Values(ExportFileCase{"CrLf", kLine1 + "\r\n" + kLine2 + "\r\n", true},
                      ExportFileCase{"BareLf", kLine1 + "\n" + kLine2 + "\n", true},
                      ExportFileCase{"WithObservers", kLine1 + "||SONIKS: Station_22\n", true},
                      ExportFileCase{"AfterAHeader", "timestamp|frame\r\n" + kLine1 + "\r\n", true},
                      ExportFileCase{"LastLineWithoutBreak", "timestamp|frame\n" + kLine1, true},
                      ExportFileCase{"Empty", "", false},
                      ExportFileCase{"Spreadsheet",
                                     "Name,Date,Voltage,Current\nBeacon,2024-03-10,7.4,0.12\n"
                                     "2024-03-10 09:53:01,12345\n",
                                     false},
                      ExportFileCase{"Binary", BinaryBytes(), false},
                      ExportFileCase{"ExportLineOnlyPastTheCheckedPart",
                                     SpreadsheetPastTheCheckedPart() + kLine1 + "\n", false},
                      ExportFileCase{
                          "ExportLineCutAtTheCheckedPart",
                          std::string(kExportFormPrefix - 30, 'x') + "\n" + kLine1 + "\n", false},
                      ExportFileCase{"ExportLineEndingTheCheckedPart",
                                     std::string(kExportFormPrefix - kLine1.size() - 2, 'x') +
                                         "\n" + kLine1 + "\n" + std::string(100, 'y'),
                                     true}),
    RowName());

TEST(ExportForm, AFileThatCannotBeReadHasNone) {
    TempFolder folder;
    EXPECT_FALSE(HasSatnogsExportForm(folder.file("missing.csv")));
    std::filesystem::create_directory(folder.file("folder.csv"));
    EXPECT_FALSE(HasSatnogsExportForm(folder.file("folder.csv")));
}

TEST(LineEnds, UnreadableFileFails) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder.csv"));
    EXPECT_EQ(LineEndResult::Unreadable, NormaliseLineEnds(folder.file("missing.csv")));
    EXPECT_EQ(LineEndResult::Unreadable, NormaliseLineEnds(folder.file("folder.csv")));
}

}  // namespace
}  // namespace zephyra::test
