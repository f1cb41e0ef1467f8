// The lines of a SatNOGS export: read from the end, split at their line ends with adjacent
// duplicates dropped, each with its time and hex text; and the form of an export line and file.
#include "sources/satnogs_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// These are the same times and lines as in the import tests, built by `SatnogsLine`.
const std::string kTime1 = "2024-03-10 09:53:01";
const std::string kTime2 = "2024-03-10 09:53:02";
const std::string kTime3 = "2024-03-10 09:53:03";
const std::string kLine1 = SatnogsLine(kTime1, SatnogsBeacon(1));
const std::string kLine2 = SatnogsLine(kTime2, SatnogsBeacon(2));

/// The times and hex texts of the lines the walker gives, from the last line to the first.
struct WalkedLine {
    std::string time;
    std::string hex;
    std::uint64_t hexLength;
    // The defaulted `==` compares all three fields. `PrintTo` lets gtest print a line readably
    // when a comparison fails.
    friend bool operator==(const WalkedLine&, const WalkedLine&) = default;
    friend void PrintTo(const WalkedLine& line, std::ostream* out) {
        *out << "[" << line.time << "|" << line.hex << " of " << line.hexLength << "]";
    }
};

// Runs the walker over in-memory text with the given line end and piece size. Each line's time,
// hex head and hex length are collected until `next()` returns false, so the result runs from the
// last line to the first.
std::vector<WalkedLine> Walk(std::string_view text, std::string_view lineEnd,
                             std::size_t pieceSize) {
    ExportText bytes(text);
    SatnogsLineWalker walker(bytes, lineEnd, pieceSize);
    std::vector<WalkedLine> lines;
    while (walker.next()) {
        lines.push_back(
            {std::string(walker.time()), std::string(walker.hexHead()), walker.hexLength()});
    }
    return lines;
}

// `lines` is in file order; the test reverses it to match the walker.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  ///< in the file's order
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

// No line here is longer than a time, so the whole line is taken as its time and the hex is empty.
// Piece sizes 4 and 5 make lines and CR LF pairs straddle piece boundaries, while 1 << 16 holds
// each text in one piece. All three sizes must give the same lines.
TEST_P(SplitLinesTest, SplitsAtCrLfFromTheLastLine) {
    // Every line is shorter than a time, so that its time is the whole line.
    std::vector<WalkedLine> expected;
    for (auto line = GetParam().lines.rbegin(); line != GetParam().lines.rend(); ++line) {
        expected.push_back({*line, "", 0});
    }
    for (const std::size_t pieceSize : {std::size_t{4}, std::size_t{5}, std::size_t{1} << 16}) {
        SCOPED_TRACE(pieceSize);
        EXPECT_EQ(expected, Walk(GetParam().text, kCrLf, pieceSize));
    }
}

// A final CR LF adds no empty line, yet "\r\n" alone is one empty line. A bare LF or a lone CR
// stays inside its line. Runs of equal neighbours come out once, but "a" at both ends stays twice.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesTest,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OneLineUnterminated", "a", {"a"}},
                      SplitCase{"OneLineTerminated", "a\r\n", {"a"}},
                      SplitCase{"LastLineUnterminated", "a\r\nb", {"a", "b"}},
                      SplitCase{"AllTerminated", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"OnlyLineBreak", "\r\n", {""}},
                      SplitCase{"EmptyLineBetween", "a\r\n\r\nb\r\n", {"a", "", "b"}},
                      SplitCase{"BareLfStaysInLine", "a\nb\r\nc", {"a\nb", "c"}},
                      SplitCase{"CrBeforeCrLf", "a\r\r\nb", {"a\r", "b"}},
                      SplitCase{
                          "NeighbouringDuplicatesOnce", "a\r\nb\r\nb\r\na\r\n", {"a", "b", "a"}}),
    RowName());

struct HexTextCase {
    const char* name;
    std::string line;
    std::string time;
    std::string hex;
};

class LineHexTextTest : public ::testing::TestWithParam<HexTextCase> {};

// The time is the first 19 characters, or the whole line if it is shorter. One separator character
// of any kind follows. The hex runs to the next '|' or the line end, blanks included.
TEST_P(LineHexTextTest, TakesTheTimeAndTheFrameField) {
    const HexTextCase& c = GetParam();
    EXPECT_EQ((std::vector<WalkedLine>{{c.time, c.hex, c.hex.size()}}),
              Walk(c.line + "\r\n", kCrLf, 1 << 16));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineHexTextTest,
    ::testing::Values(
        HexTextCase{"TwoFields", "2024-03-10 09:53:03|848A01", "2024-03-10 09:53:03", "848A01"},
        HexTextCase{"FourFields", "2024-03-10 09:53:03|848A01||SONIKS: Station_22-KO04hr",
                    "2024-03-10 09:53:03", "848A01"},
        HexTextCase{"EmptyFrameField", "2024-03-10 09:53:03|||observer", "2024-03-10 09:53:03", ""},
        HexTextCase{"TimeOnly", "2024-03-10 09:53:03|", "2024-03-10 09:53:03", ""},
        HexTextCase{"ShortLine", "2024-03-10", "2024-03-10", ""},
        HexTextCase{"AnySeparatorCharacter", "2024-03-10 09:53:03,0A0B", "2024-03-10 09:53:03",
                    "0A0B"},
        HexTextCase{"BlanksKept", "2024-03-10 09:53:03| 0A 0B", "2024-03-10 09:53:03", " 0A 0B"}),
    RowName());

struct ExportLineCase {
    const char* name;
    std::string line;  ///< without its line end
    bool exportForm;
};

class ExportLineTest : public ::testing::TestWithParam<ExportLineCase> {};

// This check is stricter than the walker. It needs a '|' after the time, at least one hex digit,
// and nothing but hex digits up to the line end or "||". A comma separator, a blank or a trailing
// CR fails it, an odd digit count passes, and the 19 time characters are not examined.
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
    // Lines are added until the text is 100 bytes past `kExportFormPrefix`, so an export line
    // appended afterwards lies wholly outside the checked part.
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
};

class ExportFileTest : public ::testing::TestWithParam<ExportFileCase> {};

// The second check confirms that `HasSatnogsExportForm` leaves the file's bytes as they were.
TEST_P(ExportFileTest, LooksAtTheLinesOfTheFirstPart) {
    TempFolder folder;
    const std::string path = folder.write("file.csv", GetParam().content);
    EXPECT_EQ(GetParam().exportForm, HasSatnogsExportForm(path));
    EXPECT_EQ(GetParam().content, ReadBytes(path));
}

// A fixed formula makes 4096 bytes that are the same on every run.
std::string BinaryBytes() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes += static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return bytes;
}

// ExportLineCutAtTheCheckedPart: kLine1 starts 29 bytes before the limit and runs past it, so it
// does not count. ExportLineEndingTheCheckedPart: (`kExportFormPrefix` − length − 2) x's, an LF,
// the line and its LF add up to exactly `kExportFormPrefix` bytes. The line ends at the limit, so
// it counts.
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

// A missing file and a directory both read as having no export form.
TEST(ExportForm, AFileThatCannotBeReadHasNone) {
    TempFolder folder;
    EXPECT_FALSE(HasSatnogsExportForm(folder.file("missing.csv")));
    std::filesystem::create_directory(folder.file("folder.csv"));
    EXPECT_FALSE(HasSatnogsExportForm(folder.file("folder.csv")));
}

}  // namespace
}  // namespace zephyra::test
