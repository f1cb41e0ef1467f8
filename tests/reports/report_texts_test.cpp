// Report names and the exact bytes of the CSV and TLM reports, without files or a window.
#include "reports/report_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "reports/report_name.h"
#include "support/named_rows.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// Each row gives an input path and the names `ReportName` must give for the CSV and the TLM
// extension. Both names are checked on the same input, so every row fixes both outputs.
struct NameRow {
    const char* name;
    const char* input;
    // `std::nullopt` means no report name can be made. The rows expect it for a path that ends in
    // a slash and for an empty input.
    std::optional<std::string> csv;
    std::optional<std::string> tlm;
};

class ReportNameTest : public testing::TestWithParam<NameRow> {};

TEST_P(ReportNameTest, CutsAtTheFirstDotOfTheFileName) {
    const NameRow& row = GetParam();
    // Only the part after the last '/' is cut, at its first dot. Dots in folder names stay, and a
    // name without a dot gets the extension appended. A backslash is not a separator. A leading
    // dot counts as the first dot: "/logs/.day.kss" loses ".day" and becomes "/logs/.csv".
    EXPECT_EQ(row.csv, ReportName(row.input, kCsvExtension));
    EXPECT_EQ(row.tlm, ReportName(row.input, kTlmExtension));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReportNameTest,
    testing::Values(
        NameRow{"DailyLog", "/home/ana/logs/2022-02-09_talon_b.kss",
                "/home/ana/logs/2022-02-09_talon_b.csv", "/home/ana/logs/2022-02-09_talon_b.tlm"},
        NameRow{"FolderWithDot", "/home/ana/sat.data/day.kss", "/home/ana/sat.data/day.csv",
                "/home/ana/sat.data/day.tlm"},
        NameRow{"HiddenFolder", "/home/ana/.local/pass.kss", "/home/ana/.local/pass.csv",
                "/home/ana/.local/pass.tlm"},
        NameRow{"SeveralDotsInName", "/data/pass.2022.kss", "/data/pass.csv", "/data/pass.tlm"},
        NameRow{"SatnogsExport", "/data/export.csv", "/data/export.csv", "/data/export.tlm"},
        NameRow{"NameWithoutDot", "/data/beacons", "/data/beacons.csv", "/data/beacons.tlm"},
        NameRow{"BareDefault", "zephyra5.tlm", "zephyra5.csv", "zephyra5.tlm"},
        NameRow{"BackslashIsPartOfTheName", "/data/a\\b.kss", "/data/a\\b.csv", "/data/a\\b.tlm"},
        NameRow{"FolderOnly", "/data/", std::nullopt, std::nullopt},
        NameRow{"NameStartsWithDot", "/data/.kss", "/data/.csv", "/data/.tlm"},
        NameRow{"HiddenFile", "/logs/.day.kss", "/logs/.csv", "/logs/.tlm"},
        NameRow{"HiddenFileInFolderWithDot", "/home/ana/.local/.day.kss", "/home/ana/.local/.csv",
                "/home/ana/.local/.tlm"},
        NameRow{"Empty", "", std::nullopt, std::nullopt}),
    RowName());

// Two records from different sources; slot 3 holds texts from before a reset.
TelemetryState SmallStore() {
    TelemetryState state;
    // A record holds nine channel texts, then the OBC time text, then the reception time text. The
    // CSV report writes only the reception time and the nine channels.
    state.RecordStore[1] = {{"17", "3", "4000", "120", "-250", "21", "25,3", "1234567", "7654321"},
                            "26.01.2022 12:34:56",
                            "2022-01-26 12:34:56.789 UTC"};
    state.RecordStore[2] = {{"18", "0", "3990", "0", "12", "-5", "-0,4", "1", "2"},
                            "26.01.2022 12:35:56",
                            "2022-01-26 12:35:57"};
    // This stale slot has an empty OBC time and "old" as its reception time. It sits past
    // RecordCount, so it only appears when the caller's last record reaches slot 3.
    state.RecordStore[3] = {{"1", "1", "1", "1", "1", "1", "1", "1", "1"}, "", "old"};
    // The CSV report does not consult RecordCount. The rows below show that only the lastRecord
    // argument decides how far it writes.
    state.RecordCount = 2;
    return state;
}

// Every field, the last included, is followed by ';'. Every line ends in CRLF. The first column is
// named "time" and is followed by the nine captions.
constexpr const char* kHeader =
    "time;OBC Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
    "TX PA Temp;TX Packets;RX Packets;\r\n";
// Values are copied verbatim, so "25,3" keeps its decimal comma inside a ';'-separated line.
constexpr const char* kFirstLine =
    "2022-01-26 12:34:56.789 UTC;17;3;4000;120;-250;21;25,3;1234567;7654321;\r\n";
constexpr const char* kSecondLine = "2022-01-26 12:35:57;18;0;3990;0;12;-5;-0,4;1;2;\r\n";
constexpr const char* kStaleLine = "old;1;1;1;1;1;1;1;1;1;\r\n";

TEST(CsvReportTextTest, RowsRunToTheGivenLastRecord) {
    const TelemetryState state = SmallStore();
    struct Row {
        const char* name;
        int lastRecord;
        std::string expected;
    };
    // A last record of 0 or below gives the header alone. A last record of 3 also emits the stale
    // slot, because the slot is read as it stands.
    const Row rows[] = {
        {"TwoRecords", 2, std::string(kHeader) + kFirstLine + kSecondLine},
        {"NoRecordSinceReset", 0, kHeader},
        {"MaximumBelowMinimum", -1, kHeader},
        {"OldMaximumAfterReset", 3, std::string(kHeader) + kFirstLine + kSecondLine + kStaleLine},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SCOPED_TRACE adds the row's name to any failure inside this iteration.
        EXPECT_EQ(row.expected, CsvReportText(state, ChannelTableCaptions(), row.lastRecord));
    }
}

TEST(CsvReportTextTest, NeverReadsPastTheLastSlot) {
    TelemetryState state = SmallStore();
    // Only the reception time of the final slot is set. Its line must therefore read "last"
    // followed by nine empty fields.
    state.RecordStore[kStoreSize].RxTime = "last";
    // 32767 lies far past the store. The expected line count shows that output stops at slot
    // kStoreSize, with one line per slot from 1 through kStoreSize and empty slots included.
    const std::string text = CsvReportText(state, ChannelTableCaptions(), 32767);
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(1u + kStoreSize, lines);
    EXPECT_TRUE(text.ends_with("\r\nlast;;;;;;;;;;\r\n"));
}

TEST(CsvReportTextTest, HeaderTakesTheCaptionsAsGiven) {
    ChannelTexts captions = ChannelTableCaptions();
    captions[0] = "Reboots";
    // An empty caption still gets its separator, which leaves ";;" before the line end.
    captions[8] = "";
    // A default state with last record 0 limits the output to the header, so only the captions are
    // under test.
    const std::string text = CsvReportText(TelemetryState{}, captions, 0);
    EXPECT_EQ(
        "time;Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
        "TX PA Temp;TX Packets;;\r\n",
        text);
}

// Mirrors slot 1 of SmallStore as the panel would show it. Units are empty for the plain counts.
TlmPanel PanelOfFirstRecord() {
    TlmPanel panel;
    panel.captions = ChannelTableCaptions();
    panel.values = {"17", "3", "4000", "120", "-250", "21", "25,3", "1234567", "7654321"};
    panel.units = {"", "", "mV", "mA", "mA", "C", "C", "", ""};
    panel.obcTimeLabel = "OBC Time: 26.01.2022 12:34:56";
    panel.rxTimeLabel = "RX Time: 2022-01-26 12:34:56.789 UTC";
    return panel;
}

TEST(TlmReportTextTest, FifteenLinesOfTheShownRecord) {
    TlmPanel panel = PanelOfFirstRecord();
    // The report takes the panel's values as given, even hand-typed text, not the stored record.
    panel.values[2] = "typed by hand";
    // The expected layout is a title, an underline and a blank line. Then come the two time
    // labels, another blank line and one "caption: value unit" line per channel. An empty unit
    // still leaves the space after the value.
    const std::string expected =
        "ZEPHYRA-5 Telemetry Decoder   (ZEPHYRA-5 decoder project)\r\n"
        "=======================================================\r\n"
        "\r\n"
        "OBC Time: 26.01.2022 12:34:56\r\n"
        "RX Time: 2022-01-26 12:34:56.789 UTC\r\n"
        "\r\n"
        "OBC Reboots: 17 \r\n"
        "Reboot Cause: 3 \r\n"
        "Battery Volt: typed by hand mV\r\n"
        "Bat Solar Curr: 120 mA\r\n"
        "System Curr: -250 mA\r\n"
        "Battery Temp: 21 C\r\n"
        "TX PA Temp: 25,3 C\r\n"
        "TX Packets: 1234567 \r\n"
        "RX Packets: 7654321 \r\n";
    EXPECT_EQ(expected, TlmReportText(panel));
}

TEST(TlmReportTextTest, PanelRightAfterStart) {
    TlmPanel panel;
    panel.captions = ChannelTableCaptions();
    panel.units = {"", "", "mV", "mA", "mA", "C", "C", "", ""};
    // With empty values and labels, each time line keeps its prefix and each channel line has two
    // spaces around the missing value.
    const std::string expected =
        "ZEPHYRA-5 Telemetry Decoder   (ZEPHYRA-5 decoder project)\r\n"
        "=======================================================\r\n"
        "\r\n"
        "OBC Time: \r\n"
        "RX Time: \r\n"
        "\r\n"
        "OBC Reboots:  \r\n"
        "Reboot Cause:  \r\n"
        "Battery Volt:  mV\r\n"
        "Bat Solar Curr:  mA\r\n"
        "System Curr:  mA\r\n"
        "Battery Temp:  C\r\n"
        "TX PA Temp:  C\r\n"
        "TX Packets:  \r\n"
        "RX Packets:  \r\n";
    EXPECT_EQ(expected, TlmReportText(panel));
}

TEST(TlmReportTextTest, TimeLabelWithoutItsPrefixGetsIt) {
    TlmPanel panel = PanelOfFirstRecord();
    panel.obcTimeLabel = "26.01.2022 12:34:56";
    // The check is a literal prefix match, colon included. "RX Time 12:00" lacks the colon, so it
    // is prefixed a second time.
    panel.rxTimeLabel = "RX Time 12:00";
    const std::string text = TlmReportText(panel);
    EXPECT_NE(std::string::npos,
              text.find("\r\n\r\nOBC Time: 26.01.2022 12:34:56\r\nRX Time: RX Time 12:00\r\n\r\n"))
        << text;
}

TEST(TlmReportTextTest, TitleMatchesTheWindowTitle) {
    // The window title has one space before the parenthesis, where the report's first line has
    // three.
    EXPECT_EQ("ZEPHYRA-5 Telemetry Decoder (ZEPHYRA-5 decoder project)", WindowTitle());
}

}  // namespace
}  // namespace zephyra
