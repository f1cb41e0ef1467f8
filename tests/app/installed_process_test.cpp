// The program run as a process in both modes: --help names the mode and the files, says on
// standard error what of conf.ini cannot be used, and the window of a program without a
// conf.ini beside it writes the example to the user's folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/example_conf_ini.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunProcess;
using test::TempFolder;

const std::string kBuildFolder = ZEPHYRA_BINARY_DIR;
const std::string kForwardingNotSetUp =
    "SatNOGS forwarding: off (SIDS is not YES; missing STATION_CALLSIGN, STATION_LOCATOR or "
    "STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID)\n";

/// A copy of the built program in a folder of its own, without a conf.ini beside it.
class InstalledProcess : public testing::Test {
protected:
    InstalledProcess() {
        fs::create_directories(bin);
        fs::copy_file(kBuildFolder + "/zephyra5-decoder", program);
    }

    TempFolder root;
    fs::path bin = root.path() / "bin";
    fs::path program = bin / "zephyra5-decoder";
    fs::path home = root.path() / "home";
};

TEST(PortableProcess, HelpSaysPortableModeAndTheProgramFolder) {
    const auto help = RunProcess(kBuildFolder + "/zephyra5-decoder", {"--help"}, {"LC_ALL=C"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.out.find("\n\nMode: portable (conf.ini beside the program)\n"
                                               "Settings: " +
                                               kBuildFolder + "/conf.ini\n"))
        << help.out;
}

TEST_F(InstalledProcess, HelpSaysInstalledModeAndTheUserFoldersAndWritesNothing) {
    const auto help = RunProcess(program.string(), {"--help"},
                                 {"LC_ALL=C", "HOME=" + home.string(), "XDG_DATA_HOME=relative"});
    EXPECT_EQ(0, help.exitCode);
    const std::string share = home.string() + "/.local/share/zephyra5-decoder/";
    EXPECT_TRUE(help.out.ends_with(
        "\nMode: installed (no conf.ini beside the program)\n"
        "Settings: " +
        home.string() + "/.config/zephyra5-decoder/conf.ini\n" + "Daily logs: " + share +
        "\nScreenshots: " + share + "screenshots/\n" + kForwardingNotSetUp))
        << help.out;
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(InstalledProcess, WindowWritesTheExampleConfIniOnlyInTheUserFolder) {
    const fs::path confIni = root.path() / "config" / "zephyra5-decoder" / "conf.ini";
    const auto run = RunProcess(program.string(), {},
                                {"LC_ALL=C", "QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
                                 "XDG_RUNTIME_DIR=" + root.path().string()},
                                [&] { return fs::exists(confIni); });
    EXPECT_EQ(std::string(kExampleConfIni), ReadBytes(confIni)) << run.err;
    // Beside the program only the program; no logs before the first beacon.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(bin), fs::directory_iterator()));
    EXPECT_FALSE(fs::exists(home / ".local"));
}

/// A conf.ini beside the program that is no file to read, or too large, is refused at once:
/// --help says why on standard error and shows the defaults.
TEST_F(InstalledProcess, HelpRefusesAConfIniThatIsNoSmallFile) {
    struct Row {
        const char* name;
        void (*make)(const fs::path& confIni);
        const char* reason;
    };
    const Row rows[] = {
        {"Fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, " is not a regular file"},
        {"LinkToDevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         " is not a regular file"},
        {"TwoGibibytes",
         [](const fs::path& p) {
             std::ofstream(p) << "TCP_PORT=1\n";
             fs::resize_file(p, std::uintmax_t{2} << 30);
         },
         " is larger than 1 MiB"},
    };
    const fs::path confIni = bin / "conf.ini";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.make(confIni);
        const auto help = RunProcess(program.string(), {"--help"},
                                     {"LC_ALL=C", "HOME=" + home.string()}, [] { return false; });
        fs::remove(confIni);
        EXPECT_EQ(0, help.exitCode);
        EXPECT_EQ("zephyra5-decoder: conf.ini not read: " + confIni.string() + row.reason +
                      "; the defaults apply\n",
                  help.err);
        EXPECT_NE(std::string::npos, help.out.find("\nDaily logs: " + bin.string() + "/\n"))
            << help.out;
    }
}

/// Settings that do nothing are named on standard error; a leading "~/" is the home folder.
TEST_F(InstalledProcess, HelpNamesSettingsThatDoNothing) {
    std::ofstream(bin / "conf.ini") << "TCP_RECONNECT = 10 # s\r\nLOG_PATH=~/logs\r\n";
    const auto help =
        RunProcess(program.string(), {"--help"}, {"LC_ALL=C", "HOME=" + home.string()});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(
        "zephyra5-decoder: conf.ini: TCP_RECONNECT \"10 # s\" holds a remark (a \"#\" after a "
        "value is part of it); no automatic reconnect\n",
        help.err);
    EXPECT_NE(std::string::npos, help.out.find("\nDaily logs: " + home.string() + "/logs/\n"))
        << help.out;
}

/// --help says whether frames are forwarded and, when not, which key is missing; a value that
/// cannot be used is named on standard error.
TEST_F(InstalledProcess, HelpSaysWhichForwardingKeyIsMissing) {
    struct Row {
        const char* name;
        const char* file;
        const char* forwarding;
        const char* err;
    };
    const Row rows[] = {
        {"CallsignMissing", "SIDS=YES\nSTATION_LOCATOR=JN49cr\nSIDS_NORAD_ID=99999\n",
         "SatNOGS forwarding: off (missing STATION_CALLSIGN)\n",
         "zephyra5-decoder: conf.ini: SIDS is YES, but nothing is forwarded: missing "
         "STATION_CALLSIGN\n"},
        {"BadLocator", "STATION_CALLSIGN=N0CALL\nSTATION_LOCATOR=JN4\nSIDS_NORAD_ID=99999\n",
         "SatNOGS forwarding: off (SIDS is not YES; missing STATION_LOCATOR or "
         "STATION_LATITUDE/STATION_LONGITUDE)\n",
         "zephyra5-decoder: conf.ini: STATION_LOCATOR \"JN4\" is not a Maidenhead locator of 4 or "
         "6 characters (such as JN49 or JN49cr); it is not used\n"},
        {"Complete",
         "SIDS=YES\nSTATION_CALLSIGN=N0CALL\nSTATION_LOCATOR=JN49cr\nSIDS_NORAD_ID=99999\n"
         "SIDS_URL=http://127.0.0.1:8080/sids\n",
         "SatNOGS forwarding: on, as N0CALL at 49.72917N 8.20833E, NORAD 99999, to "
         "http://127.0.0.1:8080/sids\n",
         ""},
        {"InfluxPortOutOfRange", "INFLUX_URL=http://h:99999/write?db=z\n",
         "SatNOGS forwarding: off (SIDS is not YES; missing STATION_CALLSIGN, STATION_LOCATOR or "
         "STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID)\n"
         "InfluxDB: off (INFLUX_URL cannot be used)\n",
         "zephyra5-decoder: conf.ini: INFLUX_URL \"http://h:99999/write?...\" is a URL whose port "
         "is not 1..65535; nothing is written\n"},
        {"SidsUrlWithoutHost",
         "SIDS=YES\nSTATION_CALLSIGN=N0CALL\nSTATION_LOCATOR=JN49cr\nSIDS_NORAD_ID=99999\n"
         "SIDS_URL=https://me:s3cret@:8080/sids\n",
         "SatNOGS forwarding: off (missing SIDS_URL)\n",
         "zephyra5-decoder: conf.ini: SIDS_URL \"https://...@:8080/sids\" is a URL without a host; "
         "it is not used\n"
         "zephyra5-decoder: conf.ini: SIDS is YES, but nothing is forwarded: missing SIDS_URL\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(bin / "conf.ini") << row.file;
        const auto help =
            RunProcess(program.string(), {"--help"}, {"LC_ALL=C", "HOME=" + home.string()});
        EXPECT_EQ(0, help.exitCode);
        EXPECT_TRUE(help.out.ends_with(row.forwarding)) << help.out;
        EXPECT_EQ(row.err, help.err);
    }
}

/// A conf.ini full of mistakes: --help names the first hundred on standard error and counts
/// the rest.
TEST_F(InstalledProcess, HelpNamesAHundredProblemsAndCountsTheRest) {
    std::string file;
    std::string err;
    for (int n = 1; n <= 105; ++n) {
        file += "KISS_BAUD=b" + std::to_string(n) + "\n";
        if (n <= 100) {
            err += "zephyra5-decoder: conf.ini: KISS_BAUD \"b" + std::to_string(n) +
                   "\" is not a baud rate 1200..921600; 9600 baud apply\n";
        }
    }
    err += "zephyra5-decoder: conf.ini: 5 more problems\n";
    std::ofstream(bin / "conf.ini") << file;
    const auto help =
        RunProcess(program.string(), {"--help"}, {"LC_ALL=C", "HOME=" + home.string()});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(err, help.err);
}

/// Without an absolute HOME (and no XDG folders) the installed program says that it reads and
/// writes nothing, and why, instead of claiming the portable mode.
TEST_F(InstalledProcess, HelpWithoutHomeSaysThatNothingIsReadOrWritten) {
    struct Row {
        const char* name;
        std::vector<std::string> env;
        const char* why;
    };
    const Row rows[] = {
        {"HomeUnset", {"LC_ALL=C"}, "HOME is not set"},
        {"HomeEmpty", {"LC_ALL=C", "HOME="}, "HOME is not set"},
        {"HomeRelative", {"LC_ALL=C", "HOME=home"}, "HOME \"home\" is not an absolute path"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto help = RunProcess(program.string(), {"--help"}, row.env);
        EXPECT_EQ(0, help.exitCode);
        const std::string why = row.why;
        const std::string config = why + " and XDG_CONFIG_HOME names no absolute folder";
        const std::string data = why + " and XDG_DATA_HOME names no absolute folder";
        EXPECT_TRUE(
            help.out.ends_with("\nMode: installed (no conf.ini beside the program)\n"
                               "Settings: none (" +
                               config + ")\nDaily logs: none (" + data + ")\nScreenshots: none (" +
                               data + ")\n" + kForwardingNotSetUp))
            << help.out;
        EXPECT_EQ("zephyra5-decoder: conf.ini not read: " + config +
                      "; the defaults apply\n"
                      "zephyra5-decoder: daily logs not written: " +
                      data + "\nzephyra5-decoder: screenshots off: " + data + "\n",
                  help.err);
        EXPECT_EQ(1, std::distance(fs::directory_iterator(bin), fs::directory_iterator()));
    }
}

/// --help names the serial TNC when it is the live link, and nothing more for a TCP server; a
/// serial value that cannot be used is named on standard error with what applies.
TEST_F(InstalledProcess, HelpNamesTheSerialTncWhenItIsTheLink) {
    struct Row {
        const char* name;
        const char* file;
        const char* beforeForwarding;
        const char* err;
    };
    const Row rows[] = {
        {"SerialPort",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\nKISS_SERIAL=/dev/ttyUSB0\nKISS_BAUD=38400\n",
         "\nLive link: serial port /dev/ttyUSB0 @ 38400 baud (KISS_SERIAL; TCP_SERVER and TCP_PORT "
         "are not used)\n",
         ""},
        {"BadBaudRate", "KISS_SERIAL=/dev/ttyACM0\nKISS_BAUD=96OO\n",
         "\nLive link: serial port /dev/ttyACM0 @ 9600 baud (KISS_SERIAL; TCP_SERVER and TCP_PORT "
         "are not used)\n",
         "zephyra5-decoder: conf.ini: KISS_BAUD \"96OO\" is not a baud rate 1200..921600; 9600 "
         "baud apply\n"},
        {"TcpServer", "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\nKISS_BAUD=19200\n", "/\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(bin / "conf.ini") << row.file;
        const auto help =
            RunProcess(program.string(), {"--help"}, {"LC_ALL=C", "HOME=" + home.string()});
        EXPECT_EQ(0, help.exitCode);
        EXPECT_TRUE(help.out.ends_with(row.beforeForwarding + kForwardingNotSetUp)) << help.out;
        EXPECT_EQ(row.err, help.err);
    }
}

}  // namespace
}  // namespace zephyra
