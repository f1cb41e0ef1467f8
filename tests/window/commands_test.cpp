// The window with its commands wired: files opened through the File menu (with a scripted
// dialog), files opened as a command-line batch, the reports written from the menu, and the
// program started with files as a process.
#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>
#include <fstream>

#include "support/beacon_builder.h"
#include "support/process_runner.h"
#include "support/window_test_support.h"

namespace zephyra::test {
namespace {

namespace fs = std::filesystem;

// The reboot counter is the first raw field, so each beacon is told apart by channel 0's text ("1"
// to "5").
BeaconFields Numbered(std::int64_t reboots) {
    BeaconFields f = TypicalFields();
    f.raw[0] = reboots;
    return f;
}

// Returns the preset result for every open request, whatever the request asks.
class ScriptedDialog : public FileDialog {
public:
    FileDialogResult showOpen(const FileDialogRequest&) override { return result; }
    FileDialogResult result;
};

class CommandsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A directory per process and per test, so runs do not share files; remove_all clears
        // anything left from an earlier run.
        dir = fs::temp_directory_path() /
              ("zephyra-window-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Every menu command that asks for a file now gets the scripted result.
        form->setFileDialog(&dialog);
        // A KISS log of three beacons behind a text timestamp, and a SatNOGS export of two.
        std::string log = std::string("\xC0\x09", 2) + "2022-02-09 10:00:00.123 UTC\xC0";
        for (int i = 1; i <= 3; ++i) {
            log += KissFramed(KissBeacon(Numbered(i)));
        }
        kissPath = write("day.kss", log);
        // The export lists beacon 5 before beacon 4, lines ended by CR LF.
        csvPath =
            write("export.csv", "2022-02-10 11:00:05|" + SatnogsHex(Numbered(5)) + "\r\n" +
                                    "2022-02-10 11:00:04|" + SatnogsHex(Numbered(4)) + "\r\n");
    }
    void TearDown() override {
        // The window is destroyed first, then the directory holding the files it opened and wrote.
        form.reset();
        fs::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string text(const QString& s) const { return s.toStdString(); }

    fs::path dir;
    ScriptedDialog dialog;
    std::string kissPath;
    std::string csvPath;
};

TEST_F(CommandsTest, OpenKissFileFromTheMenuRefreshesPanelPositionAndChart) {
    dialog.result = {FileDialogResult::Outcome::Chosen, kissPath};
    form->MnuOpenKISSFile()->trigger();

    EXPECT_EQ(3, state.RecordCount);
    EXPECT_EQ("#1 / 3", text(form->Text2()->text()));
    // Channel 0 shows the first beacon's reboot count, and the RX time comes from the text
    // timestamp ahead of the frames.
    EXPECT_EQ("1", text(form->Text1(0)->text()));
    EXPECT_EQ("4000", text(form->Text1(2)->text()));
    EXPECT_EQ("RX Time: 2022-02-09 10:00:00.123 UTC", text(form->Label4()->text()));
    EXPECT_EQ("ZEPHYRA-5", text(form->Label5()->text()));
    EXPECT_EQ("OBC Reboots", text(form->Frame1()->title()));
    EXPECT_EQ(kissPath, text(form->Text4()->text()));
    EXPECT_EQ(kissPath, state.CurrentFilePath);
    EXPECT_EQ(3, form->MSChart1()->rowCount());
    EXPECT_EQ("10:00:00", form->MSChart1()->rowLabel(1));
    EXPECT_TRUE(form->MnuOpenKISSFile()->isEnabled());
    EXPECT_TRUE(form->MnuOpenServerLog()->isEnabled());
    EXPECT_EQ(QStringList{QString::fromStdString(kissPath)}, form->List3()->entries());

    // Moving the bar shows the record there.
    form->HScroll1()->setValue(3);
    EXPECT_EQ("#3 / 3", text(form->Text2()->text()));
    EXPECT_EQ("3", text(form->Text1(0)->text()));
}

TEST_F(CommandsTest, List3ShowsTheChosenFilesInTheirOrderUntilTheNextChoice) {
    const std::string day = read(kissPath);
    const std::string second = write("b.kss", day);
    const std::string first = write("A.kss", day);
    // A directory followed by NUL-separated names, as a dialog returns several chosen files.
    dialog.result = {
        FileDialogResult::Outcome::Chosen,
        dir.string() + std::string(1, '\0') + "b.kss" + std::string(1, '\0') + "A.kss"};
    form->MnuOpenKISSFile()->trigger();
    const QStringList chosen{QString::fromStdString(first), QString::fromStdString(second)};
    // The list holds A.kss before b.kss, though the dialog named b.kss first; both copies add 3
    // records each, 6 in all.
    EXPECT_EQ(chosen, form->List3()->entries());
    EXPECT_EQ(6, state.RecordCount);

    dialog.result = {FileDialogResult::Outcome::Cancelled, ""};
    // A cancelled dialog leaves the list of the last choice as it was.
    form->MnuOpenServerLog()->trigger();
    EXPECT_EQ(chosen, form->List3()->entries());
}

TEST_F(CommandsTest, CommandLineBatchShowsTheRecordsOfBothFiles) {
    // SplitOpenBatch sorts the paths into KISS files and exports; the KISS files are opened first.
    const OpenBatch batch = SplitOpenBatch({csvPath, kissPath});
    form->openCommands().openFiles(batch.kissFiles, batch.csvFiles);
    ASSERT_EQ(5, state.RecordCount);
    std::vector<std::string> reboots;
    for (int r = 1; r <= state.RecordCount; ++r) {
        reboots.push_back(state.RecordStore[r].Values[0]);
    }
    // KISS log first, then the export from its last line to its first.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), reboots);
    // The status text names the export, the file opened last.
    EXPECT_EQ(csvPath, text(form->Text4()->text()));
    EXPECT_EQ("#1 / 5", text(form->Text2()->text()));
    EXPECT_EQ(5, form->MSChart1()->rowCount());
    EXPECT_EQ((QStringList{QString::fromStdString(kissPath), QString::fromStdString(csvPath)}),
              form->List3()->entries());
}

TEST_F(CommandsTest, ReportsFromTheMenuLandBesideTheOpenedFile) {
    dialog.result = {FileDialogResult::Outcome::Chosen, kissPath};
    form->MnuOpenKISSFile()->trigger();
    // Text typed into the panel goes into the TLM report in place of the record's value.
    form->Text1(2)->setText("typed");

    form->WriteCSVFile()->trigger();
    const std::string csv = (dir / "day.csv").string();
    EXPECT_EQ(csv + " has been written", text(form->Text4()->text()));
    const std::string table = read(csv);
    EXPECT_EQ(0u, table.find("time;OBC Reboots;"));
    // A header line and one line for each of the three records: four line ends.
    EXPECT_EQ(4, std::count(table.begin(), table.end(), '\n'));

    form->WriteTLMFile()->trigger();
    const std::string tlm = (dir / "day.tlm").string();
    EXPECT_EQ(tlm + " has been written", text(form->Text4()->text()));
    EXPECT_NE(std::string::npos, read(tlm).find("Battery Volt: typed mV\r\n"));
}

TEST_F(CommandsTest, CsvRightAfterStartHoldsTheHeaderAlone) {
    // The TLM report names its default file; the CSV report beside it has no records yet.
    const fs::path before = fs::current_path();
    // The working directory is switched so the default report files land in the test directory,
    // and restored before the checks so later tests start where they did.
    fs::current_path(dir);
    form->WriteTLMFile()->trigger();
    form->WriteCSVFile()->trigger();
    fs::current_path(before);
    EXPECT_EQ("zephyra5.csv has been written", text(form->Text4()->text()));
    const std::string table = read(dir / "zephyra5.csv");
    EXPECT_EQ(0u, table.find("time;OBC Reboots;"));
    // Only the header line: no records have been opened yet.
    EXPECT_EQ(1, std::count(table.begin(), table.end(), '\n'));
}

TEST_F(CommandsTest, ProgramStartedWithFilesOpensThem) {
    // The export uses bare LF: the window rewrites it with CR LF when it opens it, which shows
    // from outside that the command line's files were opened.
    const std::string lfExport =
        write("lf.csv", "2022-02-10 11:00:04|" + SatnogsHex(Numbered(4)) + "\n");
    const std::string program = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
    // The environment points the program's home and runtime directory into the test directory; the
    // predicate waits until the export holds a CR.
    const auto result = RunProcess(program, {kissPath, lfExport},
                                   {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir.string(), "LC_ALL=C",
                                    "XDG_RUNTIME_DIR=" + dir.string()},
                                   [&] { return read(lfExport).find('\r') != std::string::npos; });
    EXPECT_NE(std::string::npos, read(lfExport).find("\r\n"));
    // Ended by SIGTERM shows the program had not exited on its own before that.
    EXPECT_EQ(SIGTERM, result.signal) << result.err;  // still running until it was told to end
}

}  // namespace
}  // namespace zephyra::test
