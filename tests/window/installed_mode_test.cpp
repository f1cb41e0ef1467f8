// The program started without a conf.ini beside it, with HOME and the XDG folders in a
// temporary folder: the first start writes the example conf.ini, a later start reads the
// server written there, and live beacons land in the daily log of the data folder. Nothing is
// written beside the program. What of conf.ini does nothing is said in the status line;
// without a home folder nothing is written at all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/example_conf_ini.h"
#include "config/qt/program_paths_qt.h"
#include "support/live_test_support.h"
#include "support/test_files.h"
#include "support/window_test_support.h"

namespace zephyra::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;

std::string text(const QString& s) {
    return s.toStdString();
}

/// Sets an environment variable for the life of the object, or unsets it (no value).
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        if (qEnvironmentVariableIsSet(name)) {
            m_old = qgetenv(name);
        }
        if (value) {
            qputenv(name, QByteArray::fromStdString(*value));
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (m_old) {
            qputenv(m_name, *m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class InstalledModeTest : public WindowTest {
protected:
    InstalledModeTest() {
        fs::create_directories(program);
        fs::create_directories(home);
    }

    /// A start of the program in `program`, as main() makes it.
    void start() {
        form = std::make_unique<Form1>(state, regional, clock, &collected);
        form->Form_Load(LocateProgramFiles(QString::fromStdString(program.string())));
    }

    TempFolder root;
    fs::path program = root.path() / "usr" / "bin";
    fs::path home = root.path() / "home";
    fs::path data = root.path() / "data";
    ScopedVariable homeVariable{"HOME", home.string()};
    ScopedVariable configVariable{"XDG_CONFIG_HOME", std::nullopt};
    ScopedVariable dataVariable{"XDG_DATA_HOME", data.string()};
};

TEST_F(InstalledModeTest, FirstStartWritesExampleLaterStartReadsItAndLogsGoToDataFolder) {
    const fs::path confIni = home / ".config" / "zephyra5-decoder" / "conf.ini";
    const fs::path logs = data / "zephyra5-decoder";

    start();
    EXPECT_EQ(RunMode::Installed, form->programPaths().mode);
    EXPECT_EQ(std::string(kExampleConfIni), ReadBytes(confIni));
    EXPECT_EQ("Example settings written to " + confIni.string(), text(form->Text4()->text()));
    EXPECT_EQ("[127.0.0.1:8001]", text(form->Label2()->text()));
    EXPECT_EQ(logs.string(), form->logFolder());
    EXPECT_EQ(logs.string() + "/screenshots/", state.ImagePath);
    EXPECT_FALSE(fs::exists(data));

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string port = std::to_string(server.serverPort());
    std::ofstream(confIni, std::ios::binary | std::ios::trunc)
        << "TCP_SERVER = 127.0.0.1\r\nTCP_PORT = " << port << "\r\n";

    start();
    EXPECT_EQ("[127.0.0.1:" + port + "]", text(form->Label2()->text()));
    EXPECT_EQ("", text(form->Text4()->text()));
    EXPECT_FALSE(fs::exists(data));

    form->Check5()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write(QByteArray::fromStdString(KissFramed(NumberedKissBeacon(1)) +
                                          KissFramed(NumberedKissBeacon(2))));
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 2; }, kWaitMs));

    const fs::path dailyLog = logs / "2022-01-26_talon_b.kss";
    EXPECT_EQ(2u * (30 + 46), ReadBytes(dailyLog).size());
    EXPECT_EQ("92 bytes has been added to " + dailyLog.string(), text(form->Text4()->text()));
    EXPECT_EQ(NumberedValues(2), state.RecordStore[2].Values);
    EXPECT_EQ(0u, EntriesIn(program));
    EXPECT_TRUE(messages.empty());
}

TEST_F(InstalledModeTest, ScreenshotsGoToThePicturesFolderOfTheUserDirectories) {
    fs::create_directories(home / "Bilder");
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    start();
    EXPECT_EQ((home / "Bilder" / "zephyra5-decoder").string() + "/", state.ImagePath);
}

TEST_F(InstalledModeTest, ScreenshotsNeverLandInTheLogFolder) {
    // No pictures folder: the pictures go to a folder of their own below the data folder, made
    // at the first one. The history reads the log folder, and a bitmap there named like the
    // opened log would be read as a log.
    const fs::path logs = data / "zephyra5-decoder";
    fs::create_directories(logs);
    fs::create_directories(root.path() / "downloads");
    const std::string log = (root.path() / "downloads" / "mixed.kss").string();
    std::ofstream(log, std::ios::binary) << KissFramed(NumberedKissBeacon(1));
    const ScopedVariable path{"PATH", (root.path() / "no-converter").string()};
    start();
    form->openCommands().openFiles({log}, {});
    ASSERT_EQ(1, state.RecordCount);

    form->Command1_Click();
    const fs::path bitmap = logs / "screenshots" / "mixed.bmp";
    EXPECT_EQ(bitmap.string() + " saved", text(form->Text4()->text()));
    EXPECT_EQ(std::vector<std::string>{"nconvert.exe not found"}, messages);
    EXPECT_EQ("BM", ReadBytes(bitmap).substr(0, 2));
    EXPECT_EQ(1u, EntriesIn(logs));
}

TEST_F(InstalledModeTest, AboutBoxSaysModeAndWhereTheFilesAre) {
    std::ofstream(program / "conf.ini") << "LOG_PATH=Logs\n";
    start();
    EXPECT_EQ(RunMode::Portable, form->programPaths().mode);
    form->openInfo();
    ASSERT_NE(nullptr, form->info());
    const std::string folder = program.string();
    EXPECT_EQ("Mode: portable (conf.ini beside the program)\nSettings: " + folder +
                  "/conf.ini\nDaily logs: " + folder + "/Logs/\nScreenshots: " + folder +
                  "/\nSatNOGS forwarding: off (SIDS is not YES; missing STATION_CALLSIGN, "
                  "STATION_LOCATOR or STATION_LATITUDE/STATION_LONGITUDE, SIDS_NORAD_ID)",
              text(form->info()->Label12()->toolTip()));
    EXPECT_TRUE(text(form->info()->Label12()->text()).starts_with("Mode: portable"));
    EXPECT_EQ(1u, EntriesIn(program));
}

TEST_F(InstalledModeTest, StatusLineNamesSettingsThatDoNothing) {
    const fs::path config = home / ".config" / "zephyra5-decoder";
    fs::create_directories(config);
    std::ofstream(config / "conf.ini")
        << "TCP_SERVER=h\r\nTCP_PORT=8001 # kiss\r\nSCREENSHOT = yes # on\r\n";
    start();
    EXPECT_EQ("[H:8001 # KISS]", text(form->Label2()->text()));
    EXPECT_FALSE(form->Command1()->isVisibleTo(form.get()));
    EXPECT_EQ(
        "conf.ini: TCP_PORT \"8001 # kiss\" holds a remark (a \"#\" after a value is part of "
        "it); no port is set; 1 more problem (see the tip)",
        text(form->Text4()->text()));
    EXPECT_EQ(
        "conf.ini: TCP_PORT \"8001 # kiss\" holds a remark (a \"#\" after a value is part of "
        "it); no port is set\nconf.ini: SCREENSHOT \"yes # on\" holds a remark (a \"#\" after a "
        "value is part of it); the button is hidden",
        ShownToolTip(*form->Text4()));
}

TEST_F(InstalledModeTest, ConfIniThatIsAFifoGivesTheDefaultsAndSaysWhy) {
    const fs::path confIni = home / ".config" / "zephyra5-decoder" / "conf.ini";
    fs::create_directories(confIni.parent_path());
    ASSERT_EQ(0, ::mkfifo(confIni.c_str(), 0600));
    start();
    EXPECT_EQ("", text(form->Label2()->text()));
    EXPECT_TRUE(form->Command1()->isVisibleTo(form.get()));
    EXPECT_EQ(
        "conf.ini not read: " + confIni.string() + " is not a regular file; the defaults apply",
        text(form->Text4()->text()));
}

/// With conf.ini from XDG_CONFIG_HOME but no HOME and no XDG_DATA_HOME there is no folder for
/// daily logs and screenshots: start-up says so, the screenshot button goes, and a live beacon
/// is decoded but written nowhere, least of all into the current folder.
TEST_F(InstalledModeTest, WithoutHomeNothingIsWrittenAndTheStatusLineSaysWhy) {
    const fs::path config = root.path() / "config";
    fs::create_directories(config / "zephyra5-decoder");
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::ofstream(config / "zephyra5-decoder" / "conf.ini")
        << "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" << server.serverPort() << "\r\n";
    const ScopedVariable noHome{"HOME", std::nullopt};
    const ScopedVariable noData{"XDG_DATA_HOME", std::nullopt};
    const ScopedVariable configHome{"XDG_CONFIG_HOME", config.string()};

    start();
    const std::string why = "HOME is not set and XDG_DATA_HOME names no absolute folder";
    EXPECT_EQ("daily logs not written: " + why + "; 1 more problem (see the tip)",
              text(form->Text4()->text()));
    EXPECT_EQ("daily logs not written: " + why + "\nscreenshots off: " + why,
              ShownToolTip(*form->Text4()));
    EXPECT_EQ("", form->logFolder());
    EXPECT_FALSE(form->Command1()->isVisibleTo(form.get()));

    form->Check5()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write(QByteArray::fromStdString(KissFramed(NumberedKissBeacon(1))));
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.RecordCount == 1; }, kWaitMs));
    EXPECT_EQ("46 bytes could not be added to 2022-01-26_talon_b.kss: no folder for the daily logs",
              text(form->Text4()->text()));
    EXPECT_FALSE(fs::exists("2022-01-26_talon_b.kss"));
    EXPECT_EQ(0u, EntriesIn(program));
}

}  // namespace
}  // namespace zephyra::test
