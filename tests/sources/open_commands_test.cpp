// The open commands driven through a fake dialog: reset, outcomes, sorted processing order,
// files that fail, and the guard against a second command during a yield.
#include "sources/open_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sources/satnogs_import.h"
#include "support/import_test_support.h"

namespace zephyra::test {
namespace {

using Outcome = FileDialogResult::Outcome;

class FakeDialog : public FileDialog {
public:
    FileDialogResult showOpen(const FileDialogRequest& request) override {
        filters.emplace_back(request.filter);
        maxLengths.push_back(request.maxSelectionLength);
        if (onShow) {
            onShow();
        }
        return result;
    }

    FileDialogResult result;
    std::function<void()> onShow;
    std::vector<std::string> filters;
    std::vector<std::size_t> maxLengths;
};

struct CommandRig : ImportRig {
    CommandRig() : commands(sources, dialog) {
        commands.setBusyHandler([this](bool busy) { busyChanges.push_back(busy); });
    }

    void choose(const std::string& names) { dialog.result = {Outcome::Chosen, names}; }

    /// The "TX Packets" values of records 1..RecordCount, which tell the files apart.
    std::vector<std::string> decoded() const {
        std::vector<std::string> values;
        for (int r = 1; r <= state.RecordCount; ++r) {
            values.push_back(state.RecordStore[r].Values[7]);
        }
        return values;
    }

    FakeDialog dialog;
    OpenCommands commands;
    std::vector<bool> busyChanges;
};

struct CommandCase {
    const char* name;
    void (OpenCommands::*run)();
    std::string_view filter;
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, ResetsBeforeDialogAndEndsOnCancel) {
    CommandRig rig;
    rig.state.RecordCount = 5;
    rig.state.FrameLog = "old line\r\n";
    rig.dialog.result = {Outcome::Cancelled, ""};
    (rig.commands.*GetParam().run)();
    EXPECT_EQ(0, rig.state.RecordCount);
    EXPECT_EQ("", rig.state.FrameLog);
    EXPECT_EQ((std::vector<std::string>{"InitChannelLabels", "clearValueBoxes", "frameLogReset"}),
              rig.window.calls());
    EXPECT_EQ(std::vector<std::string>{std::string(GetParam().filter)}, rig.dialog.filters);
    EXPECT_EQ(std::vector<std::size_t>{2048}, rig.dialog.maxLengths);
    EXPECT_EQ((std::vector<bool>{true, false}), rig.busyChanges);
}

TEST_P(CommandTest, TooManyNamesShowsMessageAndImportsNothing) {
    CommandRig rig;
    rig.dialog.result = {Outcome::TooManyNames, ""};
    (rig.commands.*GetParam().run)();
    EXPECT_EQ(std::vector<std::string>{"Es wurden zu viele Dateien ausgewählt!"},
              rig.window.messages());
    EXPECT_TRUE(rig.commands.List3().empty());
    EXPECT_EQ(0u, rig.window.callsStartingWith("status").size());
}

TEST_P(CommandTest, OtherDialogErrorEndsSilently) {
    CommandRig rig;
    rig.dialog.result = {Outcome::Failed, ""};
    (rig.commands.*GetParam().run)();
    EXPECT_TRUE(rig.window.messages().empty());
    EXPECT_EQ(3u, rig.window.calls().size());
}

TEST_P(CommandTest, SecondCommandDuringRunReturnsAtOnce) {
    TempFolder folder;
    const std::string path = folder.write("a.kss", KissFramed(NumberedKissBeacon(1)));
    CommandRig rig;
    rig.choose(path);
    int nested = 0;
    auto tryAgain = [&] {
        EXPECT_TRUE(rig.commands.busy());
        const int before = rig.state.RecordCount;
        rig.commands.openKissFiles();
        rig.commands.openSatnogsCsv();
        EXPECT_EQ(before, rig.state.RecordCount);
        ++nested;
    };
    rig.dialog.onShow = tryAgain;
    rig.window.setYieldHandler(tryAgain);
    (rig.commands.*GetParam().run)();
    EXPECT_GE(nested, 2);
    EXPECT_EQ(1u, rig.dialog.filters.size());
    EXPECT_EQ((std::vector<bool>{true, false}), rig.busyChanges);
    EXPECT_FALSE(rig.commands.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(CommandCase{"Kiss", &OpenCommands::openKissFiles, kKissFilter},
                      CommandCase{"Satnogs", &OpenCommands::openSatnogsCsv, kSatnogsFilter}),
    RowName());

TEST(OpenKissFiles, ImportsSelectionInSortedOrder) {
    TempFolder folder;
    folder.write("c.kss", KissFramed(NumberedKissBeacon(3)));
    folder.write("a.kss", KissFramed(NumberedKissBeacon(1)));
    folder.write("B.kss", KissFramed(NumberedKissBeacon(2)));
    CommandRig rig;
    rig.choose(MultiSelection(folder.string(), {"c.kss", "a.kss", "B.kss"}));
    rig.commands.openKissFiles();

    const std::vector<std::string> sorted = {folder.file("a.kss"), folder.file("B.kss"),
                                             folder.file("c.kss")};
    EXPECT_EQ(sorted, rig.commands.List3());
    EXPECT_EQ(sorted, rig.state.OpenedFiles);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), rig.decoded());
    EXPECT_EQ(folder.file("c.kss"), rig.state.CurrentFilePath);
    EXPECT_EQ(folder.file("c.kss"), rig.window.statusText());
    // Each file: its path in the status line, then a yield, then its import.
    std::vector<std::string> perFile;
    for (const std::string& call : rig.window.calls()) {
        if (call.rfind("status", 0) == 0 || call == "yield" || call == "arrow") {
            perFile.push_back(call);
        }
    }
    EXPECT_EQ(
        (std::vector<std::string>{"status " + sorted[0], "yield", "arrow", "status " + sorted[1],
                                  "yield", "arrow", "status " + sorted[2], "yield", "arrow"}),
        perFile);
}

TEST(OpenFiles, CommandLineBatchResetsOnceAndImportsKissLogsThenExports) {
    TempFolder folder;
    const std::string a = folder.write("a.kss", KissFramed(NumberedKissBeacon(1)));
    const std::string b = folder.write("b.kss", KissFramed(NumberedKissBeacon(2)));
    const std::string c =
        folder.write("c.csv", SatnogsLine("2022-02-10 11:00:00", SatnogsBeacon(3)) + "\n");
    CommandRig rig;
    rig.state.RecordCount = 7;
    rig.commands.openFiles({a, b}, {c});
    EXPECT_EQ((std::vector<std::string>{a, b, c}), rig.commands.List3());
    EXPECT_EQ((std::vector<std::string>{a, b, c}), rig.state.OpenedFiles);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), rig.decoded());
    EXPECT_EQ(c, rig.state.CurrentFilePath);
    EXPECT_EQ(c, rig.window.statusText());
    EXPECT_TRUE(rig.dialog.filters.empty());
    EXPECT_EQ(1u, rig.window.callsStartingWith("InitChannelLabels").size());
    EXPECT_EQ((std::vector<bool>{true, false}), rig.busyChanges);
}

TEST(OpenKissFiles, OnePathIsTakenAsReturned) {
    TempFolder folder;
    const std::string path = folder.write("Only File.kss", KissFramed(NumberedKissBeacon(8)));
    CommandRig rig;
    rig.choose(path);
    rig.commands.openKissFiles();
    EXPECT_EQ(std::vector<std::string>{path}, rig.commands.List3());
    EXPECT_EQ((std::vector<std::string>{"8"}), rig.decoded());
}

TEST(OpenKissFiles, CancelAfterImportLeavesWindowResetAndListKept) {
    TempFolder folder;
    const std::string path = folder.write("a.kss", KissFramed(NumberedKissBeacon(1)));
    CommandRig rig;
    rig.choose(path);
    rig.commands.openKissFiles();
    ASSERT_EQ(1, rig.state.RecordCount);
    ASSERT_EQ(1, rig.window.shownRecord());

    rig.dialog.result = {Outcome::Cancelled, ""};
    rig.commands.openKissFiles();
    EXPECT_EQ(0, rig.state.RecordCount);
    EXPECT_EQ("", rig.state.FrameLog);
    EXPECT_EQ(0, rig.window.shownRecord());
    EXPECT_EQ(std::vector<std::string>{path}, rig.commands.List3());
}

TEST(OpenKissFiles, FilesThatCannotBeReadAreSkipped) {
    TempFolder folder;
    folder.write("a.kss", KissFramed(NumberedKissBeacon(1)));
    folder.write("b.kss", KissFramed(NumberedKissBeacon(2)));
    folder.write("d.kss", KissFramed(NumberedKissBeacon(4)));
    std::filesystem::create_directory(folder.file("c.kss"));
    CommandRig rig;
    // b.kss vanishes between the dialog and its import.
    rig.window.setYieldHandler([&] {
        if (rig.state.CurrentFilePath == folder.file("b.kss")) {
            std::filesystem::remove(folder.file("b.kss"));
        }
    });
    rig.choose(MultiSelection(folder.string(), {"a.kss", "b.kss", "c.kss", "d.kss", "e.kss"}));
    rig.commands.openKissFiles();
    EXPECT_EQ((std::vector<std::string>{"1", "4"}), rig.decoded());
    EXPECT_EQ(folder.file("e.kss"), rig.state.CurrentFilePath);
    EXPECT_EQ(5u, rig.window.callsStartingWith("Option1_Click").size());
}

TEST(OpenSatnogsCsv, RewritesBareLfFilesAndImportsAll) {
    TempFolder folder;
    const std::string lfContent = SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(1)) + "\n" +
                                  SatnogsLine("2024-03-10 09:53:02", SatnogsBeacon(2)) + "\n";
    const std::string crLfContent = SatnogsLine("2024-03-10 09:53:03", SatnogsBeacon(3)) + "\r\n";
    folder.write("b.csv", lfContent);
    folder.write("a.csv", crLfContent);
    CommandRig rig;
    rig.choose(MultiSelection(folder.string(), {"b.csv", "a.csv"}));
    rig.commands.openSatnogsCsv();
    EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), rig.decoded());
    EXPECT_EQ(crLfContent, ReadBytes(folder.file("a.csv")));
    EXPECT_EQ(WithCrLfLineEnds(lfContent), ReadBytes(folder.file("b.csv")));
    EXPECT_EQ(folder.file("b.csv"), rig.state.CurrentFilePath);
}

TEST(OpenSatnogsCsv, UnreadableFileEndsCommand) {
    TempFolder folder;
    folder.write("a.csv", SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(1)) + "\r\n");
    folder.write("c.csv", SatnogsLine("2024-03-10 09:53:03", SatnogsBeacon(3)) + "\r\n");
    CommandRig rig;
    rig.choose(MultiSelection(folder.string(), {"c.csv", "b.csv", "a.csv"}));
    rig.commands.openSatnogsCsv();
    EXPECT_EQ((std::vector<std::string>{"1"}), rig.decoded());
    EXPECT_EQ(folder.file("b.csv"), rig.state.CurrentFilePath);
    EXPECT_EQ(folder.file("b.csv"), rig.window.statusText());
}

TEST(OpenSatnogsCsv, FailedRewriteEndsCommandAndLeavesFile) {
    TempFolder folder;
    const std::string lfContent = SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(1)) + "\n";
    folder.write("a.csv", lfContent);
    folder.write("b.csv", SatnogsLine("2024-03-10 09:53:02", SatnogsBeacon(2)) + "\r\n");
    CommandRig rig;
    rig.choose(MultiSelection(folder.string(), {"a.csv", "b.csv"}));
    {
        FileSizeLimit fullDisk(lfContent.size());
        rig.commands.openSatnogsCsv();
    }
    EXPECT_EQ(0, rig.state.RecordCount);
    EXPECT_EQ(lfContent, ReadBytes(folder.file("a.csv")));
    EXPECT_EQ(folder.file("a.csv"), rig.state.CurrentFilePath);
    EXPECT_EQ(folder.file("a.csv") + " could not be rewritten with CR LF line ends: File too large",
              rig.window.statusText());
    EXPECT_EQ((std::vector<std::string>{"a.csv", "b.csv"}), FolderNames(folder.string()));
}

}  // namespace
}  // namespace zephyra::test
