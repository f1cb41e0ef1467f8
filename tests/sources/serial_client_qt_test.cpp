// The live client on a serial port, against a TNC that the test plays at one end of a socat
// pseudo-terminal pair: beacons written byte-wise, in a burst and among garbage; the init text,
// the TNC's echo and the leave-KISS frame; the device unplugged and back; paths that are no
// device; a port that is busy, or that the user may not open.
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "sources/kiss_import.h"
#include "sources/qt/live_client.h"
#include "support/core_application.h"
#include "support/fake_source_window.h"
#include "support/fixed_clock.h"
#include "support/live_test_support.h"
#include "support/live_window_path.h"
#include "support/named_rows.h"
#include "support/process_runner.h"
#include "support/socat_pty.h"
#include "support/test_live_view.h"

namespace zephyra {
namespace {

using test::FakeSourceWindow;
using test::KissFramed;
using test::NumberedKissBeacon;
using test::NumberedValues;
using test::PrintTo;
using test::ReadBytes;
using test::RowName;
using test::SocatPtyPair;
using test::TempFolder;
using test::TestLiveView;
using test::WithBytes;

constexpr int kWaitMs = 20000;
constexpr char kFend = static_cast<char>(0xC0);

struct QtApplication {
    QtApplication() { test::CoreApplication(); }
};

bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
}

/// Numbered beacons from `first` on, framed as they go over the line: every fifth with a FEND
/// and an escape byte in its payload, every third on TNC port 1 (command byte 0x10).
std::vector<std::string> beaconBurst(std::uint32_t first, std::uint32_t count) {
    std::vector<std::string> wires;
    for (std::uint32_t n = first; n < first + count; ++n) {
        std::string beacon = NumberedKissBeacon(n);
        if (n % 5 == 0) {
            beacon = WithBytes(beacon, 26, "\xC0\xDB");
        }
        if (n % 3 == 0) {
            beacon[0] = '\x10';
        }
        wires.push_back(KissFramed(beacon));
    }
    return wires;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between = {}) {
    std::string all;
    for (const std::string& part : parts) {
        all += part;
        all += between;
    }
    return all;
}

/// The daily log's expected bytes: each wire frame behind its 30-byte timestamp frame.
std::string loggedFrames(const std::vector<std::string>& wireFrames) {
    std::string log;
    for (const std::string& wire : wireFrames) {
        log += std::string("\xC0\x09") + "2022-02-09 12:34:56.789 UTC" + kFend + wire;
    }
    return log;
}

class SerialClientTest : public testing::Test, private QtApplication {
protected:
    SerialClientTest() {
        state.SelectedChannel = 2;
        livePath.watchBeacons([this](const ReceivedBeacon& beacon) {
            observed.emplace_back(beacon.frame);
            EXPECT_TRUE(beacon.time.instant.has_value());
            EXPECT_EQ(dailyLogPath(), beacon.logPath);
        });
    }

    std::string dailyLogPath() const { return folder.file("2022-02-09_talon_b.kss"); }
    std::string dailyLog() const { return ReadBytes(dailyLogPath()); }

    /// The client on the pair's app end with `settings` (its device filled in).
    void useSerial(SerialLinkSettings settings = {}) {
        settings.device = pair.appPath();
        client.setSerial(settings);
    }

    void tick(bool on) {
        view.ticked = on;
        client.Check5_Click();
    }

    bool waitForBeacons(std::uint64_t count) {
        return waitFor([&] { return client.receiver().counts().decodedBeacons >= count; });
    }

    /// The beacons of `wires` arrived once each and in order, numbered from 1: records, the
    /// beacon observer (History window, forwarding), the daily log and its reading back.
    void expectEveryBeaconOnce(const std::vector<std::string>& wires) {
        ASSERT_EQ(static_cast<std::int32_t>(wires.size()), state.RecordCount);
        for (int n = 1; n <= state.RecordCount; ++n) {
            ASSERT_EQ(std::to_string(n), state.RecordStore[n].Values[7]) << n;
        }
        EXPECT_EQ(wires.size(), client.receiver().counts().decodedBeacons);
        EXPECT_EQ(wires.size(), client.receiver().counts().beaconFrames);
        ASSERT_EQ(wires.size(), observed.size());
        for (std::size_t k = 0; k < wires.size(); ++k) {
            EXPECT_EQ(test::UnescapedFrames(wires[k]).front().substr(1), observed[k]) << k;
        }
        EXPECT_EQ(loggedFrames(wires), dailyLog());

        TelemetryState imported;
        FakeSourceWindow importWindow(imported);
        ImportKissBytes({imported, importWindow, regional}, dailyLog());
        ASSERT_EQ(state.RecordCount, imported.RecordCount);
        for (int n = 1; n <= state.RecordCount; ++n) {
            ASSERT_EQ(state.RecordStore[n].Values, imported.RecordStore[n].Values) << n;
        }
    }

    TelemetryState state;
    FakeSourceWindow window{state};
    RegionalFormats regional = RegionalFormats::Posix();
    FixedClock clock{{{2022, 2, 9, 12, 34, 56}, 789, 0}};
    SourceContext sources{state, window, regional, clock};
    TestLiveView view{&window};
    TempFolder folder;
    TempFolder lines;
    SocatPtyPair pair{lines.path()};
    LiveClient client{clock, view};
    test::LiveWindowPath livePath{client.receiver(), sources, folder.string()};
    std::vector<std::string> observed;
};

/// How the TNC writes its beacons.
struct SerialStream {
    const char* name;
    std::uint32_t beacons;
    std::size_t bytesPerWrite;  ///< 0: the whole stream in one write
    std::string_view garbage;   ///< written before the first beacon and after each
};

class SerialStreamTest : public SerialClientTest,
                         public testing::WithParamInterface<SerialStream> {};

TEST_P(SerialStreamTest, EveryBeaconArrivesOnceAndIsLogged) {
    const SerialStream& s = GetParam();
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    useSerial();
    tick(true);
    ASSERT_EQ(kStateConnected, client.stateCode()) << window.statusText();
    client.Timer1_Timer();
    EXPECT_EQ("Connected", view.caption);
    EXPECT_EQ(QColor(0, 255, 0), view.lamp);

    const std::vector<std::string> wires = beaconBurst(1, s.beacons);
    ASSERT_TRUE(pair.write(std::string(s.garbage) + joined(wires, s.garbage), s.bytesPerWrite));
    ASSERT_TRUE(waitForBeacons(s.beacons))
        << client.receiver().counts().decodedBeacons << " of " << s.beacons;
    expectEveryBeaconOnce(wires);
    EXPECT_EQ(kStateConnected, client.stateCode());
    EXPECT_THAT(window.statusText(), testing::HasSubstr(" bytes has been added to "));
    client.Timer1_Timer();
    EXPECT_THAT(view.toolTip,
                testing::StartsWith(pair.appPath() + " @ 9600: connected since 2022-02-09"));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SerialStreamTest,
    testing::Values(SerialStream{"ByteWise", 5, 1, ""}, SerialStream{"OneBurst", 300, 0, ""},
                    SerialStream{"GarbageBetweenFrames", 60, 7, "cmd:\r\n\x01\xDB\x41 KISS ON\r"}),
    RowName());

TEST_F(SerialClientTest, InitTextGoesOutAndTheTncsAnswerIsDropped) {
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    SerialLinkSettings settings;
    settings.init = "KISS ON\rRESTART\r";
    settings.initDelayMs = 3000;
    useSerial(settings);
    tick(true);
    ASSERT_EQ(kStateConnected, client.stateCode()) << window.statusText();
    ASSERT_TRUE(waitFor([&] { return pair.received() == "KISS ON\rRESTART\r"; }))
        << pair.received();

    // The TNC echoes and prompts before it speaks KISS; a frame among that is no frame either.
    ASSERT_FALSE(client.serialLink().expectsFrames());
    const std::string answer =
        "KISS ON\r\nRESTART\r\ncmd:" + KissFramed(NumberedKissBeacon(99)) + "\r\n";
    ASSERT_TRUE(pair.write(answer));
    ASSERT_TRUE(waitFor([&] { return client.serialLink().expectsFrames(); }));
    EXPECT_EQ(answer.size(), client.serialLink().droppedEchoBytes());

    const std::vector<std::string> wires = beaconBurst(1, 3);
    ASSERT_TRUE(pair.write(joined(wires)));
    ASSERT_TRUE(waitForBeacons(3));
    expectEveryBeaconOnce(wires);
    EXPECT_EQ(3u, client.receiver().counts().frames);
}

TEST_F(SerialClientTest, LeaveKissFrameGoesOutWhenThePortClosesAndOnlyWhenAsked) {
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    const std::string leave("\xC0\xFF\xC0", 3);
    SerialLinkSettings settings;
    settings.exitFrame = true;
    useSerial(settings);
    tick(true);
    ASSERT_EQ(kStateConnected, client.stateCode()) << window.statusText();
    tick(false);
    EXPECT_EQ("Closed", view.caption);
    ASSERT_TRUE(waitFor([&] { return pair.received() == leave; })) << pair.received();

    // Without KISS_EXIT nothing follows the init text when the port closes: the next opening's
    // init text comes straight after it.
    settings.exitFrame = false;
    settings.init = "X\r";
    useSerial(settings);
    tick(true);
    tick(false);
    tick(true);
    ASSERT_TRUE(waitFor([&] { return pair.received().size() >= leave.size() + 4; }));
    EXPECT_EQ(leave + "X\rX\r", pair.received());

    // A client that goes, as with the program, closes the port with the frame when asked to.
    {
        TelemetryState otherState;
        FakeSourceWindow otherWindow(otherState);
        TestLiveView otherView{&otherWindow};
        LiveClient other(clock, otherView);
        test::LiveWindowPath otherPath(other.receiver(), {otherState, otherWindow, regional, clock},
                                       "");
        tick(false);
        settings.exitFrame = true;
        settings.init.clear();
        settings.device = pair.appPath();
        other.setSerial(settings);
        otherView.ticked = true;
        other.Check5_Click();
        ASSERT_EQ(kStateConnected, other.stateCode()) << otherWindow.statusText();
    }
    ASSERT_TRUE(waitFor([&] { return pair.received() == leave + "X\rX\r" + leave; }))
        << pair.received();
}

TEST_F(SerialClientTest, UnpluggedTncIsOpenedAgainWhenItIsBackWithReconnect) {
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    client.setLinkOptions({1, std::nullopt});
    useSerial();
    tick(true);
    ASSERT_EQ(kStateConnected, client.stateCode()) << window.statusText();
    const std::vector<std::string> burst1 = beaconBurst(1, 100);
    ASSERT_TRUE(pair.write(joined(burst1)));
    ASSERT_TRUE(waitForBeacons(100));

    // Unplugged: the port fails, and the opening is tried every second while the device is gone.
    pair.stop();
    ASSERT_TRUE(waitFor([&] {
        return window.statusText().starts_with("serial port not found: " + pair.appPath());
    })) << window.statusText();
    client.Timer1_Timer();
    EXPECT_EQ("Error", view.caption);
    EXPECT_EQ(QColor(255, 0, 0), view.lamp);
    EXPECT_THAT(view.toolTip, testing::HasSubstr("\nlast error: serial port not found: "));
    EXPECT_TRUE(view.ticked);

    // Plugged in again: the next attempt opens it, and the next burst comes.
    ASSERT_EQ("", pair.start());
    ASSERT_TRUE(waitFor([&] { return client.stateCode() == kStateConnected; }));
    const std::vector<std::string> burst2 = beaconBurst(101, 100);
    ASSERT_TRUE(pair.write(joined(burst2)));
    ASSERT_TRUE(waitForBeacons(200));

    std::vector<std::string> all = burst1;
    all.insert(all.end(), burst2.begin(), burst2.end());
    expectEveryBeaconOnce(all);
    EXPECT_EQ(1u, window.callsStartingWith("frameLogReset").size());
    client.Timer1_Timer();
    EXPECT_THAT(view.toolTip, testing::HasSubstr("\nreconnects: 1\n"));
}

TEST_F(SerialClientTest, UnpluggedTncWithoutReconnectShowsTheErrorAndStays) {
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    useSerial();
    tick(true);
    ASSERT_EQ(kStateConnected, client.stateCode()) << window.statusText();
    ASSERT_TRUE(pair.write(joined(beaconBurst(1, 2))));
    ASSERT_TRUE(waitForBeacons(2));

    pair.stop();
    ASSERT_TRUE(waitFor([&] { return client.stateCode() == kStateError; }));
    EXPECT_THAT(window.statusText(),
                testing::StartsWith("serial port " + pair.appPath() + " is gone (unplugged?)"));
    client.Timer1_Timer();
    EXPECT_EQ("Error", view.caption);
    EXPECT_EQ(QColor(255, 0, 0), view.lamp);
    EXPECT_TRUE(view.ticked);
    EXPECT_FALSE(client.isRetryPending());

    // Back again: nothing is tried until the box is switched.
    ASSERT_EQ("", pair.start());
    EXPECT_FALSE(client.isRetryPending());
    EXPECT_EQ(kStateError, client.stateCode());
    EXPECT_EQ(2, state.RecordCount);
    tick(false);
    tick(true);
    EXPECT_EQ(kStateConnected, client.stateCode()) << window.statusText();
    EXPECT_EQ(0, state.RecordCount);
}

/// A path that is no serial port, and what the status line says of it.
struct NoDeviceCase {
    const char* name;
    std::function<std::string(const TempFolder&)> make;  ///< makes it, gives its path
    std::string_view said;                               ///< after "serial port " and the path
};

class SerialNoDeviceTest : public SerialClientTest,
                           public testing::WithParamInterface<NoDeviceCase> {};

TEST_P(SerialNoDeviceTest, StatusSaysWhatStandsThereAndNothingWaits) {
    const NoDeviceCase& c = GetParam();
    const std::string path = c.make(folder);
    SerialLinkSettings settings;
    settings.device = path;
    client.setSerial(settings);
    window.setStatusText("");

    tick(true);
    EXPECT_EQ(kStateError, client.stateCode());
    EXPECT_EQ(std::string(c.said).replace(c.said.find("PATH"), 4, path), window.statusText());
    EXPECT_TRUE(view.ticked);
    client.Timer1_Timer();
    EXPECT_EQ("Error", view.caption);
    EXPECT_EQ(QColor(255, 0, 0), view.lamp);
    EXPECT_THAT(view.toolTip, testing::StartsWith(path + " @ 9600: not connected\nlast error: "));

    tick(false);
    EXPECT_EQ("Closed", view.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SerialNoDeviceTest,
    testing::Values(
        NoDeviceCase{"Missing", [](const TempFolder& f) { return f.file("ttyACM9"); },
                     "serial port not found: PATH does not exist (is the TNC plugged in? check "
                     "KISS_SERIAL in conf.ini)"},
        NoDeviceCase{"DanglingLink",
                     [](const TempFolder& f) {
                         std::filesystem::create_symlink(f.file("gone"), f.file("by-id"));
                         return f.file("by-id");
                     },
                     "serial port not found: PATH is a link to nothing (is the TNC plugged in? "
                     "check KISS_SERIAL in conf.ini)"},
        NoDeviceCase{"RegularFile", [](const TempFolder& f) { return f.write("tnc.kss", "x"); },
                     "serial port PATH is not a serial device but a regular file (check "
                     "KISS_SERIAL in conf.ini)"},
        NoDeviceCase{"Fifo",
                     [](const TempFolder& f) {
                         ::mkfifo(f.file("fifo").c_str(), 0600);
                         return f.file("fifo");
                     },
                     "serial port PATH is not a serial device but a FIFO (check KISS_SERIAL in "
                     "conf.ini)"},
        NoDeviceCase{"Folder", [](const TempFolder& f) { return f.string(); },
                     "serial port PATH is not a serial device but a folder (check KISS_SERIAL in "
                     "conf.ini)"},
        NoDeviceCase{"DeviceThatIsNoTerminal", [](const TempFolder&) { return "/dev/null"; },
                     "serial port PATH could not be opened: Inappropriate ioctl for device"}),
    RowName());

TEST_F(SerialClientTest, PortThatAnotherClientHoldsIsBusy) {
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    useSerial();
    tick(true);
    ASSERT_EQ(kStateConnected, client.stateCode()) << window.statusText();

    TelemetryState otherState;
    FakeSourceWindow otherWindow(otherState);
    TestLiveView otherView{&otherWindow};
    LiveClient other(clock, otherView);
    test::LiveWindowPath otherPath(other.receiver(), {otherState, otherWindow, regional, clock},
                                   "");
    SerialLinkSettings settings;
    settings.device = pair.appPath();
    other.setSerial(settings);
    otherView.ticked = true;
    other.Check5_Click();
    EXPECT_EQ(kStateError, other.stateCode());
    EXPECT_EQ("serial port " + pair.appPath() +
                  " is busy: another program has it open (close that program and tick the box "
                  "again)",
              otherWindow.statusText());
    // The first client goes on receiving.
    ASSERT_TRUE(pair.write(joined(beaconBurst(1, 1))));
    ASSERT_TRUE(waitForBeacons(1));
}

/// Run as another user by the test below: opens the device of ZEPHYRA_SERIAL_DEVICE and prints
/// the status line that says why it could not.
TEST_F(SerialClientTest, DISABLED_OpenAsAnotherUser) {
    const char* device = std::getenv("ZEPHYRA_SERIAL_DEVICE");
    ASSERT_NE(nullptr, device);
    SerialLinkSettings settings;
    settings.device = device;
    client.setSerial(settings);
    tick(true);
    std::cout << "state " << client.stateCode() << "\nstatus " << window.statusText() << "\n";
}

/// Runs DISABLED_OpenAsAnotherUser of this program as user nobody, group nogroup, with no other
/// groups; why not when that cannot be done.
std::string runAsNobody(const std::string& device, test::ProcessResult& result) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "this program cannot be found";
    }
    if (::geteuid() != 0) {
        return "only the superuser can run a program as nobody";
    }
    if (!std::filesystem::exists("/usr/bin/setpriv")) {
        return "setpriv is not installed";
    }
    result = test::RunProcess(
        "/usr/bin/setpriv",
        {"--reuid=nobody", "--regid=nogroup", "--clear-groups", self.string(),
         "--gtest_also_run_disabled_tests", "--gtest_filter=*DISABLED_OpenAsAnotherUser"},
        {"ZEPHYRA_SERIAL_DEVICE=" + device, "QT_QPA_PLATFORM=offscreen", "HOME=/nonexistent"});
    if (result.exitCode != 0 || result.out.find("\nstatus ") == std::string::npos) {
        return "the program did not run as nobody: " + result.out + result.err;
    }
    return {};
}

std::string statusLineOf(const test::ProcessResult& result) {
    const std::size_t start = result.out.find("\nstatus ") + 8;
    return result.out.substr(start, result.out.find('\n', start) - start);
}

TEST_F(SerialClientTest, PortTheUserMayNotOpenOrThatIsHeldSaysWhichAndHow) {
    if (const std::string why = pair.start(); !why.empty()) {
        PEER_UNAVAILABLE(why);
    }
    const std::string device = pair.appDevice();
    const group* dialout = ::getgrnam("dialout");
    if (device.empty()) {
        PEER_UNAVAILABLE("socat made no pseudo-terminal");
    }
    if (dialout == nullptr) {
        GTEST_SKIP() << "no group dialout";
    }
    // As a USB TNC is set up: group dialout may read and write it, others may not.
    ASSERT_EQ(0, ::chown(device.c_str(), 0, dialout->gr_gid));
    ASSERT_EQ(0, ::chmod(device.c_str(), 0660));
    test::ProcessResult result;
    if (const std::string why = runAsNobody(device, result); !why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ("serial port permission denied: " + device +
                  " belongs to group dialout; add yourself with `sudo adduser $USER dialout` and "
                  "log in again",
              statusLineOf(result));

    // Open to all, but held exclusively by another program: busy.
    ASSERT_EQ(0, ::chmod(device.c_str(), 0666));
    const int held = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_LE(0, held);
    ASSERT_EQ(0, ::ioctl(held, TIOCEXCL));
    const std::string why = runAsNobody(device, result);
    ::close(held);
    ASSERT_EQ("", why);
    EXPECT_EQ("serial port " + device +
                  " is busy: another program has it open (close that program and tick the box "
                  "again)",
              statusLineOf(result));
}

}  // namespace
}  // namespace zephyra
