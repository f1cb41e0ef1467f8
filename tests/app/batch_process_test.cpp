// The program run as a process: the headless CSV batch, --help, --version and usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/beacon_builder.h"
#include "support/process_runner.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::BeaconFields;
using test::KissBeacon;
using test::KissFramed;
using test::RunProcess;
using test::SatnogsHex;
using test::TypicalFields;

const std::string kProgram = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
const std::string kHeader =
    "time;OBC Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
    "TX PA Temp;TX Packets;RX Packets;\r\n";

BeaconFields Fields(std::int64_t reboots, std::int64_t paTemp) {
    BeaconFields f = TypicalFields();
    f.raw[0] = reboots;
    f.raw[6] = paTemp;
    return f;
}

std::string TextTimestamp(std::string_view time) {
    return std::string("\xC0\x09", 2) + std::string(time) + " UTC\xC0";
}

class BatchProcess : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zephyra-batch-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Two beacons in a KISS log; the second holds a C0 in its payload (escaped on disk).
        BeaconFields escaped = Fields(2, -5);
        escaped.raw[8] = 0xC0DB;
        write("day.kss", TextTimestamp("2022-02-09 10:00:00.123") +
                             KissFramed(KissBeacon(Fields(1, 253))) +
                             KissFramed(KissBeacon(escaped)));
        // Two lines of a SatNOGS export, newest first, with bare LF line ends.
        write("export.csv", "2022-02-10 11:00:02|" + SatnogsHex(Fields(4, 0)) + "\n" +
                                "2022-02-10 11:00:01|" + SatnogsHex(Fields(3, 250)) + "\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    test::ProcessResult run(const std::vector<std::string>& args, const std::string& locale = "C") {
        // No display and no platform plugin setting: the batch must not need either.
        return RunProcess(kProgram, args, {"LC_ALL=" + locale, "HOME=" + dir.string()});
    }
    std::string path(const std::string& name) { return (dir / name).string(); }

    fs::path dir;
};

std::string RecordLine(std::string_view rx, std::string_view reboots, std::string_view rxPackets,
                       std::string_view paTemp) {
    return std::string(rx) + ";" + std::string(reboots) + ";3;4000;120;-250;21;" +
           std::string(paTemp) + ";1234567;" + std::string(rxPackets) + ";\r\n";
}

TEST_F(BatchProcess, WritesTheCsvReportOfKissLogsThenExports) {
    const auto result = run({"--csv", path("out.csv"), path("export.csv"), path("day.kss")});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_EQ("", result.out);
    const std::string expected = kHeader +
                                 RecordLine("2022-02-09 10:00:00.123 UTC", "1", "7654321", "25.3") +
                                 RecordLine("2022-02-09 10:00:00.123 UTC", "2", "49371", "-0.5") +
                                 RecordLine("2022-02-10 11:00:01", "3", "7654321", "25") +
                                 RecordLine("2022-02-10 11:00:02", "4", "7654321", "0");
    EXPECT_EQ(expected, read(dir / "out.csv"));
    // The export was normalised to CR LF line ends, as the open command does.
    const std::string normalised = read(dir / "export.csv");
    EXPECT_EQ(std::count(normalised.begin(), normalised.end(), '\n'),
              static_cast<std::ptrdiff_t>(std::count(normalised.begin(), normalised.end(), '\r')));
    EXPECT_EQ(2, std::count(normalised.begin(), normalised.end(), '\n'));
}

TEST_F(BatchProcess, DashWritesToStandardOutputWithRegionalSeparator) {
    const auto result = run({"--csv", "-", path("day.kss")}, "de_DE.UTF-8");
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(kHeader + RecordLine("2022-02-09 10:00:00.123 UTC", "1", "7654321", "25,3") +
                  RecordLine("2022-02-09 10:00:00.123 UTC", "2", "49371", "-0,5"),
              result.out);
}

TEST_F(BatchProcess, ProblemsGoToStandardErrorWithExitStatusOne) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string errText;
        bool reportWritten;
    };
    const Row rows[] = {
        {"missing input",
         {"--csv", path("out.csv"), path("missing.kss"), path("day.kss")},
         "zephyra5-decoder: " + path("missing.kss") + ": No such file or directory\n",
         true},
        {"directory as input",
         {"--csv", path("out.csv"), dir.string(), path("day.kss")},
         "zephyra5-decoder: " + dir.string() + ": ",
         true},
        {"output folder missing",
         {"--csv", path("no/such/out.csv"), path("day.kss")},
         "zephyra5-decoder: " + path("no/such/out.csv") + ": ",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir / "out.csv");
        const auto result = run(row.args);
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(0u, result.err.find(row.errText)) << result.err;
        EXPECT_EQ(row.reportWritten, fs::exists(dir / "out.csv"));
    }
    // The readable file's records are in the report all the same.
    run({"--csv", path("out.csv"), path("missing.kss"), path("day.kss")});
    EXPECT_NE(std::string::npos, read(dir / "out.csv").find(";25.3;"));
}

TEST_F(BatchProcess, FullStoreSaysHowManyBeaconsDidNotFit) {
    std::string log = TextTimestamp("2022-02-09 10:00:00.000");
    for (int i = 1; i <= 1003; ++i) {
        log += KissFramed(KissBeacon(Fields(i, 1)));
    }
    write("big.kss", log);
    const auto result = run({"--csv", "-", path("big.kss")});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(
        "zephyra5-decoder: 3 beacons did not fit into the 1000 records and are not in the "
        "report\n",
        result.err);
    EXPECT_EQ(1001u,
              static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')));
}

TEST_F(BatchProcess, HelpVersionAndUsageErrors) {
    const auto help = run({"--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.out.find("Usage: zephyra5-decoder [FILE...]\n"));
    const auto version = run({"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("zephyra5-decoder 0.1 (26 Jan 2022)\n", version.out);

    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"--bogus"}, "zephyra5-decoder: unknown option '--bogus'\n"},
        {{"--csv"},
         "zephyra5-decoder: option '--csv' needs an output file (or - for standard "
         "output)\n"},
        {{"--csv", "-"}, "zephyra5-decoder: no input files for '--csv'\n"},
    };
    for (const auto& [args, text] : errors) {
        SCOPED_TRACE(text);
        const auto result = run(args);
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ(text + "Try 'zephyra5-decoder --help' for more information.\n", result.err);
        EXPECT_EQ("", result.out);
    }
}

}  // namespace
}  // namespace zephyra
