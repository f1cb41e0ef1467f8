// The report commands with a stand-in window: where the reports land, what the status line
// says, and that a failed or refused write leaves every file as it was.
#include "reports/report_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <new>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace zephyra::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the window: each getter returns the field the test set, channelCaption throws
// std::bad_alloc on request, and every status text is appended so tests can check the whole
// sequence or just the last one.
class FakeReportView : public ReportView {
public:
    // The units match those of the TlmPanel in TlmWritesThePanelAsItStands, so the report built
    // from this view and the panel built by hand agree.
    FakeReportView() {
        captions = ChannelTableCaptions();
        units = {"", "", "mV", "mA", "mA", "C", "C", "", ""};
    }
    std::string channelCaption(int channel) const override {
        // Lets AllocationFailureIsReportedAndLeavesTheOldReport make reading the panel fail, and
        // both commands hit this throw there.
        if (memoryRunsOut) {
            throw std::bad_alloc();
        }
        return at(captions, channel);
    }
    std::string unitCaption(int channel) const override { return at(units, channel); }
    std::string valueText(int channel) const override { return at(values, channel); }
    std::string obcTimeCaption() const override { return obcTime; }
    std::string rxTimeCaption() const override { return rxTime; }
    int scrollMaximum() const override { return maximum; }
    void setStatusText(std::string_view text) override { statusTexts.emplace_back(text); }

    ChannelTexts captions;
    ChannelTexts units;
    ChannelTexts values;
    std::string obcTime;
    std::string rxTime;
    // 32767 is the WidgetDefault row of the scroll test, where it yields kStoreSize data rows.
    int maximum = 32767;
    bool memoryRunsOut = false;  ///< reading the panel fails as an allocation would
    std::vector<std::string> statusTexts;

private:
    // Indexes without a bounds check, so channel must lie within ChannelTexts.
    static std::string at(const ChannelTexts& texts, int channel) {
        return texts[static_cast<std::size_t>(channel)];
    }
};

constexpr const char* kHeader =
    "time;OBC Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
    "TX PA Temp;TX Packets;RX Packets;\r\n";

class ReportCommandsTest : public testing::Test {
protected:
    // One record in store slot 1 with its nine raw texts, an OBC time and an RX time; with the
    // scroll maximum at 1 the CSV report holds just this row, its time column taken from the third
    // string and its values copied as text, 25,3 included.
    ReportCommandsTest() {
        state.RecordStore[1] = {{"17", "3", "4000", "120", "-250", "21", "25,3", "1", "2"},
                                "26.01.2022 12:34:56",
                                "2022-01-26 12:34:56.789 UTC"};
        state.RecordCount = 1;
        view.maximum = 1;
    }

    std::string status() const {
        return view.statusTexts.empty() ? std::string("<none>") : view.statusTexts.back();
    }

    TempFolder folder;
    TelemetryState state;
    FakeReportView view;
    ReportCommands commands{state, view};
};

TEST_F(ReportCommandsTest, CsvWithoutInputFileWritesNothing) {
    const fs::path before = fs::current_path();
    // Runs inside the temporary folder so any file written under a relative default name would
    // show up there; the old directory is restored before the checks.
    fs::current_path(folder.path());
    commands.WriteCSVFile_Click();
    fs::current_path(before);
    EXPECT_EQ(std::vector<std::string>{"no input file"}, view.statusTexts);
    EXPECT_TRUE(FolderNames(folder.string()).empty());
}

TEST_F(ReportCommandsTest, CsvLandsBesideTheInputFile) {
    // The bytes of the input don't matter; the report takes the input's name with .csv in place of
    // .kss, in the same folder.
    const std::string input = folder.write("2022-02-09_talon_b.kss", "\xC0\x09");
    state.CurrentFilePath = input;
    commands.WriteCSVFile_Click();
    const std::string report = folder.file("2022-02-09_talon_b.csv");
    EXPECT_EQ(report + " has been written", status());
    EXPECT_EQ(
        std::string(kHeader) + "2022-01-26 12:34:56.789 UTC;17;3;4000;120;-250;21;25,3;1;2;\r\n",
        ReadBytes(report));
    EXPECT_EQ((std::vector<std::string>{"2022-02-09_talon_b.csv", "2022-02-09_talon_b.kss"}),
              FolderNames(folder.string()));
}

TEST_F(ReportCommandsTest, CsvRowsFollowTheScrollMaximumUpToTheLastSlot) {
    // day.kss itself is never created, and each pass rewrites day.csv; the file from the previous
    // pass starts with the header, so it counts as an earlier report and is replaced in place.
    state.CurrentFilePath = folder.file("day.kss");
    struct Row {
        const char* name;
        int maximum;
        std::size_t lines;
    };
    const Row rows[] = {{"NoRecordSinceReset", 0, 1},
                        {"PreviousCountAfterReset", 3, 4},
                        {"WidgetDefault", 32767, 1 + kStoreSize}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.maximum = row.maximum;
        commands.WriteCSVFile_Click();
        const std::string text = ReadBytes(folder.file("day.csv"));
        EXPECT_EQ(row.lines, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
        EXPECT_TRUE(text.starts_with(kHeader));
    }
}

TEST_F(ReportCommandsTest, TlmRightAfterStartUsesTheDefaultNameThenCsvFollowsIt) {
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    view.values[2] = "typed";
    // With no CurrentFilePath the TLM report takes the default name zephyra5.tlm in the working
    // folder and records it as CurrentFilePath, which the CSV report then follows to zephyra5.csv.
    commands.WriteTLMFile_Click();
    commands.WriteCSVFile_Click();
    fs::current_path(before);

    EXPECT_EQ("zephyra5.tlm", state.CurrentFilePath);
    EXPECT_EQ((std::vector<std::string>{"zephyra5.tlm has been written",
                                        "zephyra5.csv has been written"}),
              view.statusTexts);
    const std::string tlm = ReadBytes(folder.file("zephyra5.tlm"));
    EXPECT_TRUE(tlm.starts_with("ZEPHYRA-5 Telemetry Decoder   (ZEPHYRA-5 decoder project)\r\n"))
        << tlm;
    // With nothing on the panel the time lines still carry their labels, and each channel line
    // joins caption, value and unit.
    EXPECT_NE(std::string::npos, tlm.find("\r\nOBC Time: \r\nRX Time: \r\n\r\n")) << tlm;
    EXPECT_NE(std::string::npos, tlm.find("\r\nBattery Volt: typed mV\r\n")) << tlm;
    EXPECT_TRUE(ReadBytes(folder.file("zephyra5.csv")).starts_with(kHeader));
}

TEST_F(ReportCommandsTest, TlmWritesThePanelAsItStands) {
    state.CurrentFilePath = folder.file("pass.kss");
    view.values = {"17", "3", "4000", "120", "-250", "21", "25,3", "1", "2"};
    view.obcTime = "OBC Time: 26.01.2022 12:34:56";
    view.rxTime = "RX Time: 2022-01-26 12:34:56.789 UTC";
    commands.WriteTLMFile_Click();
    EXPECT_EQ(folder.file("pass.tlm") + " has been written", status());

    // The report's own bytes are checked with its text; here the panel must reach it unchanged.
    TlmPanel panel;
    // Built by hand to match the view: ChannelTableCaptions must give these nine captions in this
    // order for the file to equal TlmReportText(panel).
    panel.captions = {"OBC Reboots",    "Reboot Cause", "Battery Volt",
                      "Bat Solar Curr", "System Curr",  "Battery Temp",
                      "TX PA Temp",     "TX Packets",   "RX Packets"};
    panel.values = {"17", "3", "4000", "120", "-250", "21", "25,3", "1", "2"};
    panel.units = {"", "", "mV", "mA", "mA", "C", "C", "", ""};
    panel.obcTimeLabel = "OBC Time: 26.01.2022 12:34:56";
    panel.rxTimeLabel = "RX Time: 2022-01-26 12:34:56.789 UTC";
    EXPECT_EQ(TlmReportText(panel), ReadBytes(folder.file("pass.tlm")));
}

TEST_F(ReportCommandsTest, ReportNeverReplacesTheFileItWasMadeFrom) {
    struct Row {
        const char* name;
        const char* input;
        bool csv;
        const char* report;
    };
    // When the first name is the input itself, .report is put before the extension; a TLM report
    // from a CSV input has no clash and stays at export.tlm.
    const Row rows[] = {
        {"SatnogsExportCsv", "export.csv", true, "export.report.csv"},
        {"OpenedTlmFile", "old.tlm", false, "old.report.tlm"},
        {"OtherExtensionStaysBeside", "export.csv", false, "export.tlm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = folder.write(row.input, "original input");
        state.CurrentFilePath = input;
        if (row.csv) {
            commands.WriteCSVFile_Click();
        } else {
            commands.WriteTLMFile_Click();
        }
        EXPECT_EQ(folder.file(row.report) + " has been written", status());
        EXPECT_EQ("original input", ReadBytes(input));
        EXPECT_TRUE(fs::exists(folder.file(row.report)));
    }
}

TEST_F(ReportCommandsTest, ReportNeverReplacesAnyFileOfTheOpenCommandNorTheDailyLog) {
    // Each row: the files the open command opened (the last one is CurrentFilePath), links
    // made beside them, and where the CSV report lands.
    struct Link {
        const char* name;
        const char* target;
        bool hard;
    };
    struct Row {
        const char* name;
        std::vector<std::string> opened;
        std::vector<Link> links;
        const char* dailyLog;
        const char* report;
    };
    // The first name is cut at the first dot of the file name, so pass.v2.csv gives pass.csv; that
    // name is avoided when it is any opened file, a hard or symbolic link to one, or a link to the
    // daily log, not only when it is CurrentFilePath, as NoClash shows.
    const Row rows[] = {
        {"EarlierExportOfTheSameStem", {"pass.csv", "pass.v2.csv"}, {}, "", "pass.report.csv"},
        {"HardLinkToAnOpenedLog",
         {"a.kss", "b.kss"},
         {{"b.csv", "a.kss", true}},
         "",
         "b.report.csv"},
        {"SymbolicLinkToAnOpenedExport",
         {"x.csv", "c.kss"},
         {{"c.csv", "x.csv", false}},
         "",
         "c.report.csv"},
        {"LinkToTheDailyLog",
         {"day.kss"},
         {{"day.csv", "2022-02-09_talon_b.kss", false}},
         "2022-02-09_talon_b.kss",
         "day.report.csv"},
        {"NoClash", {"pass.csv", "other.kss"}, {}, "", "other.csv"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row, with DailyLogPath and OpenedFiles reset, so no file or
        // state from an earlier row can clash.
        const TempFolder rowFolder;
        state.DailyLogPath.clear();
        if (*row.dailyLog != '\0') {
            state.DailyLogPath = rowFolder.file(row.dailyLog);
            rowFolder.write(row.dailyLog, "daily log");
        }
        state.OpenedFiles.clear();
        for (const std::string& name : row.opened) {
            state.OpenedFiles.push_back(rowFolder.file(name));
            rowFolder.write(name, "input " + name);
        }
        for (const Link& link : row.links) {
            if (link.hard) {
                fs::create_hard_link(rowFolder.file(link.target), rowFolder.file(link.name));
            } else {
                fs::create_symlink(rowFolder.file(link.target), rowFolder.file(link.name));
            }
        }
        // The last opened file is the one the report is named after.
        state.CurrentFilePath = state.OpenedFiles.back();

        commands.WriteCSVFile_Click();
        EXPECT_EQ(rowFolder.file(row.report) + " has been written", status());
        for (const std::string& name : row.opened) {
            EXPECT_EQ("input " + name, ReadBytes(rowFolder.file(name))) << name;
        }
        if (*row.dailyLog != '\0') {
            EXPECT_EQ("daily log", ReadBytes(rowFolder.file(row.dailyLog)));
        }
    }
}

TEST_F(ReportCommandsTest, ReportReplacesOnlyAnEarlierReportOrAnEmptyFile) {
    // Each row: the file opened, the files beside it, and where the report lands.
    constexpr const char* kExport = "2022-02-09 12:00:00|C0A0B2\r\n";
    const std::string earlierCsv = std::string(kHeader) + "old;1;1;1;1;1;1;1;1;1;\r\n";
    const std::string earlierTlm =
        "ZEPHYRA-5 Telemetry Decoder   (ZEPHYRA-5 decoder project)\r\nold\r\n";
    struct Beside {
        const char* name;
        std::string content;
    };
    struct Row {
        const char* name;
        const char* opened;
        bool csv;
        std::vector<Beside> beside;
        const char* report;
    };
    // An existing file at the first name is replaced only when it is empty or begins with the
    // matching report's own first line, either the full CSV header with its CRLF or the TLM title;
    // otherwise the report goes to the .report name, which may itself hold an earlier report, and
    // a leading dot leaves an empty stem, giving .csv.
    const Row rows[] = {
        {"SatnogsExportBesideTheLog", "pass.kss", true, {{"pass.csv", kExport}}, "pass.report.csv"},
        {"SatnogsExportBesideAVersionedLog",
         "pass.v1.kss",
         true,
         {{"pass.csv", kExport}},
         "pass.report.csv"},
        {"EarlierCsvReport", "pass.kss", true, {{"pass.csv", earlierCsv}}, "pass.csv"},
        {"HeaderAloneIsAnEarlierReport", "pass.kss", true, {{"pass.csv", kHeader}}, "pass.csv"},
        {"EmptyFile", "pass.kss", true, {{"pass.csv", ""}}, "pass.csv"},
        {"HeaderWithoutItsLineEnd",
         "pass.kss",
         true,
         {{"pass.csv", std::string(kHeader).substr(0, 20)}},
         "pass.report.csv"},
        {"TlmOfAnotherProgram", "pass.kss", false, {{"pass.tlm", "notes"}}, "pass.report.tlm"},
        {"EarlierTlmReport", "pass.kss", false, {{"pass.tlm", earlierTlm}}, "pass.tlm"},
        {"CsvReportIsNoTlmReport",
         "pass.kss",
         false,
         {{"pass.tlm", earlierCsv}},
         "pass.report.tlm"},
        {"EarlierReportInTheOtherName",
         "pass.kss",
         true,
         {{"pass.csv", kExport}, {"pass.report.csv", earlierCsv}},
         "pass.report.csv"},
        {"HiddenLog", ".day.kss", true, {}, ".csv"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempFolder rowFolder;
        state.CurrentFilePath = rowFolder.write(row.opened, "log");
        state.OpenedFiles = {state.CurrentFilePath};
        for (const Beside& file : row.beside) {
            rowFolder.write(file.name, file.content);
        }
        if (row.csv) {
            commands.WriteCSVFile_Click();
        } else {
            commands.WriteTLMFile_Click();
        }
        EXPECT_EQ(rowFolder.file(row.report) + " has been written", status());
        const std::string written = ReadBytes(rowFolder.file(row.report));
        // The report must be new content: the right first line and, for CSV, the record's fields,
        // or for TLM, the RX Time label.
        EXPECT_TRUE(written.starts_with(row.csv ? kHeader : "ZEPHYRA-5 Telemetry Decoder   ("))
            << written;
        EXPECT_NE(std::string::npos, written.find(row.csv ? "17;3;4000" : "RX Time: ")) << written;
        for (const Beside& file : row.beside) {
            // Every other file beside the log keeps its bytes; the one at the report's name is the
            // file that was replaced.
            if (file.name != std::string(row.report)) {
                EXPECT_EQ(file.content, ReadBytes(rowFolder.file(file.name))) << file.name;
            }
        }
    }
}

TEST_F(ReportCommandsTest, ReportIsRefusedWhenBothNamesHoldOtherFiles) {
    struct Row {
        const char* name;
        const char* opened;
        bool csv;
        std::vector<std::string> foreign;  ///< files beside it with other content
        std::string expectedStatus;
    };
    // When both the plain name and the .report name hold files that are not reports, nothing is
    // written and the status names both paths; an opened export occupies the first name itself.
    const Row rows[] = {
        {"ForeignFilesInBothNames",
         "pass.kss",
         true,
         {"pass.csv", "pass.report.csv"},
         "the csv report was not written: " + folder.file("pass.csv") + " and " +
             folder.file("pass.report.csv") + " hold other files, which stay as they are"},
        {"ForeignTlmFilesInBothNames",
         "pass.kss",
         false,
         {"pass.tlm", "pass.report.tlm"},
         "the tlm report was not written: " + folder.file("pass.tlm") + " and " +
             folder.file("pass.report.tlm") + " hold other files, which stay as they are"},
        {"OpenedExportAndAForeignFile",
         "pass.csv",
         true,
         {"pass.report.csv"},
         "the csv report was not written: " + folder.file("pass.csv") + " and " +
             folder.file("pass.report.csv") + " hold other files, which stay as they are"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.CurrentFilePath = folder.write(row.opened, "opened");
        state.OpenedFiles = {state.CurrentFilePath};
        for (const std::string& name : row.foreign) {
            folder.write(name, "foreign " + name);
        }
        if (row.csv) {
            commands.WriteCSVFile_Click();
        } else {
            commands.WriteTLMFile_Click();
        }
        EXPECT_EQ(row.expectedStatus, status());
        EXPECT_EQ("opened", ReadBytes(folder.file(row.opened)));
        for (const std::string& name : row.foreign) {
            EXPECT_EQ("foreign " + name, ReadBytes(folder.file(name))) << name;
        }
        // The folder must hold exactly the opened and foreign files, so no helper file is left;
        // all are then removed because the rows share the fixture's folder.
        std::vector<std::string> expected = row.foreign;
        expected.push_back(row.opened);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, FolderNames(folder.string()));
        for (const std::string& name : FolderNames(folder.string())) {
            fs::remove(folder.file(name));
        }
    }
}

TEST_F(ReportCommandsTest, NameAsLongAsTheSystemAllowsIsWritten) {
    // A 246-byte stem gives a 250-byte report name; the file there holds only the header, so it is
    // replaced in place, the longer .report form is never needed, and no other name is left in the
    // folder.
    const std::string stem(246, 'p');
    state.CurrentFilePath = folder.write(stem + ".kss", "log");
    folder.write(stem + ".csv", kHeader);
    commands.WriteCSVFile_Click();
    EXPECT_EQ(folder.file(stem + ".csv") + " has been written", status());
    EXPECT_EQ((std::vector<std::string>{stem + ".csv", stem + ".kss"}),
              FolderNames(folder.string()));
}

TEST_F(ReportCommandsTest, AllocationFailureIsReportedAndLeavesTheOldReport) {
    state.CurrentFilePath = folder.write("pass.kss", "log");
    const std::string csv = folder.write("pass.csv", "earlier report");
    // Reading a caption now throws std::bad_alloc; each command must turn that into a status
    // naming the input and leave the earlier file at pass.csv unchanged.
    view.memoryRunsOut = true;
    commands.WriteCSVFile_Click();
    EXPECT_EQ("memory ran out; the csv report of " + state.CurrentFilePath + " was not written",
              status());
    commands.WriteTLMFile_Click();
    EXPECT_EQ("memory ran out; the tlm report of " + state.CurrentFilePath + " was not written",
              status());
    EXPECT_EQ("earlier report", ReadBytes(csv));
}

TEST_F(ReportCommandsTest, FolderWithDotKeepsTheReportInThatFolder) {
    // Only dots in the file name count: the folder sat.data must not be cut to sat.
    fs::create_directory(folder.file("sat.data"));
    state.CurrentFilePath = folder.file("sat.data/day.kss");
    commands.WriteCSVFile_Click();
    EXPECT_EQ(folder.file("sat.data/day.csv") + " has been written", status());
    EXPECT_TRUE(fs::exists(folder.file("sat.data/day.csv")));
    EXPECT_FALSE(fs::exists(folder.file("sat.csv")));
}

TEST_F(ReportCommandsTest, FailuresAreReportedAndLeaveNoFile) {
    folder.write("plain", "not a folder");
    // A directory sits where taken.kss would put its report.
    fs::create_directory(folder.file("taken.csv"));
    struct Row {
        const char* name;
        std::string input;
        std::string expectedStatus;
    };
    // Each failure comes back as the path and the system's error text, or, for a path ending in a
    // slash, as a status that no report name can be formed.
    const Row rows[] = {
        {"MissingFolder", folder.file("gone/day.kss"),
         folder.file("gone/day.csv") + " could not be written: No such file or directory"},
        {"FolderIsAFile", folder.file("plain/day.kss"),
         folder.file("plain/day.csv") + " could not be written: Not a directory"},
        {"ReportNameIsAFolder", folder.file("taken.kss"),
         folder.file("taken.csv") + " could not be written: Is a directory"},
        {"PathEndsInSlash", folder.file("sub/"),
         "no report name can be formed from " + folder.file("sub/")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.CurrentFilePath = row.input;
        commands.WriteCSVFile_Click();
        EXPECT_EQ(row.expectedStatus, status());
        // After every row the folder holds only the two prepared entries and taken.csv stays
        // empty, so no report or helper file was created.
        EXPECT_EQ((std::vector<std::string>{"plain", "taken.csv"}), FolderNames(folder.string()));
        EXPECT_TRUE(fs::is_empty(folder.file("taken.csv")));
    }
}

}  // namespace
}  // namespace zephyra::test
