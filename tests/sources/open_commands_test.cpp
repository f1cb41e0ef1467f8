// The open commands driven through a fake dialog: reset, outcomes, sorted processing order,
// files that fail, and the guard against a second command during a yield.
#include "sources/open_commands.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "sources/satnogs_import.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"
#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;
using Outcome = FileDialogResult::Outcome;

// Stands in for the file dialog. Each call records the request's filter and maximum selection
// length, runs the optional hook while the command is still inside the call, and returns the
// preset result unchanged.
class FakeDialog : public FileDialog {
public:
    FileDialogResult showOpen(const FileDialogRequest& request) override {
        // One entry per call, so a test can count how often a command reached the dialog.
        filters.emplace_back(request.filter);
        maxLengths.push_back(request.maxSelectionLength);
        // The hook lets a test act while the command is blocked in the dialog, for example by
        // starting a second command.
        if (onShow) {
            onShow();
        }
        return result;
    }

    // Returned by every call. It is set through CommandRig::choose or assigned directly by a test.
    FileDialogResult result;
    std::function<void()> onShow;
    std::vector<std::string> filters;
    std::vector<std::size_t> maxLengths;
};

// Adds three things to ImportRig: the fake dialog, the commands object built over the rig's
// sources and that dialog, and a log of busy changes. One complete command run logs {true, false}.
struct CommandRig : ImportRig {
    // Members are initialised in declaration order, and dialog is declared before commands. So the
    // dialog already exists when its reference is handed to OpenCommands.
    CommandRig() : commands(sources, dialog) {
        commands.setBusyHandler([this](bool busy) { busyChanges.push_back(busy); });
    }

    // Sets a Chosen outcome. The string is either a single path or the output of MultiSelection
    // for several files.
    void choose(const std::string& names) { dialog.result = {Outcome::Chosen, names}; }

    /// The "TX Packets" values of records 1..RecordCount, which tell the files apart.
    std::vector<std::string> decoded() const {
        // Records are read from index 1 up to RecordCount inclusive, so an empty store gives an
        // empty vector.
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

// One row per command. name becomes the test name through RowName, run is the member function to
// call, and filter is what the command must pass to the dialog.
struct CommandCase {
    const char* name;
    void (OpenCommands::*run)();
    std::string_view filter;
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

// A cancel still leaves the reset in place. The store and frame log are cleared, and the three
// window calls come in this order. The dialog is shown once, with the row's filter and a 2048
// limit, and busy goes on and then off.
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

// With too many names, the only visible effect is the German message. No file list is kept and no
// status line is written.
TEST_P(CommandTest, TooManyNamesShowsMessageAndImportsNothing) {
    CommandRig rig;
    rig.dialog.result = {Outcome::TooManyNames, ""};
    (rig.commands.*GetParam().run)();
    EXPECT_EQ(std::vector<std::string>{"Es wurden zu viele Dateien ausgewählt!"},
              rig.window.messages());
    EXPECT_TRUE(rig.commands.List3().empty());
    EXPECT_EQ(0u, rig.window.callsStartingWith("status").size());
}

// The three reset calls are the only window calls. After a failed dialog, the command does nothing
// more and shows no message.
TEST_P(CommandTest, OtherDialogErrorEndsSilently) {
    CommandRig rig;
    rig.dialog.result = {Outcome::Failed, ""};
    (rig.commands.*GetParam().run)();
    EXPECT_TRUE(rig.window.messages().empty());
    EXPECT_EQ(3u, rig.window.calls().size());
}

// tryAgain is fired both from inside the dialog and from every yield. Each firing tries both
// commands, and the unchanged RecordCount shows that neither of them did anything.
TEST_P(CommandTest, SecondCommandDuringRunReturnsAtOnce) {
    TempFolder folder;
    const std::string path = folder.write("a.kss", KissFramed(NumberedKissBeacon(1)));
    CommandRig rig;
    rig.choose(path);
    int nested = 0;
    // busy() must already be true at both points. Otherwise the nested commands would run.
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
    // At least two firings are expected: one from the dialog and at least one from the yield
    // during the import.
    EXPECT_GE(nested, 2);
    // A single recorded filter proves that no nested command reached the dialog.
    EXPECT_EQ(1u, rig.dialog.filters.size());
    EXPECT_EQ((std::vector<bool>{true, false}), rig.busyChanges);
    EXPECT_FALSE(rig.commands.busy());
}

// Runs every CommandTest once per command, each with its own dialog filter.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(CommandCase{"Kiss", &OpenCommands::openKissFiles, kKissFilter},
                      CommandCase{"Satnogs", &OpenCommands::openSatnogsCsv, kSatnogsFilter}),
    RowName());

// The selection is given as c, a, B and comes back as a, B, c. Byte order would put "B" before
// "a", so this order shows the names are compared without regard to case.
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
    // The last file processed, c.kss, stays as the current path and as the status text.
    EXPECT_EQ(folder.file("c.kss"), rig.state.CurrentFilePath);
    EXPECT_EQ(folder.file("c.kss"), rig.window.statusText());
    // Each file: its path in the status line, then a yield, then its import.
    std::vector<std::string> perFile;
    // rfind at position 0 is a prefix test. It keeps only the status, yield and arrow calls, so
    // the per-file pattern can be compared without the other window calls.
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

// Paths given up front skip the dialog. The KISS logs are imported before the export, and the
// leftover count of 7 is cleared by a single reset.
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
    // Only one InitChannelLabels call appears for the whole batch, which shows the batch resets
    // once.
    EXPECT_EQ(1u, rig.window.callsStartingWith("InitChannelLabels").size());
    EXPECT_EQ((std::vector<bool>{true, false}), rig.busyChanges);
}

// Planning a batch sorts a folder's files into KISS logs, SatNOGS-shaped exports and skipped CSV
// files. The skipped files include "Blob.CSV", so the extension check ignores case. A path named
// directly is taken as an export whatever it holds.
TEST(OpenFiles, AFolderGivesOnlyItsExportsAndNamesTheOtherCsvFilesOnce) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("logs"));
    const std::string kiss = folder.write("logs/a.kss", KissFramed(NumberedKissBeacon(1)));
    const std::string bareLf =
        folder.write("logs/b.csv", SatnogsLine("2024-03-10 09:53:02", SatnogsBeacon(2)) + "\n" +
                                       SatnogsLine("2024-03-10 09:53:03", SatnogsBeacon(3)) + "\n");
    const std::string crLfContent = SatnogsLine("2024-03-10 09:53:04", SatnogsBeacon(4)) + "\r\n";
    const std::string crLf = folder.write("logs/c.csv", crLfContent);
    const std::string sheetContent = "Name,Date,Voltage\nBeacon,2024-03-10,7.4\n";
    const std::string sheet = folder.write("logs/sheet.csv", sheetContent);
    const std::string blobContent{'\x7f', 'E', 'L', 'F', '\x02', '\n', '\0', '\xff', '\n'};
    const std::string blob = folder.write("logs/Blob.CSV", blobContent);
    // A file named on its own is taken as it is named.
    const std::string named = folder.write("named.csv", sheetContent);

    const OpenBatch batch = PlanWindowOpenBatch({folder.file("logs"), named});
    EXPECT_EQ(std::vector<std::string>{kiss}, batch.kissFiles);
    EXPECT_EQ((std::vector<std::string>{bareLf, crLf, named}), batch.csvFiles);
    // The skipped list is ordered Blob before sheet, the same case-insensitive order as the
    // imported files.
    EXPECT_EQ((std::vector<std::string>{blob, sheet}), batch.skippedFiles);

    CommandRig rig;
    rig.commands.openFiles(batch.kissFiles, batch.csvFiles, batch.skippedFiles);
    // b.csv holds beacons 2 then 3 but gives "3", "2". Rows of an export are stored from its last
    // line back to its first.
    EXPECT_EQ((std::vector<std::string>{"1", "3", "2", "4"}), rig.decoded());
    EXPECT_EQ((std::vector<std::string>{kiss, bareLf, crLf, named}), rig.commands.List3());
    // The skipped files are appended once to the final status line, after the last imported path.
    EXPECT_EQ(named + "; skipped, not SatNOGS exports: " + blob + ", " + sheet,
              rig.window.statusText());
    EXPECT_EQ(1u, rig.window.callsStartingWith("status " + named + "; skipped").size());
    // Skipped files and files already ending in CR LF keep their bytes. The named sheet is
    // rewritten even though it is no export.
    EXPECT_EQ(sheetContent, ReadBytes(sheet));
    EXPECT_EQ(blobContent, ReadBytes(blob));
    EXPECT_EQ(crLfContent, ReadBytes(crLf));
    EXPECT_EQ(WithCrLfLineEnds(sheetContent), ReadBytes(named));
    // Only the five original names remain in the folder, so nothing extra is left behind beside
    // them.
    EXPECT_EQ((std::vector<std::string>{"Blob.CSV", "a.kss", "b.csv", "c.csv", "sheet.csv"}),
              FolderNames(folder.file("logs")));
}

// Here sheet.csv never exists, yet it is still listed. The failed rewrite of a.csv ends the
// command, and the skipped list is still appended to the error text.
TEST(OpenFiles, SkippedFilesAreNamedAlsoWhenTheCommandEndsEarly) {
    TempFolder folder;
    const std::string lfContent = SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(1)) + "\n";
    const std::string a = folder.write("a.csv", lfContent);
    CommandRig rig;
    {
        // The limit applies only inside this block. It equals the size of the LF content, and the
        // CR LF version is one byte longer per line, so the rewrite cannot be written.
        FileSizeLimit fullDisk(lfContent.size());
        rig.commands.openFiles({}, {a}, {folder.file("sheet.csv")});
    }
    EXPECT_EQ(a + " could not be rewritten with CR LF line ends: File too large" +
                  "; skipped, not SatNOGS exports: " + folder.file("sheet.csv"),
              rig.window.statusText());
}

// A file chosen in the dialog is not checked against the export shape, so a plain sheet still gets
// CR LF line ends.
TEST(OpenSatnogsCsv, AFilePickedInTheDialogIsTakenWhateverItHolds) {
    TempFolder folder;
    const std::string sheetContent = "Name,Date,Voltage\nBeacon,2024-03-10,7.4\n";
    const std::string sheet = folder.write("sheet.csv", sheetContent);
    CommandRig rig;
    rig.choose(sheet);
    rig.commands.openSatnogsCsv();
    EXPECT_EQ(WithCrLfLineEnds(sheetContent), ReadBytes(sheet));
    EXPECT_EQ(sheet, rig.window.statusText());
}

// The single returned path contains a space and is used whole, not split into names.
TEST(OpenKissFiles, OnePathIsTakenAsReturned) {
    TempFolder folder;
    const std::string path = folder.write("Only File.kss", KissFramed(NumberedKissBeacon(8)));
    CommandRig rig;
    rig.choose(path);
    rig.commands.openKissFiles();
    EXPECT_EQ(std::vector<std::string>{path}, rig.commands.List3());
    EXPECT_EQ((std::vector<std::string>{"8"}), rig.decoded());
}

// A cancelled second run resets the window and store but keeps the previous file list. The list
// changes only when a selection is actually imported.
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

// The window closes at a chosen yield. Nothing after that yield may happen: no further records,
// yields or rewrites.
TEST(OpenCommandsExit, ClosingDuringAYieldEndsTheCommandThere) {
    // Each row: the files of the selection, the yield at which the window closes, and what
    // the command did by then.
    struct Row {
        const char* name;
        bool satnogs;
        std::vector<std::string> files;
        int closingYield;
        std::vector<std::string> decoded;
        std::vector<std::string> rewritten;  // exports whose line ends were rewritten
    };
    // The 250 beacons are written in descending order. Because an export imports last line first,
    // the records come out in ascending order, 1 first.
    std::string longExport;
    for (int i = 250; i >= 1; --i) {
        longExport += SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(i)) + "\n";
    }
    // Each SatNOGS export is rewritten before its first yield, so closing at yield 1 leaves a.csv
    // rewritten with nothing stored. For long.csv the second yield falls after 50 of its rows, and
    // those 50 are kept while z.csv stays untouched.
    const Row rows[] = {
        {"KissBeforeTheFirstFile", false, {"a.kss", "b.kss", "c.kss"}, 1, {}, {}},
        {"KissAfterTheFirstFile", false, {"a.kss", "b.kss", "c.kss"}, 2, {"1"}, {}},
        {"ExportsStopBeforeTheNextRewrite", true, {"a.csv", "b.csv", "c.csv"}, 1, {}, {"a.csv"}},
        {"LongExportStopsAtItsProgressYield",
         true,
         {"long.csv", "z.csv"},
         2,
         [] {
             std::vector<std::string> v;
             for (int i = 1; i <= 50; ++i) {
                 v.push_back(std::to_string(i));
             }
             return v;
         }(),
         {"long.csv"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        // Numbers start at 1, so each file's beacon number is its position in the list.
        int number = 0;
        for (const std::string& name : row.files) {
            ++number;
            if (name == "long.csv") {
                folder.write(name, longExport);
            } else if (row.satnogs) {
                folder.write(name, SatnogsLine("2024-03-10 09:53:01",
                                               SatnogsBeacon(static_cast<std::uint32_t>(number))) +
                                       "\n");
            } else {
                folder.write(name,
                             KissFramed(NumberedKissBeacon(static_cast<std::uint32_t>(number))));
            }
        }
        CommandRig rig;
        int yields = 0;
        // The yield count reaching closingYield switches the window to closing, and the command
        // must stop right there.
        rig.window.setYieldHandler([&] {
            if (++yields == row.closingYield) {
                rig.window.setClosing(true);
            }
        });
        rig.choose(MultiSelection(folder.string(), row.files));
        if (row.satnogs) {
            rig.commands.openSatnogsCsv();
        } else {
            rig.commands.openKissFiles();
        }
        EXPECT_EQ(row.decoded, rig.decoded());
        EXPECT_EQ(row.closingYield, yields);  // no yield, and so no file, after the close
        for (const std::string& name : row.files) {
            // The exports are written here with bare LF, so any CR LF in a file means the command
            // rewrote it.
            const bool rewritten = ReadBytes(folder.file(name)).find("\r\n") != std::string::npos;
            const bool expected =
                std::find(row.rewritten.begin(), row.rewritten.end(), name) != row.rewritten.end();
            EXPECT_EQ(expected, rewritten) << name;
        }
        EXPECT_FALSE(rig.commands.busy());
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the memory test skips itself.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

/// The process's address space in bytes, from /proc.
std::size_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:")) {
            return std::stoul(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// The limit is lowered only in the child process of EXPECT_EXIT, so other tests keep their address
// space. The child reports its result through the exit code.
TEST(OpenCommandsMemory, AHugeExportIsReadInBoundedMemory) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves far more address space than the lowered "
                        "limit allows, so the limit cannot be tested in this build";
    }
    TempFolder folder;
    folder.write("a.csv", SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(1)) + "\r\n");
    // A sparse export of 2 GiB, twice the memory the process may still take: its line-end
    // check and its import walk it in pieces.
    const std::string huge = folder.write("huge.csv", "");
    // 2 << 30 is 2147483648 bytes. resize_file extends the empty file with zeros without writing
    // them.
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);
    folder.write("z.csv", SatnogsLine("2024-03-10 09:53:03", SatnogsBeacon(3)) + "\r\n");

    // The cap is the current address space plus 1 GiB, less than the 2 GiB file. Reading the whole
    // file into memory at once would not fit.
    EXPECT_EXIT(
        {
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = AddressSpaceBytes() + (std::size_t{1} << 30);
            ::setrlimit(RLIMIT_AS, &limit);
            CommandRig rig;
            rig.choose(MultiSelection(folder.string(), {"z.csv", "huge.csv", "a.csv"}));
            rig.commands.openSatnogsCsv();
            const bool read = rig.decoded() == (std::vector<std::string>{"1", "3"});
            const bool quiet = rig.window.statusText().find("memory") == std::string::npos;
            std::_Exit(read && quiet && !rig.commands.busy() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OpenCommandsMemory, AllocationFailureIsReportedAndTheCommandEnds) {
    TempFolder folder;
    folder.write("a.csv", SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(1)) + "\r\n");
    const std::string b =
        folder.write("b.csv", SatnogsLine("2024-03-10 09:53:02", SatnogsBeacon(2)) + "\r\n");
    folder.write("c.csv", SatnogsLine("2024-03-10 09:53:03", SatnogsBeacon(3)) + "\r\n");
    CommandRig rig;
    // Memory runs out while b.csv is read.
    rig.window.setYieldHandler([&] {
        if (rig.state.CurrentFilePath == b) {
            throw std::bad_alloc();
        }
    });
    rig.choose(MultiSelection(folder.string(), {"a.csv", "b.csv", "c.csv"}));
    rig.commands.openSatnogsCsv();
    EXPECT_EQ("memory ran out while reading " + b + "; the command has ended",
              rig.window.statusText());
    EXPECT_EQ((std::vector<std::string>{"1"}), rig.decoded());
    EXPECT_FALSE(rig.commands.busy());
}

// c.kss is a folder, e.kss was never created, and b.kss is removed at its own yield. KISS import
// skips each of them and goes on, leaving records 1 and 4, with e.kss as the last path.
// Option1_Click is still called once for every one of the five files.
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

// The files are sorted to a, b. a.csv's beacon 3 comes first, then b.csv's lines in reverse: 2,
// then 1. Only the LF file is rewritten.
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

// Sorted, the files run a, b, c. Unlike KISS logs, the missing b.csv ends the command, so c.csv's
// record is never stored and b.csv stays in the status line.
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

// The rewrite of a.csv fails before anything is imported, so neither file contributes records.
// a.csv keeps its LF bytes, and no other file appears in the folder.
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

/// A command over files holding `beacons` beacons in all, and the end of its final status line.
struct FullStoreCase {
    const char* name;
    bool satnogs;      ///< SatNOGS exports instead of KISS logs
    bool commandLine;  ///< named on the command line instead of chosen in the dialog
    std::uint32_t beacons;
    std::string statusEnd;  ///< what follows the last file's path in the status line
};

class FullStoreTest : public ::testing::TestWithParam<FullStoreCase> {};

// The first file holds beacons − 1 beacons and the second holds one. RecordCount is capped at
// kStoreSize, and the status tail counts what was left out. For example, 1001 beacons keep 1000
// records and report "1 beacon not stored".
TEST_P(FullStoreTest, FinalStatusLineCountsTheBeaconsNotStored) {
    const FullStoreCase& c = GetParam();
    TempFolder folder;
    // Two files: the first fills the store, the second brings the last beacon.
    std::string first;
    for (std::uint32_t n = 1; n < c.beacons; ++n) {
        first += c.satnogs ? SatnogsLine("2024-03-10 09:53:01", SatnogsBeacon(n)) + "\r\n"
                           : KissFramed(NumberedKissBeacon(n));
    }
    const std::string last =
        c.satnogs ? SatnogsLine("2024-03-10 09:53:02", SatnogsBeacon(c.beacons)) + "\r\n"
                  : KissFramed(NumberedKissBeacon(c.beacons));
    const char* extension = c.satnogs ? ".csv" : ".kss";
    const std::string a = folder.write(std::string("a") + extension, first);
    const std::string b = folder.write(std::string("b") + extension, last);
    CommandRig rig;
    if (c.commandLine) {
        // KISS paths go in the first vector and exports in the second, so each case fills only the
        // vector for its kind.
        rig.commands.openFiles(c.satnogs ? std::vector<std::string>{} : std::vector{a, b},
                               c.satnogs ? std::vector{a, b} : std::vector<std::string>{});
    } else {
        // b is given before a. Sorting makes b the last file, and so b's path leads the final
        // status line.
        rig.choose(MultiSelection(folder.string(),
                                  {std::string("b") + extension, std::string("a") + extension}));
        c.satnogs ? rig.commands.openSatnogsCsv() : rig.commands.openKissFiles();
    }
    EXPECT_EQ(std::min<std::int32_t>(static_cast<std::int32_t>(c.beacons), kStoreSize),
              rig.state.RecordCount);
    EXPECT_EQ(b + c.statusEnd, rig.window.statusText());
}

// The rows cover a store filled exactly, one beacon over through the dialog, SatNOGS exports, and
// a command-line batch. A count of 1 is written in the singular.
INSTANTIATE_TEST_SUITE_P(
    Commands, FullStoreTest,
    ::testing::Values(
        FullStoreCase{"StoreJustFull", false, false, 1000, ""},
        FullStoreCase{"OneBeaconLeftOut", false, false, 1001,
                      "; 1000 records kept, 1 beacon not stored (File, History... shows all)"},
        FullStoreCase{"SatnogsExports", true, false, 1003,
                      "; 1000 records kept, 3 beacons not stored (File, History... shows all)"},
        FullStoreCase{"CommandLineBatch", false, true, 1002,
                      "; 1000 records kept, 2 beacons not stored (File, History... shows all)"}),
    RowName());

}  // namespace
}  // namespace zephyra::test
