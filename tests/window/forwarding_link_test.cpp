// The live link forwards: the real window on a conf.ini that switches forwarding on, a loopback
// KISS server sending beacons and a loopback HTTP server taking the SiDS requests.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <string>
#include <vector>

#include "forwarding/sids.h"
#include "support/live_test_support.h"
#include "support/loopback_http_server.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/test_files.h"
#include "support/window_test_support.h"

namespace zephyra::test {
namespace {

// Hands back whatever `result` was set, whatever the request, so a test can pick a file for the
// open menu without a real dialog.
class ScriptedDialog final : public FileDialog {
public:
    FileDialogResult showOpen(const FileDialogRequest&) override { return result; }
    FileDialogResult result;
};

// Each test gets its own temporary folder for conf.ini and the logs, and a loopback KISS server
// the window dials; `peer` is the window's connection as accepted by that server, and `send`
// writes through it.
class ForwardingLinkTest : public WindowTest {
protected:
    /// Starts the window forwarding to `url`, its link to the KISS server, and connects.
    void start(const std::string& url) { startWith(sidsLines(url)); }

    /// Starts the window with the forwarding keys `lines`, its link to the KISS server, and
    /// connects.
    void startWith(const std::string& lines) {
        // Loading must succeed with forwarding active before connecting, or the beacons sent next
        // would not be forwarded.
        loadWith(lines);
        ASSERT_TRUE(form->station()->forwarding().active());
        // Clicking Check5 makes the window dial the KISS server; the wait allows it up to 10 s.
        form->Check5()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return kiss.hasPendingConnections(); }, 10000));
        peer = kiss.nextPendingConnection();
    }

    /// Starts the window on a conf.ini that forwards to `url`.
    void load(const std::string& url) { loadWith(sidsLines(url)); }

    /// Starts the window on a conf.ini with the station N0CALL and the forwarding keys `lines`.
    void loadWith(const std::string& lines) {
        // Port 0 lets the system pick a free port; the `isListening() ||` lets a second load in
        // the same test keep the same server and port.
        ASSERT_TRUE(kiss.isListening() || kiss.listen(QHostAddress::LocalHost, 0));
        // The station's latitude and longitude here must match `station()`, since the expected
        // request bodies are built from that.
        folder.write("conf.ini",
                     "TCP_SERVER=127.0.0.1\nTCP_PORT=" + std::to_string(kiss.serverPort()) +
                         "\nLOG_PATH=" + folder.file("logs") +
                         "\nSTATION_CALLSIGN=N0CALL\nSTATION_LATITUDE=-33.8688\n"
                         "STATION_LONGITUDE=-151.2093\n" +
                         lines);
        // Form_Load reads the conf.ini just written in the temporary folder.
        form->Form_Load(PortablePaths(folder.string()));
    }

    static std::string sidsLines(const std::string& url) {
        // NORAD id 99999 matches `station()`; SIDS=YES switches forwarding on.
        return "SIDS_NORAD_ID=99999\nSIDS_URL=" + url + "\nSIDS=YES\n";
    }

    /// Sends `frame` KISS-framed at `second` past 11:00 UTC and waits for the window to take
    /// it (a frame of another satellite: for the daily log to grow).
    void send(const std::string& frame, int second, bool beacon = true) {
        // The window's reading is 12:00 local at `second`, with 250 after the second; the expected
        // bodies read it as 11:00 UTC, so second 3 becomes 2022-01-26T11:00:03.250Z, 1643194803250
        // ms.
        clock.set(LocalReading{DateTime{2022, 1, 26, 12, 0, second}, 250, 60});
        // Both counts are taken before writing, so the wait below can tell that this frame was
        // taken.
        const int records = state.RecordCount;
        const auto logged = form->station()->liveClient().receiver().counts().loggedFrames;
        const std::string bytes = KissFramed(frame);
        peer->write(bytes.data(), static_cast<qint64>(bytes.size()));
        // A beacon adds one record; a frame that is no beacon adds none and only raises the
        // logged-frame count, so `beacon` picks which to wait for.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return beacon ? state.RecordCount == records + 1
                              : form->station()->liveClient().receiver().counts().loggedFrames >
                                    logged;
            },
            10000));
    }

    // Must agree with the callsign, position and NORAD id that `loadWith` and `sidsLines` write
    // into conf.ini.
    static SidsStation station() { return {"N0CALL", -33.8688, -151.2093, 99999}; }

    TempFolder folder;
    QTcpServer kiss;
    // Owned by `kiss`, as sockets from nextPendingConnection are children of their QTcpServer;
    // null until `startWith` connects.
    QTcpSocket* peer = nullptr;
};

TEST_F(ForwardingLinkTest, EveryLiveBeaconArrivesOnceInOrderWithItsFields) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    start(server.url());

    const std::string first = NumberedKissBeacon(1);
    // One byte after the name offset becomes "X", so the frame is not this satellite's beacon and
    // must not be forwarded.
    const std::string stranger = WithBytes(NumberedKissBeacon(2), kNameOffset + 1, "X");
    // C0 and DB are the KISS frame-end and escape bytes, so KissFramed must escape them and the
    // forwarded frame must carry them as plain hex.
    const std::string third = WithBytes(NumberedKissBeacon(3), 40, "\xC0\xC0\xDB\xDB");
    send(first, 1);
    send(stranger, 2, false);
    send(third, 3);
    // Waits for at least two requests; the exact check next shows the stranger added none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= 2; }, 20000));

    ASSERT_EQ(2u, server.requests().size());
    for (const SeenRequest& request : server.requests()) {
        EXPECT_EQ("POST", request.method);
        EXPECT_EQ("/api/telemetry/", request.target);
    }
    const std::vector<std::string> bodies = server.bodies();
    // The request carries each beacon without its first byte, stamped with the second it was sent
    // at.
    EXPECT_EQ(SidsRequestBody(station(), first.substr(1), 1643194801250), bodies[0]);
    EXPECT_EQ(SidsRequestBody(station(), third.substr(1), 1643194803250), bodies[1]);
    // The fields as the server reads them, written out.
    EXPECT_NE(std::string::npos, bodies[1].find("noradID=99999&source=N0CALL&timestamp="
                                                "2022-01-26T11%3A00%3A03.250Z&frame="))
        << bodies[1];
    EXPECT_NE(std::string::npos, bodies[1].find("C0C0DBDB")) << bodies[1];
    EXPECT_NE(std::string::npos,
              bodies[1].find("&locator=longLat&latitude=33.86880S&longitude=151.20930W&version="))
        << bodies[1];

    // The tooltip of the link shows how the server is doing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->station()->forwarding().isIdle(); }, 10000));
    const std::string tip = form->Label2()->toolTip().toStdString();
    EXPECT_NE(std::string::npos, tip.find("SiDS " + server.url() +
                                          ": 2 forwarded, 0 waiting, "
                                          "0 rejected, 0 dropped; last "
                                          "answer 201"))
        << tip;

    // A file opened from disk is never forwarded, beacons or not.
    folder.write("old.kss", KissFramed(NumberedKissBeacon(7)) + KissFramed(NumberedKissBeacon(8)));
    ScriptedDialog dialog;
    dialog.result = {FileDialogResult::Outcome::Chosen, folder.file("old.kss")};
    form->setFileDialog(&dialog);
    form->MnuOpenKISSFile()->trigger();
    // The menu item is disabled while the file is read, so its return marks the end of the
    // reading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MnuOpenKISSFile()->isEnabled(); }, 10000));
    // The last record holds beacon 8's values, so the file was read through.
    ASSERT_EQ(NumberedValues(8), state.RecordStore[state.RecordCount].Values);
    // Gives any stray request time to arrive before checking that the count is still 2.
    QTest::qWait(200);
    EXPECT_EQ(2u, server.requestCount());
    EXPECT_TRUE(form->station()->forwarding().isIdle());
    // The dialog is a local, so the window must not keep pointing at it after the test.
    form->setFileDialog(nullptr);
}

TEST_F(ForwardingLinkTest, NothingIsLostWhileTheServerIsDown) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    // The port and URL are kept, then the server is stopped, so the window forwards to a closed
    // port until the server listens there again.
    const quint16 port = server.port();
    const std::string url = server.url();
    server.stop();
    start(url);

    for (int n = 1; n <= 5; ++n) {
        send(NumberedKissBeacon(static_cast<std::uint32_t>(n)), n);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // All five beacons are queued while the server is down.
            return form->Label2()->toolTip().toStdString().find("5 waiting") != std::string::npos;
        },
        10000));

    // Listening on the same port again lets the waiting beacons drain; the 30 s wait allows for
    // retries.
    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= 5; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->station()->forwarding().isIdle(); }, 10000));
    std::vector<std::string> expected;
    for (int n = 1; n <= 5; ++n) {
        expected.push_back(
            SidsRequestBody(station(), NumberedKissBeacon(static_cast<std::uint32_t>(n)).substr(1),
                            1643194800250 + 1000 * n));
    }
    // Equality with the whole list shows that each beacon arrived once and in the order sent.
    EXPECT_EQ(expected, server.bodies());
}

TEST_F(ForwardingLinkTest, AnOutboxHeldByAnotherProcessIsNotUsedAndTheStatusLineSaysSo) {
    // Opening the outbox at the path the window uses holds it, so the window cannot take it.
    Outbox::OpenResult other = Outbox::open(folder.file("logs") + "/outbox");
    ASSERT_EQ(OutboxOpenStatus::Opened, other.status);
    load("http://127.0.0.1:9/api/telemetry/");
    EXPECT_FALSE(form->station()->forwarding().active());
    EXPECT_EQ("SatNOGS forwarding: off in this instance: the outbox " + folder.file("logs") +
                  "/outbox is held by another process",
              form->Text4()->text().toStdString());
}

TEST_F(ForwardingLinkTest, EveryLiveBeaconIsPublishedToTheMqttBroker) {
    MosquittoBroker broker;
    // Without a broker this test cannot run, and reports the broker's reason.
    if (!broker.start()) {
        PEER_UNAVAILABLE(broker.reason());
    }
    // Subscribing before the window starts means no message published afterwards is missed.
    MqttSubscriber subscriber(broker.port(), "zephyra5/N0CALL/#");
    ASSERT_TRUE(QTest::qWaitFor([&] { return subscriber.subscribed(); }, 10000));
    // Only MQTT keys are given, so `startWith` asserts that MQTT alone makes forwarding active.
    startWith("MQTT_HOST=127.0.0.1\nMQTT_PORT=" + std::to_string(broker.port()) + "\n");

    send(NumberedKissBeacon(1), 1);
    send(WithBytes(NumberedKissBeacon(2), kNameOffset + 1, "X"), 2, false);
    send(NumberedKissBeacon(3), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits until both beacons and a latest message have arrived and nothing is left to
            // send.
            return form->station()->forwarding().isIdle() &&
                   subscriber.count("zephyra5/N0CALL/beacon") >= 2 &&
                   subscriber.count("zephyra5/N0CALL/latest") >= 1;
        },
        20000));

    std::vector<std::string> received;
    // Each payload is reduced to its time, station and packet count, so beacons 1 and 3 give 1 and
    // 3 and the stranger gives nothing.
    for (const std::string& payload : subscriber.payloads("zephyra5/N0CALL/beacon")) {
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
        received.push_back(json.value("rx_time").toString().toStdString() + " " +
                           json.value("station").toString().toStdString() + " " +
                           std::to_string(json.value("tx_packets").toInteger()));
    }
    EXPECT_EQ((std::vector<std::string>{"2022-01-26T11:00:01.250Z N0CALL 1",
                                        "2022-01-26T11:00:03.250Z N0CALL 3"}),
              received);
    const std::string tip = form->Label2()->toolTip().toStdString();
    EXPECT_NE(std::string::npos, tip.find("MQTT 127.0.0.1:" + std::to_string(broker.port()) +
                                          " zephyra5/N0CALL: 2 sent, 0 waiting, 0 rejected, "
                                          "0 dropped; last answer PUBACK at "))
        << tip;
}

}  // namespace
}  // namespace zephyra::test
