// The live client against real peers on 127.0.0.1: a QTcpServer in the test and socat. Checks
// records, the frame log, the daily log's bytes, the states shown and the check box.
#include "sources/qt/live_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sources/kiss_import.h"
#include "support/core_application.h"
#include "support/fake_source_window.h"
#include "support/fixed_clock.h"
#include "support/live_test_support.h"
#include "support/live_window_path.h"
#include "support/named_rows.h"
#include "support/peer_required.h"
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
using test::TempFolder;
using test::WithBytes;

constexpr int kWaitMs = 10000;
// The KISS frame delimiter, kept as a char so it can be appended straight onto a std::string.
constexpr char kFend = static_cast<char>(0xC0);

// QTest::qWaitFor keeps serving the event loop between polls, so sockets, timers and child
// processes make progress while the test waits. It returns false once `ms` pass without the
// condition holding.
bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
}

// The explicit length copies every byte of the view, including zero and FEND bytes, and needs no
// terminator, which a string_view does not have.
QByteArray bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

/// The daily log's expected bytes: each wire frame behind its 30-byte timestamp frame.
std::string loggedFrames(const std::vector<std::string>& wireFrames) {
    std::string log;
    for (const std::string& wire : wireFrames) {
        // Worked count: the two lead bytes, the 27 characters of the timestamp text and the
        // closing FEND make the 30 bytes. The clock is fixed, so every timestamp frame is
        // identical and the expected log depends only on the wire frames.
        log += std::string("\xC0\x09") + "2022-02-09 12:34:56.789 UTC" + kFend + wire;
    }
    return log;
}

using TestView = test::TestLiveView;

// As a base of the fixture it is built before any member, so the Qt application object already
// exists when the QTcpServer, the client and its timer are made.
struct QtApplication {
    QtApplication() { test::CoreApplication(); }
};

// Members are declared in dependency order: state before window and sources, clock and view before
// client, and client before livePath, which takes client.receiver(). Moving one up would hand it
// references to objects not yet built.
class LiveClientTest : public testing::Test, private QtApplication {
protected:
    // Channel 2 is selected here so the delivery test can expect every selection call to read
    // "Option1_Click 2".
    LiveClientTest() { state.SelectedChannel = 2; }

    // The date part of the name matches the fixed clock's day. The file sits in the temporary
    // folder that livePath is given.
    std::filesystem::path logPath() const { return folder.path() / "2022-02-09_talon_b.kss"; }
    std::string dailyLog() const { return ReadBytes(logPath()); }

    // Port 0 makes the system pick a free loopback port, and the client is pointed at whichever
    // port was chosen.
    void listen() {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        client.setServer("127.0.0.1", server.serverPort());
    }

    // The click handler learns the box's new state from the view, so `ticked` is set first and
    // Check5_Click comes after, as with a user's click.
    void tick(bool on) {
        view.ticked = on;
        client.Check5_Click();
    }

    /// Ticks the box and waits until the server has accepted the client.
    void connectClient() {
        // Both sides are awaited: the server side yields `peer`, which send() writes to, and the
        // client must report kStateConnected before any test writes.
        tick(true);
        ASSERT_TRUE(waitFor([this] { return server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStateConnected; }));
    }

    void send(std::string_view data) {
        // flush() hands the bytes to the socket at once; the client reads them only while a later
        // waitFor serves the event loop.
        peer->write(bytes(data));
        peer->flush();
    }

    TelemetryState state;
    FakeSourceWindow window{state};
    RegionalFormats regional = RegionalFormats::Posix();
    FixedClock clock{{{2022, 2, 9, 12, 34, 56}, 789, 0}};
    SourceContext sources{state, window, regional, clock};
    TestView view{&window};
    TempFolder folder;
    LiveClient client{clock, view};
    test::LiveWindowPath livePath{client.receiver(), sources, folder.string()};
    QTcpServer server;
    // Set by connectClient() or by a test taking the next pending connection. QTcpServer makes the
    // socket a child of `server`, so it is freed with the server.
    QTcpSocket* peer = nullptr;
};

/// A stream, how the server writes it, and what it must leave behind.
struct DeliveryCase {
    const char* name;
    std::vector<std::string> writes;
    bool waitForEachWrite;                 ///< let each write arrive before the next
    std::vector<std::uint32_t> records;    ///< beacon numbers stored, in order
    std::vector<std::string> loggedWires;  ///< wire frames in the daily log, in order
};

class LiveDeliveryTest : public LiveClientTest, public testing::WithParamInterface<DeliveryCase> {};

// Each case is checked through every output at once: stored records, the frame log, the daily
// log's bytes, the selection calls, the status line, and a re-import of the daily log.
TEST_P(LiveDeliveryTest, EveryBeaconArrivesOnceAndIsLogged) {
    const DeliveryCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_NO_FATAL_FAILURE(connectClient());

    for (const std::string& w : c.writes) {
        // Progress is either a finished frame or a change in the deframer's buffered bytes.
        // Waiting for one of the two makes each write arrive on its own before the next is sent.
        const std::uint64_t before = client.receiver().counts().frames;
        const std::size_t pending = client.receiver().deframer().pendingBytes();
        send(w);
        if (c.waitForEachWrite) {
            ASSERT_TRUE(waitFor([&] {
                return client.receiver().counts().frames != before ||
                       client.receiver().deframer().pendingBytes() != pending;
            }));
        }
    }
    // Logged frames are the count awaited. The records, frame log and daily log are read only
    // after every expected wire frame has been logged.
    ASSERT_TRUE(
        waitFor([&] { return client.receiver().counts().loggedFrames == c.loggedWires.size(); }));

    ASSERT_EQ(static_cast<std::int32_t>(c.records.size()), state.RecordCount);
    for (std::size_t k = 0; k < c.records.size(); ++k) {
        SCOPED_TRACE(k);
        // Records are numbered from 1. RxTime is the fixed clock's time without the zone suffix
        // that the daily log's timestamp frames carry.
        EXPECT_EQ(NumberedValues(c.records[k]), state.RecordStore[static_cast<int>(k + 1)].Values);
        EXPECT_EQ("2022-02-09 12:34:56.789", state.RecordStore[static_cast<int>(k + 1)].RxTime);
    }
    // A length line and a reception line per logged frame, one more line per stored beacon.
    EXPECT_EQ(static_cast<long>(2 * c.loggedWires.size() + c.records.size()),
              std::count(state.FrameLog.begin(), state.FrameLog.end(), '\n'));
    EXPECT_EQ(loggedFrames(c.loggedWires), dailyLog());
    // Non-empty proves at least one selection was made, and the equality proves each went to the
    // channel chosen in the fixture.
    const std::vector<std::string> selections = window.callsStartingWith("Option1_Click");
    EXPECT_FALSE(selections.empty());
    EXPECT_EQ(std::vector<std::string>(selections.size(), "Option1_Click 2"), selections);
    EXPECT_NE(std::string::npos,
              window.statusText().find(" bytes has been added to " + logPath().string()));

    // The daily log, read back as a KISS file, gives the same beacons.
    TelemetryState imported;
    FakeSourceWindow importWindow(imported);
    ImportKissBytes({imported, importWindow, regional}, dailyLog());
    ASSERT_EQ(state.RecordCount, imported.RecordCount);
    for (int n = 1; n <= state.RecordCount; ++n) {
        EXPECT_EQ(state.RecordStore[n].Values, imported.RecordStore[n].Values);
    }
}

// Five writes, each holding exactly one wire frame and each awaited, so every read gives the
// deframer one whole frame.
DeliveryCase onePerWrite() {
    DeliveryCase c{"OneBeaconPerWrite", {}, true, {}, {}};
    for (std::uint32_t n = 1; n <= 5; ++n) {
        c.writes.push_back(KissFramed(NumberedKissBeacon(n)));
        c.records.push_back(n);
        c.loggedWires.push_back(c.writes.back());
    }
    return c;
}

// One single-byte write per byte of beacon 7's wire frame, each awaited. The deframer must carry a
// partial frame across as many reads as the frame has bytes.
DeliveryCase byteByByte() {
    DeliveryCase c{"BeaconSplitByteByByte", {}, true, {7}, {KissFramed(NumberedKissBeacon(7))}};
    for (const char b : c.loggedWires.front()) {
        c.writes.emplace_back(1, b);
    }
    return c;
}

// The fifty frames are concatenated into a single write, starting from one empty string. Nothing
// is awaited per write because there is only one.
DeliveryCase fiftyInOneWrite() {
    DeliveryCase c{"FiftyBeaconsInOneWrite", {""}, false, {}, {}};
    for (std::uint32_t n = 1; n <= 50; ++n) {
        c.loggedWires.push_back(KissFramed(NumberedKissBeacon(n)));
        c.writes.front() += c.loggedWires.back();
        c.records.push_back(n);
    }
    return c;
}

// Four frames in two writes, with no waits between them. The escaped beacon gets FEND and FESC
// bytes at offset 36, so framing must escape them and reception must undo it. The foreign frame is
// logged but stores no record. The frame cut to 43 bytes is neither logged nor stored. That leaves
// two records and three logged wires.
DeliveryCase mixedFrames() {
    const std::string escaped =
        KissFramed(WithBytes(NumberedKissBeacon(11), 36, "\xC0\xDB\xDB\xC0"));
    const std::string foreign = KissFramed(WithBytes(NumberedKissBeacon(12), 5, "OTHERSAT1"));
    const std::string shortFrame = KissFramed(NumberedKissBeacon(13).substr(0, 43));
    const std::string plain = KissFramed(NumberedKissBeacon(14));
    // TX Packets of the escaped beacon reads C0 DB DB C0.
    return {"EscapedForeignAndShortFrames",
            {escaped + foreign, shortFrame + plain},
            false,
            {0xC0DBDBC0, 14},
            {escaped, foreign, plain}};
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveDeliveryTest,
                         testing::Values(onePerWrite(), byteByByte(), fiftyInOneWrite(),
                                         mixedFrames()),
                         RowName());

TEST_F(LiveClientTest, MegabyteOfGarbageIsDroppedAndTheStreamRecovers) {
    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    const std::string first = KissFramed(NumberedKissBeacon(1));
    const std::string last = KissFramed(NumberedKissBeacon(2));
    // One write of 1,048,576 'g' bytes between two whole frames, so the garbage sits inside a
    // single stream with frames on both sides.
    send(first + std::string(1024 * 1024, 'g') + last);

    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames == 2; }));
    EXPECT_EQ(2, state.RecordCount);
    EXPECT_EQ(2u, client.receiver().counts().frames);
    // At least, not exactly: the discarded count covers all the garbage and may include delimiter
    // bytes as well.
    EXPECT_LE(1024u * 1024u, client.receiver().deframer().discardedBytes());
    EXPECT_EQ(loggedFrames({first, last}), dailyLog());
    // Garbage alone does not end the link.
    EXPECT_EQ(kStateConnected, client.stateCode());
}

TEST_F(LiveClientTest, AFloodIsTakenAPieceAtATimeWithTheEventLoopServedBetween) {
    // A server on a thread of its own writes 40,000 beacons (1.8 MB) as fast as the system
    // takes them. A timer of this thread that fires at every turn of the event loop sees at
    // most one piece of the link's read buffer arrive between two of its turns, so that other
    // work of the thread (a sender's answer) never waits for the whole flood.
    constexpr std::uint32_t kBeacons = 40000;
    // 40,000 frames of 46 bytes give 1,840,000 bytes, built before the writer starts so it can
    // write without pausing.
    std::string flood;
    for (std::uint32_t n = 1; n <= kBeacons; ++n) {
        flood += KissFramed(NumberedKissBeacon(n));
    }
    // Plain blocking POSIX sockets let the writer thread run with no event loop of its own, while
    // this thread spends its time inside the Qt event loop.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_LE(0, listening);
    // Zero-initialised, so sin_port is 0 and bind() picks a free port; getsockname() then reads
    // that port back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listening, 1));
    ASSERT_EQ(0, ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length));
    // `flood` is captured by reference. No assertion runs between creating and joining the thread,
    // so it is always joined: a joinable std::thread that is destroyed would call std::terminate.
    std::thread writer([listening, &flood] {
        const int connection = ::accept(listening, nullptr, nullptr);
        ::close(listening);
        if (connection < 0) {
            return;
        }
        std::string_view rest = flood;
        while (!rest.empty()) {
            // write() may take only part of the rest; the loop drops what was taken. An error or a
            // zero result ends the writing.
            const ssize_t n = ::write(connection, rest.data(), rest.size());
            if (n <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(connection);
    });
    // sin_port is in network byte order, so ntohs() converts it for setServer.
    client.setServer("127.0.0.1", ntohs(address.sin_port));
    tick(true);

    std::uint64_t lastFrames = 0;
    std::uint64_t mostBetweenTurns = 0;
    QTimer turn;
    // At each firing it keeps the largest growth in the frame count since the previous firing,
    // which is the most frames handled in one turn of the event loop.
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const std::uint64_t frames = client.receiver().counts().frames;
        mostBetweenTurns = std::max(mostBetweenTurns, frames - lastFrames);
        lastFrames = frames;
    });
    // An interval of 0 makes the timer fire each time the event loop has gone through its pending
    // events, which gives one sample per turn.
    turn.start(0);
    // Two minutes instead of kWaitMs, because the flood takes longer than an ordinary wait.
    const bool all = waitFor([&] { return client.receiver().counts().frames == kBeacons; }, 120000);
    turn.stop();
    // Joined before the assertion below, so a failed wait cannot leave the writer running on a
    // destroyed `flood`.
    writer.join();
    ASSERT_TRUE(all) << client.receiver().counts().frames;
    // 40,000 beacons exceed the store, so the record count stops at kStoreSize.
    EXPECT_EQ(static_cast<std::int32_t>(kStoreSize), state.RecordCount);
    // 64 KiB hold 1,424 beacons of 46 bytes; one more for a frame cut at the buffer's end.
    EXPECT_GE(1425u, mostBetweenTurns);
}

TEST_F(LiveClientTest, ServerClosingMidFrameShowsPeerClosingUntilTheBoxIsSwitched) {
    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    const std::string whole = KissFramed(NumberedKissBeacon(1));
    const std::string cut = KissFramed(NumberedKissBeacon(2));
    // Beacon 1 whole plus the first 30 bytes of beacon 2, which the deframer holds as a partial
    // frame when the server leaves.
    send(whole + cut.substr(0, 30));
    peer->disconnectFromHost();

    ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStatePeerClosing; }));
    EXPECT_EQ(1, state.RecordCount);
    // Timer1_Timer is called directly so the caption and lamp reflect the state now, without
    // waiting for the client's own timer.
    client.Timer1_Timer();
    EXPECT_EQ("Peer is closing the connection", view.caption);
    EXPECT_EQ(QColor(255, 255, 0), view.lamp);
    EXPECT_TRUE(view.ticked);
    // With the default link options no new attempt is planned after the peer closes, so the state
    // stays shown until the user acts.
    EXPECT_FALSE(client.isRetryPending());

    tick(false);
    EXPECT_EQ("Closed", view.caption);
    EXPECT_EQ(QColor(192, 192, 192), view.lamp);
    EXPECT_FALSE(client.isTimerRunning());
    // Switching off empties the deframer, so the 30 cut bytes cannot join data of a later
    // connection.
    EXPECT_EQ(0u, client.receiver().deframer().pendingBytes());

    // Ticked again: a new numbering, and the old connection's tail is gone.
    ASSERT_NO_FATAL_FAILURE(connectClient());
    EXPECT_EQ(0, state.RecordCount);
    EXPECT_EQ("", state.FrameLog);
    // One reset per switch-on: the first connectClient and this one.
    EXPECT_EQ(2u, window.callsStartingWith("frameLogReset").size());
    EXPECT_TRUE(client.isTimerRunning());
    // The remainder of beacon 2 cannot complete anything, because its start is gone. Only beacon 3
    // is stored, as record 1 of the new numbering.
    send(cut.substr(30) + KissFramed(NumberedKissBeacon(3)));
    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames == 2; }));
    EXPECT_EQ(1, state.RecordCount);
    EXPECT_EQ(NumberedValues(3), state.RecordStore[1].Values);
}

TEST_F(LiveClientTest, RefusedConnectionShowsErrorOnTheNextTick) {
    // Listening and then closing leaves a port with no listener, so the client's connection
    // attempt is refused.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    client.setServer("127.0.0.1", port);

    tick(true);
    // The caption is written by the client's running timer, not by this test, hence the wait.
    ASSERT_TRUE(waitFor([this] { return view.caption == "Error"; }));
    EXPECT_EQ(QColor(255, 0, 0), view.lamp);
    EXPECT_TRUE(view.ticked);
    EXPECT_EQ(kStateError, client.stateCode());
    // The status line and the tooltip say why, and what to check for a server on this computer.
    const std::string peerName = "127.0.0.1:" + std::to_string(port);
    const std::string reason = "connection refused by " + peerName +
                               ": is the soundmodem or TNC running on this computer, with its "
                               "KISS TCP server on port " +
                               std::to_string(port) + "?";
    EXPECT_EQ(reason, window.statusText());
    // The tooltip carries the same reason on a line of its own, bounded by newlines on both sides.
    EXPECT_NE(std::string::npos, view.toolTip.find("\nlast error: " + reason + "\n"))
        << view.toolTip;

    tick(false);
    EXPECT_EQ("Closed", view.caption);
    EXPECT_EQ(QColor(192, 192, 192), view.lamp);
}

TEST_F(LiveClientTest, TimerShowsTheStateFromStartUpAndStopsWhenSwitchedOff) {
    // The timer runs from construction, before any click.
    EXPECT_TRUE(client.isTimerRunning());
    // A caption unlike any state text, so the wait below passes only once the timer itself has
    // rewritten the caption.
    view.caption = "[127.0.0.1:1]";
    ASSERT_TRUE(waitFor([this] { return view.caption == "Closed"; }));
    EXPECT_EQ(QColor(192, 192, 192), view.lamp);

    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    ASSERT_TRUE(waitFor([this] { return view.caption == "Connected"; }));
    EXPECT_EQ(QColor(0, 255, 0), view.lamp);

    // Switching off shows Closed at once, not at the next timer firing, and stops the timer.
    tick(false);
    EXPECT_EQ("Closed", view.caption);
    EXPECT_FALSE(client.isTimerRunning());
}

TEST_F(LiveClientTest, SwitchingOnStartsANewNumbering) {
    ASSERT_NO_FATAL_FAILURE(listen());
    // Presets that show what switching on resets: the count and the frame log. The stored entry is
    // kept.
    state.RecordCount = 5;
    state.FrameLog = "old line\r\n";
    state.RecordStore[1].RxTime = "kept";

    ASSERT_NO_FATAL_FAILURE(connectClient());
    EXPECT_EQ(0, state.RecordCount);
    EXPECT_EQ("", state.FrameLog);
    EXPECT_EQ(1u, window.callsStartingWith("frameLogReset").size());
    EXPECT_EQ("kept", state.RecordStore[1].RxTime);
}

TEST_F(LiveClientTest, WithoutServerOrPortTheBoxStaysClear) {
    struct Row {
        const char* name;
        std::string host;
        // An optional 64-bit port can express both a missing port and the out-of-range 65536.
        std::optional<std::int64_t> port;
        const char* status;
    };
    const Row rows[] = {
        {"NoHost", "", 8001, "TCP client not started: no TCP_SERVER in conf.ini"},
        {"NoPort", "127.0.0.1", std::nullopt,
         "TCP client not started: no valid TCP_PORT in conf.ini"},
        {"PortZero", "127.0.0.1", 0, "TCP client not started: no valid TCP_PORT in conf.ini"},
        {"PortTooHigh", "127.0.0.1", 65536,
         "TCP client not started: no valid TCP_PORT in conf.ini"},
    };
    state.RecordCount = 3;
    // The same client takes every row. Each time the box is cleared again, the status names the
    // missing setting, and the record count and frame log are left alone, so a failed start does
    // not begin a new numbering.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        client.setServer(row.host, row.port);
        tick(true);
        EXPECT_FALSE(view.ticked);
        EXPECT_EQ(row.status, window.statusText());
        EXPECT_EQ(kStateClosed, client.stateCode());
        EXPECT_EQ(3, state.RecordCount);
        EXPECT_TRUE(window.callsStartingWith("frameLogReset").empty());
    }
}

TEST(SocketStateTest, TableHoldsTheTenStatesWithTheirLamps) {
    struct Row {
        int code;
        const char* text;
        QColor lamp;
    };
    const QColor grey(192, 192, 192), yellow(255, 255, 0), green(0, 255, 0), red(255, 0, 0);
    // Codes 0 to 9 each have a row; the lookups of 10 and -1 below show that codes outside that
    // range give null.
    const Row rows[] = {
        {0, "Closed", grey},
        {1, "Open", yellow},
        {2, "Listening", yellow},
        {3, "Connection pending", yellow},
        {4, "Resolving host", yellow},
        {5, "Host resolved", yellow},
        {6, "Connecting", yellow},
        {7, "Connected", green},
        {8, "Peer is closing the connection", yellow},
        {9, "Error", red},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const SocketStateRow* found = FindSocketState(row.code);
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(row.text, found->text);
        EXPECT_EQ(row.lamp, found->lamp.toQColor());
    }
    EXPECT_EQ(nullptr, FindSocketState(10));
    EXPECT_EQ(nullptr, FindSocketState(-1));
}

TEST(SocketStateTest, QtStatesAndErrorsMapOntoTheCodes) {
    using S = QAbstractSocket;
    struct Row {
        const char* name;
        S::SocketState state;
        bool peerClosed;
        bool failed;
        int code;
        const char* text;
    };
    // The failed flag gives Error only for an unconnected socket; a socket already connecting
    // again after a failure shows Connecting. peerClosed turns an unconnected socket into the
    // peer-closing state.
    const Row rows[] = {
        {"Unconnected", S::UnconnectedState, false, false, kStateClosed, "Closed"},
        {"HostLookup", S::HostLookupState, false, false, kStateResolving, "Resolving host"},
        {"Connecting", S::ConnectingState, false, false, kStateConnecting, "Connecting"},
        {"Connected", S::ConnectedState, false, false, kStateConnected, "Connected"},
        {"Bound", S::BoundState, false, false, kStateOpen, "Open"},
        {"Listening", S::ListeningState, false, false, kStateListening, "Listening"},
        {"Closing", S::ClosingState, false, false, kStatePeerClosing,
         "Peer is closing the connection"},
        {"PeerClosed", S::UnconnectedState, true, false, kStatePeerClosing,
         "Peer is closing the connection"},
        {"Failed", S::UnconnectedState, false, true, kStateError, "Error"},
        {"ReconnectingAfterFailure", S::ConnectingState, false, true, kStateConnecting,
         "Connecting"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int code = SocketStateCode(row.state, row.peerClosed, row.failed);
        EXPECT_EQ(row.code, code);
        const SocketStateRow* found = FindSocketState(code);
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(row.text, found->text);
    }
}

TEST(SocketStateTest, QtErrorsGiveTheirReasons) {
    using S = QAbstractSocket;
    struct Row {
        const char* name;
        S::SocketError error;
        LinkFailure failure;
    };
    // Only refused, host-not-found and timeout have reasons of their own; every other Qt error in
    // these rows maps to Other.
    const Row rows[] = {
        {"Refused", S::ConnectionRefusedError, LinkFailure::Refused},
        {"HostNotFound", S::HostNotFoundError, LinkFailure::HostNotFound},
        {"TimedOut", S::SocketTimeoutError, LinkFailure::TimedOut},
        {"Network", S::NetworkError, LinkFailure::Other},
        {"Unknown", S::UnknownSocketError, LinkFailure::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.failure, LinkFailureOf(row.error));
    }
}

/// socat serving a KISS log over TCP: one connection, then it ends.
class SocatServer {
public:
    // socat is killed if still running, so no process outlives the test or holds its port.
    ~SocatServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    /// Starts socat on a free port of 127.0.0.1, or on `fixedPort` when given, and waits until
    /// it listens; 0 on failure. With `holdOpen` the connection stays open after the file until
    /// socat is stopped.
    quint16 start(const QString& program, const std::filesystem::path& file, quint16 fixedPort = 0,
                  bool holdOpen = false) {
        // A probe QTcpServer finds a free port and releases it on leaving scope, before socat
        // binds it. A start that fails is tried up to five times, with a new port each time unless
        // fixedPort is set.
        for (int attempt = 0; attempt < 5; ++attempt) {
            quint16 port = fixedPort;
            if (port == 0) {
                QTcpServer probe;
                if (!probe.listen(QHostAddress::LocalHost, 0)) {
                    return 0;
                }
                port = probe.serverPort();
            }
            // "-d -d" makes socat print notices on stderr, among them the "listening on" line
            // awaited below. "-u" sends data one way, from the file to the TCP peer. ",ignoreeof"
            // keeps reading at end of file instead of ending. reuseaddr lets a new socat bind a
            // port that an earlier one has just left.
            m_process.start(program, {"-d", "-d", "-u",
                                      "FILE:" + QString::fromStdString(file.string()) +
                                          (holdOpen ? ",ignoreeof" : ""),
                                      QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)});
            QByteArray log;
            // stderr is accumulated, so a line split across reads still matches. socat exiting
            // also ends the wait.
            const bool listening = waitFor([&] {
                log += m_process.readAllStandardError();
                return log.contains("listening on") || m_process.state() == QProcess::NotRunning;
            });
            // A socat that printed the line and then exited does not count as started.
            if (listening && m_process.state() == QProcess::Running) {
                return port;
            }
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
        return 0;
    }

    bool waitForEnd() {
        // Without holdOpen, socat ends by itself once its one connection has sent the whole file.
        return waitFor([this] { return m_process.state() == QProcess::NotRunning; });
    }

    /// Ends socat as a stopped server ends, closing its connection.
    void stop() {
        // terminate() asks socat to end rather than killing it, so it closes its connection as a
        // stopped server would.
        m_process.terminate();
        m_process.waitForFinished(kWaitMs);
    }

private:
    QProcess m_process;
};

TEST_F(LiveClientTest, SocatServingAKissLogDeliversEveryBeacon) {
    const QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty()) {
        PEER_UNAVAILABLE("socat is not installed");
    }
    // A KISS log as the client itself writes it: timestamp frame, beacon, timestamp frame, ...
    constexpr std::uint32_t kBeacons = 400;
    std::string log;
    for (std::uint32_t n = 1; n <= kBeacons; ++n) {
        // Every seventh beacon gets FEND and FESC bytes at offset 26, so the file holds frames
        // that need escaping.
        const std::string beacon =
            n % 7 == 0 ? WithBytes(NumberedKissBeacon(n), 26, "\xC0\xDB") : NumberedKissBeacon(n);
        log += std::string("\xC0\x09") + "2022-01-01 00:00:00.000 UTC" + kFend + KissFramed(beacon);
    }
    // The stream is a temporary inside a block, so it is flushed and closed before socat opens the
    // file.
    const std::filesystem::path source = folder.path() / "source.kss";
    { std::ofstream(source, std::ios::binary) << log; }

    SocatServer socatServer;
    const quint16 port = socatServer.start(socat, source);
    ASSERT_NE(0, port);
    client.setServer("127.0.0.1", port);
    tick(true);

    // Only beacons are logged, so the wait is for 400 logged frames even though the stream holds
    // 800 frames.
    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames == kBeacons; }));
    ASSERT_EQ(static_cast<std::int32_t>(kBeacons), state.RecordCount);
    for (std::uint32_t n = 1; n <= kBeacons; ++n) {
        // Values[7] holds the beacon's number. Matching n at record n shows no beacon was lost,
        // repeated or reordered.
        const std::string& txPackets = state.RecordStore[static_cast<int>(n)].Values[7];
        ASSERT_EQ(std::to_string(n), txPackets) << n;
    }
    // The timestamp frames of the source are not beacons and are dropped.
    EXPECT_EQ(2u * kBeacons, client.receiver().counts().frames);
    EXPECT_TRUE(socatServer.waitForEnd());
    // socat ends after sending the file, and the client reports the peer closing.
    EXPECT_TRUE(waitFor([this] { return client.stateCode() == kStatePeerClosing; }));
}

TEST_F(LiveClientTest, ReconnectAfterServerCloseKeepsRecordsAndForgetsTheCutFrame) {
    // A first link option of 1 makes the client plan a new attempt after the server goes away,
    // instead of stopping in the peer-closing state.
    client.setLinkOptions({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    const std::string first = KissFramed(NumberedKissBeacon(1));
    const std::string cut = KissFramed(NumberedKissBeacon(2));
    // The connection ends with 30 bytes of beacon 2 still buffered in the deframer.
    send(first + cut.substr(0, 30));
    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames == 1; }));
    peer->disconnectFromHost();

    ASSERT_TRUE(waitFor([this] { return client.isRetryPending(); }));
    client.Timer1_Timer();
    EXPECT_EQ("Peer is closing the connection", view.caption);
    EXPECT_EQ(QColor(255, 255, 0), view.lamp);

    // No click: the client connects again by itself.
    ASSERT_TRUE(waitFor([this] { return server.hasPendingConnections(); }));
    peer = server.nextPendingConnection();
    ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStateConnected; }));
    client.Timer1_Timer();
    EXPECT_EQ("Connected", view.caption);
    EXPECT_EQ(QColor(0, 255, 0), view.lamp);
    EXPECT_TRUE(view.ticked);

    // The rest of the cut frame is dropped, never glued to its start.
    const std::string third = KissFramed(NumberedKissBeacon(3));
    send(cut.substr(30) + third);
    // At least two, so any unexpected extra frame still ends the wait, and the exact record checks
    // below catch it.
    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames >= 2; }));
    ASSERT_EQ(2, state.RecordCount);
    EXPECT_EQ(NumberedValues(1), state.RecordStore[1].Values);
    EXPECT_EQ(NumberedValues(3), state.RecordStore[2].Values);
    // Records, frame log and daily log carry on: three frame-log lines per beacon.
    EXPECT_EQ(1u, window.callsStartingWith("frameLogReset").size());
    EXPECT_EQ(6, std::count(state.FrameLog.begin(), state.FrameLog.end(), '\n'));
    EXPECT_EQ(loggedFrames({first, third}), dailyLog());
    EXPECT_THAT(client.linkStatus().toolTip(0, client.receiver().counts()),
                testing::HasSubstr("\nreconnects: 1\n"));
}

TEST_F(LiveClientTest, ChangedServerWhileConnectedIsReachedAsByAReconnect) {
    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    send(KissFramed(NumberedKissBeacon(1)));
    ASSERT_TRUE(waitFor([this] { return state.RecordCount == 1; }));

    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    // Changing the server while connected closes the old link and opens a new one. It counts as a
    // reconnect and keeps the numbering, as the checks below show.
    client.changeServer("127.0.0.1", other.serverPort());
    ASSERT_TRUE(waitFor([&] { return other.hasPendingConnections(); }));
    QTcpSocket* otherPeer = other.nextPendingConnection();
    ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStateConnected; }));
    // The old server sees the connection end.
    ASSERT_TRUE(waitFor([this] { return peer->state() == QAbstractSocket::UnconnectedState; }));

    otherPeer->write(bytes(KissFramed(NumberedKissBeacon(2))));
    ASSERT_TRUE(waitFor([this] { return state.RecordCount == 2; }));
    EXPECT_EQ(NumberedValues(1), state.RecordStore[1].Values);
    EXPECT_EQ(NumberedValues(2), state.RecordStore[2].Values);
    EXPECT_TRUE(view.ticked);
    EXPECT_EQ(1u, window.callsStartingWith("frameLogReset").size());
    client.Timer1_Timer();
    EXPECT_TRUE(view.toolTip.starts_with("127.0.0.1:" + std::to_string(other.serverPort()) +
                                         ": connected since"))
        << view.toolTip;
    EXPECT_NE(std::string::npos, view.toolTip.find("\nreconnects: 1\n")) << view.toolTip;

    // The same server again changes nothing; none at all switches the client off.
    client.changeServer("127.0.0.1", other.serverPort());
    EXPECT_EQ(kStateConnected, client.stateCode());
    // An empty host switches the client off, clears the box and explains why on the status line.
    client.changeServer("", other.serverPort());
    EXPECT_FALSE(view.ticked);
    EXPECT_EQ(kStateClosed, client.stateCode());
    EXPECT_EQ("TCP client stopped: no TCP_SERVER in conf.ini", window.statusText());
}

TEST_F(LiveClientTest, RefusedServerIsRetriedUntilTheBoxIsCleared) {
    client.setLinkOptions({1, std::nullopt});
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    client.setServer("127.0.0.1", port);

    tick(true);
    ASSERT_TRUE(waitFor([this] { return client.isRetryPending(); }));
    client.Timer1_Timer();
    EXPECT_EQ("Error", view.caption);
    EXPECT_EQ(QColor(255, 0, 0), view.lamp);

    // The server comes up: one of the next attempts reaches it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitFor([this] { return server.hasPendingConnections(); }));
    peer = server.nextPendingConnection();
    ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStateConnected; }));
    send(KissFramed(NumberedKissBeacon(1)));
    ASSERT_TRUE(waitFor([this] { return state.RecordCount == 1; }));

    // Down again; clearing the box calls off the planned attempt at once.
    server.close();
    peer->disconnectFromHost();
    ASSERT_TRUE(waitFor([this] { return client.isRetryPending(); }));
    tick(false);
    EXPECT_FALSE(client.isRetryPending());
    EXPECT_EQ("Closed", view.caption);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    QTest::qWait(2500);  // more than twice the wait: no attempt may come
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_EQ(kStateClosed, client.stateCode());
    EXPECT_EQ(1, state.RecordCount);
}

TEST_F(LiveClientTest, ToolTipAndQuietNoticesFollowTheClock) {
    // A second link option of 60 makes the client report on the status line when no frame has come
    // for that many seconds.
    client.setLinkOptions({std::nullopt, 60});
    ASSERT_NO_FATAL_FAILURE(listen());
    const std::string peerName = "127.0.0.1:" + std::to_string(server.serverPort());
    ASSERT_NO_FATAL_FAILURE(connectClient());
    client.Timer1_Timer();
    EXPECT_EQ(peerName +
                  ": connected since 2022-02-09 12:34:56 UTC\n"
                  "this connection: 0 frames, 0 beacons\n"
                  "since switched on: 0 frames, 0 beacons\n"
                  "reconnects: 0\n"
                  "daily log: 0 bytes written\n"
                  "no frame yet",
              view.toolTip);

    // 12:34:56 to 12:35:57 is 61 s without a frame, more than the 60 configured, and shown rounded
    // as "1 min".
    clock.set({{2022, 2, 9, 12, 35, 57}, 789, 0});
    client.Timer1_Timer();
    EXPECT_EQ("no frame from " + peerName + " for 1 min", window.statusText());

    // The first frame after the notice makes the status line report that frames are arriving
    // again.
    send(KissFramed(NumberedKissBeacon(1)));
    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames == 1; }));
    EXPECT_EQ("frames from " + peerName + " again", window.statusText());

    // The last frame came at 12:35:57, so 12:36:09 gives "12 s ago". The daily log's 76 bytes are
    // the 30-byte timestamp frame plus beacon 1's 46-byte wire frame.
    clock.set({{2022, 2, 9, 12, 36, 9}, 789, 0});
    client.Timer1_Timer();
    EXPECT_EQ(peerName +
                  ": connected since 2022-02-09 12:34:56 UTC\n"
                  "this connection: 1 frame, 1 beacon\n"
                  "since switched on: 1 frame, 1 beacon\n"
                  "reconnects: 0\n"
                  "daily log: 76 bytes written\n"
                  "last frame 12 s ago (2022-02-09 12:35:57 UTC)",
              view.toolTip);
}

/// `count` numbered beacons from `first` on, every seventh with a FEND and an escape byte in it;
/// each one framed as it goes over the wire.
std::vector<std::string> beaconBurst(std::uint32_t first, std::uint32_t count) {
    // Numbers run from first to first + count - 1; multiples of 7 carry the bytes that need
    // escaping.
    std::vector<std::string> wires;
    for (std::uint32_t n = first; n < first + count; ++n) {
        wires.push_back(KissFramed(n % 7 == 0 ? WithBytes(NumberedKissBeacon(n), 26, "\xC0\xDB")
                                              : NumberedKissBeacon(n)));
    }
    return wires;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) {
        all += part;
    }
    return all;
}

/// Both bursts arrived once each and in order: records, counts and the daily log, which reads
/// back to the same beacons.
void expectEveryBeaconOnce(const TelemetryState& state, const LiveClient& client,
                           const std::vector<std::string>& wires, const std::string& dailyLog) {
    // Record n must hold beacon n, so any loss, repeat or reordering across the reconnect fails
    // here.
    ASSERT_EQ(static_cast<std::int32_t>(wires.size()), state.RecordCount);
    for (int n = 1; n <= state.RecordCount; ++n) {
        ASSERT_EQ(std::to_string(n), state.RecordStore[n].Values[7]) << n;
    }
    EXPECT_EQ(wires.size(), client.receiver().counts().frames);
    // Frames equal to decoded beacons means nothing but the beacons arrived, with no extra or
    // partial frame counted.
    EXPECT_EQ(wires.size(), client.receiver().counts().decodedBeacons);
    EXPECT_THAT(client.linkStatus().toolTip(0, client.receiver().counts()),
                testing::HasSubstr("\nreconnects: 1\n"));
    // The daily log must hold exactly these wire frames, each behind its timestamp frame, and no
    // piece of a frame cut by the reconnect.
    EXPECT_EQ(loggedFrames(wires), dailyLog);

    TelemetryState imported;
    FakeSourceWindow importWindow(imported);
    const RegionalFormats regional = RegionalFormats::Posix();
    const FixedClock clock({{2022, 2, 9, 12, 34, 56}, 789, 0});
    ImportKissBytes({imported, importWindow, regional}, dailyLog);
    ASSERT_EQ(state.RecordCount, imported.RecordCount);
    for (int n = 1; n <= state.RecordCount; ++n) {
        ASSERT_EQ(state.RecordStore[n].Values, imported.RecordStore[n].Values) << n;
    }
}

TEST_F(LiveClientTest, SocatStoppedAndStartedBetweenBurstsDeliversBothBurstsOnce) {
    const QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty()) {
        PEER_UNAVAILABLE("socat is not installed");
    }
    constexpr std::uint32_t kPerBurst = 300;
    // The bursts are numbered 1 to 300 and 301 to 600. The files hold only wire frames, with no
    // timestamp frames.
    const std::vector<std::string> burst1 = beaconBurst(1, kPerBurst);
    const std::vector<std::string> burst2 = beaconBurst(kPerBurst + 1, kPerBurst);
    const std::filesystem::path file1 = folder.path() / "burst1.kss";
    const std::filesystem::path file2 = folder.path() / "burst2.kss";
    { std::ofstream(file1, std::ios::binary) << joined(burst1); }
    { std::ofstream(file2, std::ios::binary) << joined(burst2); }

    client.setLinkOptions({1, std::nullopt});
    SocatServer first;
    // holdOpen keeps the link up after burst 1 is sent, so the link ends only when stop() is
    // called.
    const quint16 port = first.start(socat, file1, 0, true);
    if (port == 0) {
        PEER_UNAVAILABLE("socat could not listen on 127.0.0.1");
    }
    client.setServer("127.0.0.1", port);
    tick(true);
    ASSERT_TRUE(waitFor([this] { return client.receiver().counts().loggedFrames == kPerBurst; }));

    // The server stops; the client tries again every second until it is back.
    first.stop();
    ASSERT_TRUE(waitFor([this] { return client.isRetryPending(); }));
    SocatServer second;
    // The second socat binds the same port, which reuseaddr allows, so the client's planned
    // attempt reaches it unchanged.
    ASSERT_EQ(port, second.start(socat, file2, port, true));
    // 2 × 300 = 600 logged frames: both bursts, once each.
    ASSERT_TRUE(
        waitFor([this] { return client.receiver().counts().loggedFrames == 2 * kPerBurst; }));
    EXPECT_TRUE(view.ticked);

    std::vector<std::string> all = burst1;
    all.insert(all.end(), burst2.begin(), burst2.end());
    expectEveryBeaconOnce(state, client, all, dailyLog());
}

/// direwolf as a KISS TNC without a sound card: it reads "audio" from a pipe that it holds
/// open (it ends at the end of its input), sends to no audio device, offers KISS over TCP on a
/// given port and copies the frames of one KISS client to the others (KISSCOPY).
class DirewolfTnc {
public:
    // Stopping in the destructor leaves no direwolf running after a failed assertion.
    ~DirewolfTnc() { stop(); }

    /// Starts direwolf with a configuration written into `folder`; the empty text once it
    /// listens on `port`, else why it did not.
    std::string start(const QString& program, const std::filesystem::path& folder, quint16 port) {
        const std::filesystem::path config = folder / "direwolf.conf";
        {
            std::ofstream out(config);
            out << "ADEVICE stdin null\nAGWPORT 0\nKISSPORT " << port << "\nKISSCOPY\n";
        }
        m_output.clear();
        // Merged channels put all output in one buffer, which is searched for the ready line, for
        // bind failures and for attached clients.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(QString::fromStdString(folder.string()));
        m_process.start(program, {"-c", QString::fromStdString(config.string()), "-t", "0"});
        const QByteArray ready =
            "Ready to accept KISS TCP client application 0 on port " + QByteArray::number(port);
        // The wait ends on the ready line, on a bind failure or on exit. Its result is not used,
        // because the state is checked right after.
        waitFor([&] {
            m_output += m_process.readAll();
            return m_output.contains(ready) || m_output.contains("Bind failed") ||
                   m_process.state() == QProcess::NotRunning;
        });
        if (m_output.contains(ready) && m_process.state() == QProcess::Running) {
            return {};
        }
        // The output is copied before stop(), so the reason survives. An empty output becomes "no
        // output", since the empty string is reserved for success.
        std::string reason = m_output.toStdString();
        stop();
        return reason.empty() ? "no output" : reason;
    }

    /// KISS clients that direwolf has taken on since it started.
    int attachedClients() {
        // The count covers all output since the last start(), which clears m_output, so after a
        // restart the count begins again at zero.
        m_output += m_process.readAll();
        return static_cast<int>(m_output.count("Attached to KISS TCP client application"));
    }

    void stop() {
        // A polite terminate first; a process still running after kWaitMs is killed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kWaitMs)) {
                m_process.kill();
                m_process.waitForFinished(kWaitMs);
            }
        }
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

quint16 freeLoopbackPort() {
    QTcpServer probe;
    // The probe is closed when it leaves scope, so the port is free for direwolf to bind. The
    // result is 0 if no port could be had.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

TEST_F(LiveClientTest, DirewolfRestartedBetweenBurstsDeliversEveryBeaconSentWhileConnected) {
    const QString direwolf = QStandardPaths::findExecutable("direwolf");
    if (direwolf.isEmpty()) {
        PEER_UNAVAILABLE("direwolf is not installed (scripts/setup installs it)");
    }
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(0, port);
    DirewolfTnc tnc;
    const std::string failure = tnc.start(direwolf, folder.path(), port);
    if (!failure.empty()) {
        PEER_UNAVAILABLE("direwolf could not start: " + failure);
    }

    client.setLinkOptions({1, std::nullopt});
    client.setServer("127.0.0.1", port);
    tick(true);
    // The client must be connected before the pusher attaches, so direwolf has both clients when
    // the burst is sent.
    ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStateConnected; }));

    // A second KISS client pushes frames through the TNC once both are taken on.
    constexpr std::uint32_t kPerBurst = 60;
    // On any failure the lambda records it and returns an empty vector, which the size assertion
    // after each call then stops at.
    auto pushBurst = [&](std::uint32_t firstNumber) {
        QTcpSocket pusher;
        pusher.connectToHost(QHostAddress::LocalHost, port);
        if (!pusher.waitForConnected(kWaitMs)) {
            ADD_FAILURE() << "cannot reach direwolf";
            return std::vector<std::string>{};
        }
        // Two attached clients are this client and the pusher; the burst is written only once
        // direwolf has taken on both.
        if (!waitFor([&] { return tnc.attachedClients() == 2; })) {
            ADD_FAILURE() << "direwolf did not take on both KISS clients";
            return std::vector<std::string>{};
        }
        const std::vector<std::string> burst = beaconBurst(firstNumber, kPerBurst);
        pusher.write(bytes(joined(burst)));
        pusher.waitForBytesWritten(kWaitMs);
        // Logged frames add up across bursts: 1 - 1 + 60 = 60 for the first, 61 - 1 + 60 = 120 for
        // the second.
        const std::uint64_t expected = firstNumber - 1 + kPerBurst;
        if (!waitFor([&] { return client.receiver().counts().loggedFrames == expected; })) {
            ADD_FAILURE() << "only " << client.receiver().counts().loggedFrames << " of "
                          << expected << " beacons arrived";
        }
        pusher.disconnectFromHost();
        return burst;
    };
    const std::vector<std::string> burst1 = pushBurst(1);
    ASSERT_EQ(kPerBurst, burst1.size());

    // The TNC restarts; the client rides through it without a click.
    tnc.stop();
    // The client must notice the TNC's loss before the restart, so the connection awaited next is
    // a new one.
    ASSERT_TRUE(waitFor([this] { return client.stateCode() != kStateConnected; }));
    const std::string restartFailure = tnc.start(direwolf, folder.path(), port);
    ASSERT_EQ("", restartFailure);
    ASSERT_TRUE(waitFor([this] { return client.stateCode() == kStateConnected; }));
    const std::vector<std::string> burst2 = pushBurst(kPerBurst + 1);
    ASSERT_EQ(kPerBurst, burst2.size());
    EXPECT_TRUE(view.ticked);
    // Riding through the restart did not reset the numbering: the only reset is the one from
    // switching on.
    EXPECT_EQ(1u, window.callsStartingWith("frameLogReset").size());

    std::vector<std::string> all = burst1;
    all.insert(all.end(), burst2.begin(), burst2.end());
    expectEveryBeaconOnce(state, client, all, dailyLog());
}

}  // namespace
}  // namespace zephyra
