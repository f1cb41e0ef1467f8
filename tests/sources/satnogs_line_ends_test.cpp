// The line ends of a SatNOGS export: the check for CR LF and the atomic rewrite of bare LF,
// also of a file that changes while it is read.
#include "sources/satnogs_line_ends.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

const std::string kTime1 = "2024-03-10 09:53:01";
const std::string kTime2 = "2024-03-10 09:53:02";
const std::string kTime3 = "2024-03-10 09:53:03";
const std::string kLine1 = SatnogsLine(kTime1, SatnogsBeacon(1));
const std::string kLine2 = SatnogsLine(kTime2, SatnogsBeacon(2));
const std::string kLine3 = SatnogsLine(kTime3, SatnogsBeacon(3));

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

/// `text` with its first byte overwritten by "X", as OverwriteInPlace leaves a file.
std::string Overwritten(std::string text) {
    text[0] = 'X';
    return text;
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
                   WithCrLfLineEnds(Overwritten(kBareLfExport))},
        ChangeCase{"AppendedEveryTime", AppendLine, true, LineEndResult::NotRewritten,
                   "the file changed while it was read", kBareLfExport + kAppended1 + kAppended2},
        ChangeCase{"ReplacedEveryTime", ReplaceFile, true, LineEndResult::NotRewritten,
                   "the file changed while it was read", kBareLfExport},
        ChangeCase{"OverwrittenEveryTime", OverwriteInPlace, true, LineEndResult::NotRewritten,
                   "the file changed while it was read", Overwritten(kBareLfExport)}),
    RowName());

TEST(LineEnds, AnUnchangedFileIsCopiedOnce) {
    TempFolder folder;
    const std::string path = folder.write("export.csv", kBareLfExport);
    int calls = 0;
    EXPECT_EQ(LineEndResult::Rewritten, NormaliseLineEnds(path, nullptr, [&] { ++calls; }));
    EXPECT_EQ(1, calls);
}

TEST(LineEnds, UnreadableFileFails) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder.csv"));
    EXPECT_EQ(LineEndResult::Unreadable, NormaliseLineEnds(folder.file("missing.csv")));
    EXPECT_EQ(LineEndResult::Unreadable, NormaliseLineEnds(folder.file("folder.csv")));
}

}  // namespace
}  // namespace zephyra::test
