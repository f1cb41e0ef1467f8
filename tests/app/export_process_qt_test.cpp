// The program run as a process with --json and --influx: OUT by the rules of --csv, each kind
// replacing only its own earlier output; beacons without a reception time left out and counted;
// the JSON objects equal to the CSV report of the same files, value for value; the station from
// conf.ini; and the InfluxDB lines written into a real InfluxDB and read back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/beacon_export.h"
#include "core/clock.h"
#include "support/beacon_builder.h"
#include "support/history_logs.h"
#include "support/influxdb_server.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::BeaconFields;
using test::KissBeacon;
using test::KissFramed;
using test::NumericTimestamp;
using test::RunProcess;
using test::SatnogsHex;
using test::TempFolder;
using test::TextTimestamp;

const std::string kProgram = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";

/// Beacon `n`: OBC Reboots n, an on-board clock n minutes after 2022-01-26 12:34:56 and a TX PA
/// temperature of -0.5 for even n, 25.3 for odd; beacon 2 holds FEND and FESC bytes. Numbers
/// from 100 on are sent as SatNOGS lines, the others in KISS logs.
BeaconFields Numbered(std::int64_t n) {
    BeaconFields f = test::TypicalFields();
    f.obcClock = static_cast<std::uint32_t>(1643200496 + 60 * n);
    f.raw[0] = n;
    f.raw[6] = n % 2 == 0 ? -5 : 253;
    if (n == 2) {
        f.raw[8] = 0xC0DB;
    }
    return f;
}

std::string KissBeaconFrame(std::int64_t n) {
    return KissFramed(KissBeacon(Numbered(n)));
}

std::string SatnogsLine(std::string_view time, std::int64_t n) {
    return std::string(time) + "|" + SatnogsHex(Numbered(n)) + "\r\n";
}

/// The upper-case hex of the frame of beacon `n` as JSON's "frame" gives it: after the KISS
/// command byte, or a SatNOGS line's whole frame.
std::string FrameHex(std::int64_t n) {
    if (n >= 100) {
        return SatnogsHex(Numbered(n));
    }
    const std::string frame = KissBeacon(Numbered(n)).substr(1);
    std::string hex;
    AppendHex(hex, {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()});
    return hex;
}

/// One beacon as the CSV report has it: its reception time and the texts of its nine values.
struct CsvRow {
    std::string rxTime;
    std::vector<std::string> values;
};

/// The rows of a CSV report written under the C locale, without its header line.
std::vector<CsvRow> CsvRows(std::string_view report) {
    std::vector<CsvRow> rows;
    std::size_t start = report.find("\r\n");
    while (start != std::string_view::npos && start + 2 < report.size()) {
        start += 2;
        const std::size_t end = report.find("\r\n", start);
        std::string_view line = report.substr(start, end - start);
        CsvRow row;
        for (std::size_t field = 0; !line.empty(); ++field) {
            const std::size_t semicolon = line.find(';');
            const std::string text(line.substr(0, semicolon));
            (field == 0 ? row.rxTime : row.values.emplace_back()) = text;
            line = semicolon == std::string_view::npos ? std::string_view()
                                                       : line.substr(semicolon + 1);
        }
        rows.push_back(row);
        start = end;
    }
    return rows;
}

/// The number a value text of the CSV report stands for.
double Number(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

/// The JSON object of each line.
std::vector<QJsonObject> JsonObjects(std::string_view lines) {
    std::vector<QJsonObject> objects;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        EXPECT_NE(std::string_view::npos, end) << "the last line has no line end";
        const std::string_view line = lines.substr(0, end);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
        EXPECT_EQ(QJsonParseError::NoError, error.error) << line;
        objects.push_back(document.object());
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    }
    return objects;
}

std::string IsoSeconds(std::int64_t seconds) {
    std::string text;
    AppendIsoUtcSeconds(text, seconds);
    return text;
}

class ExportProcess : public testing::Test {
protected:
    ExportProcess() {
        // Two beacons of one reception time, one of them with escaped bytes.
        folder.write("day.kss", TextTimestamp("2022-02-09 10:00:00.123") + KissBeaconFrame(1) +
                                    KissBeaconFrame(2));
        // Numeric timestamps, two beacons after the first.
        folder.write("numeric.kss", NumericTimestamp(1643200496789) + KissBeaconFrame(3) +
                                        KissBeaconFrame(4) + NumericTimestamp(1643200497000) +
                                        KissBeaconFrame(5));
        // Newest line first; two lines of one second.
        folder.write("export.csv", SatnogsLine("2022-02-10 11:00:02", 102) +
                                       SatnogsLine("2022-02-10 11:00:01", 101) +
                                       SatnogsLine("2022-02-10 11:00:01", 100));
        // A beacon before any time, one beyond the years of InfluxDB, one of 2022.
        folder.write("untimed.kss", KissBeaconFrame(6) + TextTimestamp("2300-01-01 12:00:00.000") +
                                        KissBeaconFrame(7) +
                                        TextTimestamp("2022-02-09 10:00:00.500") +
                                        KissBeaconFrame(8));
    }

    test::ProcessResult run(const std::vector<std::string>& args,
                            const std::string& program = kProgram) const {
        return RunProcess(program, args, {"LC_ALL=C", "HOME=" + folder.string()});
    }
    /// `names` as paths in the test's folder.
    std::vector<std::string> paths(const std::vector<std::string>& names) const {
        std::vector<std::string> result;
        for (const std::string& name : names) {
            result.push_back(folder.file(name));
        }
        return result;
    }
    /// What `option` writes of `names` to standard output; the run must succeed.
    std::string output(const std::string& option, const std::vector<std::string>& names) const {
        std::vector<std::string> args = {option, "-"};
        const std::vector<std::string> files = paths(names);
        args.insert(args.end(), files.begin(), files.end());
        const auto result = run(args);
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ("", result.err);
        return result.out;
    }

    TempFolder folder;
};

TEST_F(ExportProcess, OutFollowsTheRulesOfCsvAndReplacesOnlyItsOwnKind) {
    const std::string json = output("--json", {"day.kss"});
    const std::string influx = output("--influx", {"day.kss"});
    ASSERT_TRUE(json.starts_with("{\"rx_time\":\"2022-02-09T10:00:00.123Z\",")) << json;
    ASSERT_TRUE(influx.starts_with("zephyra5,")) << influx;
    const std::string report = output("--csv", {"day.kss"});
    const std::string notes = "my notes\n";
    struct Row {
        const char* name;
        std::string option;
        std::string out;
        std::optional<std::string> before;  ///< what OUT holds first; none: absent
        int exitCode;
        std::string err;  ///< how standard error begins after "zephyra5-decoder: OUT: "
    };
    const Row rows[] = {
        {"JsonNew", "--json", "out.json", std::nullopt, 0, ""},
        {"JsonEarlierOutput", "--json", "out.json", json + json, 0, ""},
        {"JsonEmptyFile", "--json", "out.json", "", 0, ""},
        {"JsonNotOverAnInput", "--json", "day.kss", std::nullopt, 2,
         "the export would replace the input "},
        {"JsonNotOverNotes", "--json", "out.json", notes, 2,
         "exists and is not an earlier output of --json"},
        {"JsonNotOverACsvReport", "--json", "out.json", report, 2, "exists and is not"},
        {"JsonNotOverInfluxLines", "--json", "out.json", influx, 2, "exists and is not"},
        {"InfluxNew", "--influx", "out.lp", std::nullopt, 0, ""},
        {"InfluxEarlierOutput", "--influx", "out.lp", influx, 0, ""},
        {"InfluxLineWithoutTags", "--influx", "out.lp", "zephyra5 obc_reboots=1i 1\n", 0, ""},
        {"InfluxEmptyFile", "--influx", "out.lp", "", 0, ""},
        {"InfluxNotOverAnInput", "--influx", "day.kss", std::nullopt, 2,
         "the export would replace the input "},
        {"InfluxNotOverNotes", "--influx", "out.lp", notes, 2,
         "exists and is not an earlier output of --influx"},
        {"InfluxNotOverAnotherMeasurement", "--influx", "out.lp", "zephyra50,a=b v=1i 1\n", 2,
         "exists and is not"},
        {"InfluxNotOverJson", "--influx", "out.lp", json, 2, "exists and is not"},
        {"CsvNotOverJson", "--csv", "out.csv", json, 2, "exists and is not"},
    };
    const std::string day = test::ReadBytes(folder.file("day.kss"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = folder.file(row.out);
        for (const char* name : {"out.json", "out.lp", "out.csv"}) {
            fs::remove(folder.file(name));
        }
        if (row.before) {
            folder.write(row.out, *row.before);
        }
        const std::string before = test::ReadBytes(out);
        const auto result = run({row.option, out, folder.file("day.kss")});
        EXPECT_EQ(row.exitCode, result.exitCode) << result.err;
        if (row.exitCode == 0) {
            EXPECT_EQ("", result.err);
            EXPECT_EQ(row.option == "--json" ? json : influx, test::ReadBytes(out));
        } else {
            EXPECT_EQ(0u, result.err.find("zephyra5-decoder: " + out + ": " + row.err))
                << result.err;
            EXPECT_EQ(before, test::ReadBytes(out));
        }
        EXPECT_EQ(day, test::ReadBytes(folder.file("day.kss")));
        // No temporary file stays behind.
        EXPECT_EQ(4 + (row.out == "day.kss" ? 0 : 1),
                  std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
    }
}

TEST_F(ExportProcess, BeaconsWithoutAReceptionTimeAreLeftOutAndCounted) {
    struct Row {
        const char* name;
        std::string option;
        long lines;
        std::string err;
    };
    const Row rows[] = {
        {"CsvKeepsEveryBeacon", "--csv", 4, ""},
        {"JsonLeavesOutTheBeaconBeforeAnyTime", "--json", 2,
         "zephyra5-decoder: 1 beacon without a reception time is left out\n"},
        {"InfluxLeavesOutATimeBeyondItsYearsToo", "--influx", 1,
         "zephyra5-decoder: 2 beacons without a reception time are left out\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = run({row.option, "-", folder.file("untimed.kss")});
        EXPECT_EQ(0, result.exitCode);
        EXPECT_EQ(row.err, result.err);
        EXPECT_EQ(row.lines, std::ranges::count(result.out, '\n')) << result.out;
    }
    EXPECT_NE(std::string::npos, run({"--json", "-", folder.file("untimed.kss")})
                                     .out.find("\"rx_time\":\"2300-01-01T12:00:00.000Z\""));
}

TEST_F(ExportProcess, JsonEqualsTheCsvReportValueForValue) {
    struct Row {
        const char* name;
        std::vector<std::string> files;
        std::size_t beacons;
    };
    const Row rows[] = {
        {"KissTextTimestamps", {"day.kss"}, 2},
        {"KissNumericTimestamps", {"numeric.kss"}, 3},
        {"SatnogsExport", {"export.csv"}, 3},
        {"AllTogether", {"export.csv", "numeric.kss", "day.kss"}, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<CsvRow> report = CsvRows(output("--csv", row.files));
        const std::vector<QJsonObject> objects = JsonObjects(output("--json", row.files));
        ASSERT_EQ(row.beacons, report.size());
        ASSERT_EQ(row.beacons, objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject& object = objects[i];
            EXPECT_EQ(ParseUtcMilliseconds(report[i].rxTime),
                      ParseUtcMilliseconds(object["rx_time"].toString().toStdString()));
            for (std::size_t c = 0; c < kChannelExportNames.size(); ++c) {
                const QString name = QString::fromUtf8(kChannelExportNames[c]);
                EXPECT_TRUE(object[name].isDouble()) << kChannelExportNames[c];
                EXPECT_EQ(Number(report[i].values[c]), object[name].toDouble())
                    << kChannelExportNames[c];
            }
            // The report has no on-board time: it is the one each beacon was built with.
            const auto n = static_cast<std::int64_t>(object["obc_reboots"].toDouble());
            EXPECT_EQ(IsoSeconds(Numbered(n).obcClock),
                      object["obc_time"].toString().toStdString());
            EXPECT_EQ(FrameHex(n), object["frame"].toString().toStdString());
            EXPECT_EQ(12, object.size());  // no station without a conf.ini that names one
        }
    }
}

TEST_F(ExportProcess, TheStationIsTheCallsignOfConfIni) {
    // A copy of the program with a conf.ini of its own beside it.
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    const std::string program = (bin / "zephyra5-decoder").string();
    fs::copy_file(kProgram, program);
    struct Row {
        const char* name;
        std::string confIni;
        std::string jsonStation;  ///< the value of "station"; empty: no such key
        std::string influxStart;
    };
    const Row rows[] = {
        {"Callsign", "STATION_CALLSIGN = DL1ABC/P\n", "DL1ABC/P",
         "zephyra5,station=DL1ABC/P,source=file "},
        {"NoCallsign", "STATION_CALLSIGN =\n", "", "zephyra5,source=file "},
        {"CallsignThatCannotBeUsed", "STATION_CALLSIGN = DL1ABC # me\n", "",
         "zephyra5,source=file "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        folder.write("bin/conf.ini", row.confIni);
        const auto json = run({"--json", "-", folder.file("day.kss")}, program);
        ASSERT_EQ(0, json.exitCode) << json.err;
        const std::vector<QJsonObject> objects = JsonObjects(json.out);
        ASSERT_EQ(2u, objects.size());
        EXPECT_EQ(row.jsonStation, objects[1]["station"].toString().toStdString());
        EXPECT_EQ(!row.jsonStation.empty(), objects[1].contains("station"));
        const auto influx = run({"--influx", "-", folder.file("day.kss")}, program);
        ASSERT_EQ(0, influx.exitCode) << influx.err;
        EXPECT_TRUE(influx.out.starts_with(row.influxStart)) << influx.out;
    }
}

/// The points of a SELECT's answer: each column's value by its name.
std::vector<std::map<std::string, QJsonValue>> SeriesPoints(const std::string& answer) {
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(answer))
                                   .object()["results"]
                                   .toArray()
                                   .at(0)
                                   .toObject();
    const QJsonObject series = result["series"].toArray().at(0).toObject();
    const QJsonArray columns = series["columns"].toArray();
    std::vector<std::map<std::string, QJsonValue>> points;
    for (const QJsonValue& values : series["values"].toArray()) {
        std::map<std::string, QJsonValue>& point = points.emplace_back();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            point[columns.at(c).toString().toStdString()] = values.toArray().at(c);
        }
    }
    return points;
}

TEST_F(ExportProcess, InfluxLinesReadBackFromARealInfluxDbEqualTheCsvReport) {
    const test::InfluxDbServer influx;
    if (!influx.running()) {
        PEER_UNAVAILABLE("no InfluxDB to write into: " + influx.failure());
    }
    const std::vector<std::string> files = {"export.csv", "numeric.kss", "day.kss"};
    const std::vector<CsvRow> report = CsvRows(output("--csv", files));
    ASSERT_EQ(8u, report.size());
    ASSERT_EQ(200, influx.query("CREATE DATABASE backfill").status);
    const test::HttpAnswer written = influx.write("backfill", output("--influx", files));
    ASSERT_EQ(204, written.status) << written.body;
    const test::HttpAnswer selected = influx.query("SELECT * FROM zephyra5", "backfill");
    ASSERT_EQ(200, selected.status) << selected.body;

    // InfluxDB gives the points in time order: the report's rows by reception time, those of
    // one time in the order read, 1 ns apart.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    for (std::size_t i = 0; i < report.size(); ++i) {
        order.emplace_back(ParseUtcMilliseconds(report[i].rxTime).value_or(0), i);
    }
    std::ranges::sort(order);
    const auto points = SeriesPoints(selected.body);
    ASSERT_EQ(report.size(), points.size()) << selected.body;
    for (std::size_t p = 0; p < points.size(); ++p) {
        SCOPED_TRACE(p);
        const auto& [milliseconds, index] = order[p];
        const auto sharing = std::count_if(order.begin(), order.begin() + static_cast<long>(p),
                                           [&](const auto& o) { return o.first == milliseconds; });
        EXPECT_EQ(milliseconds * 1'000'000 + sharing, points[p].at("time").toInteger());
        EXPECT_EQ("file", points[p].at("source").toString().toStdString());
        for (std::size_t c = 0; c < kChannelExportNames.size(); ++c) {
            EXPECT_EQ(Number(report[index].values[c]),
                      points[p].at(std::string(kChannelExportNames[c])).toDouble())
                << kChannelExportNames[c];
        }
    }
}

}  // namespace
}  // namespace zephyra
