// The MQTT sender against a real Mosquitto broker that the tests start on 127.0.0.1: every
// beacon of a burst once and in order, the retained newest, a broker stopped and started, a
// refused login, a sender killed halfway, TLS, and no text that holds the password.
#include "forwarding/qt/mqtt_sender.h"
#include "forwarding/queued_beacon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/channel_table.h"
#include "core/text.h"
#include "support/beacon_builder.h"
#include "support/flapping_mqtt_broker.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/named_rows.h"
#include "support/outbox_sender_fixture.h"
#include "support/test_certificates.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using std::chrono::milliseconds;
using test::FirstArrivals;
using test::MosquittoBroker;
using test::MosquittoLogin;
using test::MosquittoOptions;
using test::MqttSubscriber;
using test::TempFolder;

// Default upper bound for waitFor, 20000 ms. A condition still false after that makes the
// enclosing ASSERT_TRUE fail instead of leaving the test hanging.
constexpr int kWaitMs = 20000;
constexpr std::int64_t kFirstReception = 1797157293560;  // 2026-12-13 10:21:33.560 UTC
// Base topic given to every sender. The sender publishes under its /beacon and /latest subtopics,
// as the next two constants spell out, and subscribers use kTopic + "/#" to see both.
const std::string kTopic = "zephyra5/DL1ABC";
const std::string kBeaconTopic = kTopic + "/beacon";
const std::string kLatestTopic = kTopic + "/latest";

// QTest::qWaitFor keeps the Qt event loop turning until the condition holds or ms pass, and
// returns whether it held. A plain sleep would not do, because the sender's and subscribers'
// queued work only runs while events are processed.
bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
}

/// The outbox entry of beacon `n`: the typical beacon with `n` transmitted packets, received n
/// seconds after the first.
std::string beaconEntry(int n) {
    // Every entry starts from the typical fields, so entries differ only in this one count and the
    // reception time. numbersOf later reads the count back from tx_packets to tell the beacons
    // apart.
    test::BeaconFields fields = test::TypicalFields();
    fields.raw[7] = n;
    // Reception time is kFirstReception plus n seconds; for n = 3 it is kFirstReception + 3000 ms.
    // substr(1) drops the first byte of the KISS encoding before it is queued.
    return QueuedBeaconEntry(
        {kFirstReception + 1000LL * n, std::nullopt, test::KissBeacon(fields).substr(1)});
}

// A payload that is not a JSON object gives an empty object, so the value() lookups fall back to
// their defaults.
QJsonObject jsonOf(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

/// The transmitted-packet counts of the beacons in `payloads`: the numbers given to
/// beaconEntry().
std::vector<int> numbersOf(const std::vector<std::string>& payloads) {
    std::vector<int> numbers;
    for (const std::string& payload : payloads) {
        // -1 stands for a payload with no integer tx_packets. A stray message then shows up as -1
        // in a comparison with range() instead of being skipped.
        numbers.push_back(jsonOf(payload).value("tx_packets").toInt(-1));
    }
    return numbers;
}

// Inclusive at both ends: range(1, 3) is {1, 2, 3}. When from is greater than to, the result is
// empty.
std::vector<int> range(int from, int to) {
    std::vector<int> numbers;
    for (int n = from; n <= to; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

/// Short waits, so that the tests do not sit out the real back-off.
MqttOptions quickOptions() {
    MqttOptions options;
    // The first wait of 20 ms is the "trying again in 20 ms" that the broker-restart and
    // refused-login statuses expect.
    options.retry.first = milliseconds(20);
    options.retry.ceiling = milliseconds(80);
    return options;
}

MqttConnection connectionTo(int port) {
    MqttConnection connection;
    connection.host = "127.0.0.1";
    connection.port = port;
    // The 5000 ms connect timeout stays well below kWaitMs, so a connect attempt that hangs ends
    // within a test's wait.
    connection.connectTimeout = milliseconds(5000);
    return connection;
}

class MqttSenderTest : public test::OutboxSenderFixture {
protected:
    // Builds a sender on the fixture's outbox and clock for kTopic and station DL1ABC. It passes
    // the sender to startKeepingStatuses before returning; the tests compare against the fixture's
    // statuses vector.
    std::unique_ptr<MqttSender> sender(MqttConnection connection,
                                       MqttOptions options = quickOptions()) {
        auto made = std::make_unique<MqttSender>(*m_outbox, std::move(connection), kTopic, "DL1ABC",
                                                 m_clock, options);
        startKeepingStatuses(*made);
        return made;
    }

    /// Queues beacons `from`..`to` and wakes the sender.
    void queue(MqttSender& target, int from, int to) {
        // An ASSERT inside this void helper returns only from queue, not from the calling test. A
        // failed append is still recorded as a fatal failure, but the caller goes on.
        for (int n = from; n <= to; ++n) {
            ASSERT_TRUE(m_outbox->append(beaconEntry(n)).appended);
        }
        // wake comes after every append, so the whole burst is in the outbox before the sender is
        // told to look.
        target.wake();
    }
};

// When the broker cannot start, the test is handed to PEER_UNAVAILABLE with the broker's reason.
// The do/while(false) wrapper lets the macro stand as a single statement ending in a semicolon.
#define START_OR_SKIP(broker)                    \
    do {                                         \
        if (!(broker).start()) {                 \
            PEER_UNAVAILABLE((broker).reason()); \
        }                                        \
    } while (false)

TEST_F(MqttSenderTest, ASubscriberGetsEveryBeaconOfABurstOnceInOrderAndTheNewestRetained) {
    MosquittoBroker broker;
    START_OR_SKIP(broker);
    // Waiting for subscribed() before anything is published makes sure the subscriber's copies
    // start with the first beacon.
    MqttSubscriber subscriber(broker.port(), kTopic + "/#");
    ASSERT_TRUE(waitFor([&] { return subscriber.subscribed(); }));

    auto mqtt = sender(connectionTo(broker.port()));
    ASSERT_TRUE(waitFor([&] { return mqtt->connected(); }));
    queue(*mqtt, 1, 200);
    // Both conditions are awaited, because the sender being idle says nothing about whether the
    // subscriber has received all 200 copies.
    ASSERT_TRUE(waitFor([&] { return mqtt->isIdle() && subscriber.count(kBeaconTopic) >= 200; }));

    // Exact equality with 1..200 checks each beacon arrived once and in order. A duplicate, a gap
    // or a swap would each change the vector.
    EXPECT_EQ(range(1, 200), numbersOf(subscriber.payloads(kBeaconTopic)));
    // /latest receives a publication for each beacon, so the wait polls until the last one
    // received is beacon 200.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> latest = subscriber.payloads(kLatestTopic);
        return !latest.empty() && numbersOf({latest.back()}) == std::vector<int>{200};
    }));
    const ForwardTargetCounts counts = mqtt->counts();
    EXPECT_EQ(200U, counts.forwarded);
    EXPECT_EQ(0U, counts.waiting);
    // An exact match, so any change to the wording, separators or counts of the tooltip fails
    // here.
    EXPECT_EQ("MQTT 127.0.0.1:" + DecimalText(broker.port()) +
                  " zephyra5/DL1ABC: 200 sent, 0 waiting, 0 rejected, 0 dropped; last answer "
                  "PUBACK at 2026-12-13 10:21:33 UTC",
              mqtt->toolTipText());
    // A run with no errors produces no status lines at all.
    EXPECT_EQ(std::vector<std::string>{}, statuses);

    // A dashboard started later gets the newest beacon at once, retained.
    MqttSubscriber late(broker.port(), kLatestTopic);
    // This subscriber connects after all publishing has ended, so the message it gets can only be
    // the broker's retained copy.
    ASSERT_TRUE(waitFor([&] { return late.count() >= 1; }));
    const test::MqttMessage newest = late.messages().front();
    EXPECT_TRUE(newest.retained);
    EXPECT_EQ(std::vector<int>{200}, numbersOf({newest.payload}));
}

TEST_F(MqttSenderTest, TheMessageHoldsEveryFieldOfTheBeacon) {
    MosquittoBroker broker;
    START_OR_SKIP(broker);
    MqttSubscriber subscriber(broker.port(), kTopic + "/#");
    ASSERT_TRUE(waitFor([&] { return subscriber.subscribed(); }));
    auto mqtt = sender(connectionTo(broker.port()));

    // A form queued by an earlier version and a frame of another satellite are passed silently.
    ASSERT_TRUE(m_outbox->append("noradID=99999&frame=00").appended);
    // Same fields as the typical beacon, except for the name.
    test::BeaconFields stranger = test::TypicalFields();
    stranger.name = "OTHERSAT";
    ASSERT_TRUE(m_outbox
                    ->append(QueuedBeaconEntry(
                        {kFirstReception, std::nullopt, test::KissBeacon(stranger).substr(1)}))
                    .appended);
    // The only entry expected on the wire: the typical beacon itself.
    ASSERT_TRUE(m_outbox
                    ->append(QueuedBeaconEntry({kFirstReception, std::nullopt,
                                                test::KissBeacon(test::TypicalFields()).substr(1)}))
                    .appended);
    mqtt->wake();
    ASSERT_TRUE(waitFor([&] { return mqtt->isIdle() && subscriber.count(kLatestTopic) >= 1; }));

    // Exactly one beacon is published, so the two entries before it were passed over without any
    // message.
    ASSERT_EQ(1U, subscriber.count(kBeaconTopic));
    EXPECT_EQ(subscriber.payloads(kBeaconTopic), subscriber.payloads(kLatestTopic));
    const QJsonObject json = jsonOf(subscriber.payloads(kBeaconTopic).front());
    // The 13 keys are exactly the ones checked below, so any key added to the message fails this
    // line.
    EXPECT_EQ(13, json.size());
    // rx_time keeps the milliseconds of the reception time; obc_time, from the on-board clock in
    // the frame, has whole seconds.
    EXPECT_EQ("2026-12-13T10:21:33.560Z", json.value("rx_time").toString().toStdString());
    EXPECT_EQ("2022-01-26T12:34:56Z", json.value("obc_time").toString().toStdString());
    EXPECT_EQ(17, json.value("obc_reboots").toInt());
    EXPECT_EQ(3, json.value("reboot_cause").toInt());
    EXPECT_EQ(4000, json.value("battery_volt_mv").toInt());
    EXPECT_EQ(120, json.value("bat_solar_curr_ma").toInt());
    EXPECT_EQ(-250, json.value("system_curr_ma").toInt());
    EXPECT_EQ(21, json.value("battery_temp_c").toInt());
    // tx_pa_temp_c is the only fractional field, so it is compared as a double.
    EXPECT_DOUBLE_EQ(25.3, json.value("tx_pa_temp_c").toDouble());
    EXPECT_EQ(1234567, json.value("tx_packets").toInt());
    EXPECT_EQ(7654321, json.value("rx_packets").toInt());
    EXPECT_EQ("DL1ABC", json.value("station").toString().toStdString());
    // Besides the decoded fields, the whole frame is also sent as uppercase hex.
    EXPECT_EQ(
        "81828384"            // the bytes before the name
        "5A4550485952412D35"  // ZEPHYRA-5
        "61F13FF0"            // the on-board clock, 2022-01-26 12:34:56
        "00000011"
        "00000003"
        "0FA0"
        "0078"
        "FF06"
        "0015"
        "00FD"
        "0012D687"
        "0074CBB1",
        json.value("frame").toString().toStdString());
    // The two entries that were passed over do not count as forwarded.
    EXPECT_EQ(1U, mqtt->counts().forwarded);
}

TEST_F(MqttSenderTest, ABrokerStoppedAndStartedBetweenBurstsLosesNothing) {
    MosquittoBroker broker;
    START_OR_SKIP(broker);
    // A persistent session: the broker keeps what comes while this subscriber reconnects.
    MqttSubscriber subscriber(broker.port(), kTopic + "/#", "dashboard");
    ASSERT_TRUE(waitFor([&] { return subscriber.subscribed(); }));
    auto mqtt = sender(connectionTo(broker.port()));
    ASSERT_TRUE(waitFor([&] { return mqtt->connected(); }));

    // Stopped while the first burst is in flight: what had no PUBACK is sent again.
    queue(*mqtt, 1, 100);
    broker.stop();
    ASSERT_TRUE(waitFor([&] { return !mqtt->connected(); }));
    queue(*mqtt, 101, 110);
    // While the broker is down the sender keeps trying, and lastAnswer settles on connection
    // refused.
    ASSERT_TRUE(waitFor([&] { return mqtt->counts().lastAnswer == "connection refused"; }));
    // At least the ten beacons queued while the broker was down are waiting. Part of the first
    // burst may be waiting too, hence EXPECT_LE rather than EXPECT_EQ.
    EXPECT_LE(10U, mqtt->counts().waiting);

    ASSERT_TRUE(broker.restart()) << broker.reason();
    ASSERT_TRUE(waitFor([&] {
        // FirstArrivals is used because beacons sent again after the restart can reach the
        // subscriber more than once.
        return mqtt->isIdle() && FirstArrivals(subscriber.payloads(kBeaconTopic)).size() >= 110;
    }));
    EXPECT_EQ(range(1, 110), numbersOf(FirstArrivals(subscriber.payloads(kBeaconTopic))));
    const std::string label = "MQTT: 127.0.0.1:" + DecimalText(broker.port());
    // Exactly one lost-connection line and one reached-again line, however many refused attempts
    // came in between. Repeated refusals add no further status lines.
    EXPECT_EQ((std::vector<std::string>{
                  label + " lost the connection (connection closed by the broker); trying again in "
                          "20 ms",
                  label + " reached again"}),
              statuses);

    // The retained newest outlives the restart of the broker.
    broker.restart();
    MqttSubscriber late(broker.port(), kLatestTopic);
    ASSERT_TRUE(waitFor([&] { return late.count() >= 1; }));
    EXPECT_EQ(std::vector<int>{110}, numbersOf({late.messages().front().payload}));
}

TEST_F(MqttSenderTest, ABrokerThatDropsEveryAcceptedConnectionIsWaitedForLongerEachTime) {
    test::FlappingMqttBroker broker;
    ASSERT_TRUE(broker.listen());
    MqttOptions options = quickOptions();
    // These waits are longer than quickOptions gives, so the gaps between connections stand out
    // from scheduling noise.
    options.retry.first = milliseconds(100);
    options.retry.ceiling = milliseconds(1600);
    auto mqtt = sender(connectionTo(broker.port()), options);
    queue(*mqtt, 1, 1);
    // Four connections give the three gaps checked below.
    ASSERT_TRUE(waitFor([&] { return broker.connections().size() >= 4; }));

    // Lower bounds only: each connection comes at least the wait after the one before.
    const std::vector<test::FlappingMqttBroker::Instant> at = broker.connections();
    const std::vector<milliseconds> least{milliseconds(100), milliseconds(200), milliseconds(400)};
    // Gap i must be at least least[i]. For example, the second and third connections must come at
    // least 200 ms apart.
    for (std::size_t i = 0; i < least.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(least[i], std::chrono::duration_cast<milliseconds>(at[i + 1] - at[i]));
    }
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ("MQTT: 127.0.0.1:" + DecimalText(broker.port()) +
                  " lost the connection (connection closed by the broker); trying again in 100 ms",
              statuses.front());
    // The single beacon is never acknowledged, so it stays waiting throughout.
    EXPECT_EQ(1U, mqtt->counts().waiting);
}

// The broker's cursor file deleted and the third beacon damaged while the outbox was closed:
// every whole beacon is published from the oldest on, both are said once, the lost one counted.
TEST_F(MqttSenderTest, ALostCursorAndADamagedEntryAreSaidOnceAndCounted) {
    MosquittoBroker broker;
    START_OR_SKIP(broker);
    MqttSubscriber subscriber(broker.port(), kBeaconTopic);
    ASSERT_TRUE(waitFor([&] { return subscriber.subscribed(); }));
    // The cursor is named for this broker and topic, so it is the one the sender built below goes
    // on to use.
    ASSERT_TRUE(m_outbox->openCursor(MqttCursorName("127.0.0.1", broker.port(), kTopic)));
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(m_outbox->append(beaconEntry(n)).appended);
    }
    // Index 2 is the third beacon, the one the header comment says is damaged. The returned
    // segment name reappears in the damage status.
    const std::string segment = closeWithoutCursorsAndDamage(2);
    ASSERT_NO_FATAL_FAILURE(openOutbox());

    auto mqtt = sender(connectionTo(broker.port()));
    // Four of the five arrive; beacon 3 is lost to the damage and is not published.
    ASSERT_TRUE(waitFor([&] { return mqtt->isIdle() && subscriber.count(kBeaconTopic) >= 4; }));
    EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), numbersOf(subscriber.payloads(kBeaconTopic)));
    // Each status appears exactly once, with the missing cursor reported before the damaged
    // segment.
    EXPECT_EQ((std::vector<std::string>{
                  "MQTT: no record of what was sent; sending from the oldest entry held, 5 "
                  "entries",
                  "MQTT: the outbox segment " + segment + " is damaged: 1 entry lost"}),
              statuses);
    EXPECT_EQ(1U, mqtt->counts().damaged);
    EXPECT_NE(std::string::npos,
              mqtt->toolTipText().find("4 sent, 0 waiting, 0 rejected, 0 dropped, 1 damaged;"))
        << mqtt->toolTipText();
}

TEST_F(MqttSenderTest, ARefusedLoginNamesTheKeysAndLosesNothing) {
    const MosquittoLogin dashboard{"dashboard", "board-pass"};
    // The broker accepts only the dashboard and station logins. The sender below gives station a
    // different password than the broker holds.
    MosquittoBroker broker(MosquittoOptions{{dashboard, {"station", "right-pass"}}, {}, {}});
    START_OR_SKIP(broker);
    MqttSubscriber subscriber(broker.port(), kTopic + "/#", "dashboard", dashboard);
    ASSERT_TRUE(waitFor([&] { return subscriber.subscribed(); }));

    MqttConnection connection = connectionTo(broker.port());
    connection.user = "station";
    connection.password = "typed-wrong";
    auto mqtt = sender(connection);
    queue(*mqtt, 1, 3);
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    const std::string label = "MQTT: 127.0.0.1:" + DecimalText(broker.port());
    EXPECT_EQ(label +
                  " refused the login (not authorised): check MQTT_USER and MQTT_PASSWORD; "
                  "trying again in 20 ms",
              statuses.front());
    // All three beacons stay waiting, and nothing reaches the subscriber while the login is
    // refused.
    EXPECT_EQ(3U, mqtt->counts().waiting);
    EXPECT_EQ(0U, subscriber.count());

    // The broker's password file is corrected and the broker restarted: the sender gets in.
    broker.setLogins({dashboard, {"station", "typed-wrong"}});
    ASSERT_TRUE(broker.restart()) << broker.reason();
    ASSERT_TRUE(waitFor([&] { return mqtt->isIdle() && subscriber.count(kBeaconTopic) >= 3; }));
    EXPECT_EQ(range(1, 3), numbersOf(FirstArrivals(subscriber.payloads(kBeaconTopic))));
    EXPECT_EQ(label + " reached again", statuses.back());
}

TEST_F(MqttSenderTest, ASenderKilledHalfwayIsFollowedByOneThatSendsWhatWasNotAcknowledged) {
    MosquittoBroker broker;
    START_OR_SKIP(broker);
    MqttSubscriber subscriber(broker.port(), kBeaconTopic);
    ASSERT_TRUE(waitFor([&] { return subscriber.subscribed(); }));
    {
        // first lives only inside this block. Leaving the block destroys it right after beacons 4
        // and 5 are queued.
        auto first = sender(connectionTo(broker.port()));
        queue(*first, 1, 3);
        // Beacons 1 to 3 are acknowledged before 4 and 5 are queued.
        ASSERT_TRUE(waitFor([&] { return first->isIdle(); }));
        // Two more handed to the connection, and the sender gone before any PUBACK is seen.
        queue(*first, 4, 5);
    }
    ASSERT_NO_FATAL_FAILURE(openOutbox());  // as the next start of the program finds it
    // The second sender works on the reopened outbox, so it is expected to send only the two
    // beacons that were never acknowledged.
    auto second = sender(connectionTo(broker.port()));
    ASSERT_TRUE(waitFor([&] { return second->isIdle(); }));
    ASSERT_TRUE(
        waitFor([&] { return FirstArrivals(subscriber.payloads(kBeaconTopic)).size() >= 5; }));

    EXPECT_EQ(range(1, 5), numbersOf(FirstArrivals(subscriber.payloads(kBeaconTopic))));
    // The three acknowledged before were not sent again.
    EXPECT_EQ(2U, second->counts().forwarded);
}

TEST_F(MqttSenderTest, TlsChecksTheAuthorityAndTheHostName) {
    struct Row {
        const char* name;
        std::string subjectAltName;
        bool trustTestAuthority;
        std::string answer;  ///< the start of the last answer
        std::uint64_t sent;
    };
    const std::vector<Row> rows{
        {"Trusted", "IP:127.0.0.1,DNS:localhost", true, "PUBACK", 1},
        {"UnknownAuthority", "IP:127.0.0.1", false, "TLS handshake failed", 0},
        {"OtherHostName", "DNS:broker.example", true, "TLS handshake failed", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets fresh certificates and its own broker, so no row can pass on another row's
        // files.
        TempFolder certificates;
        std::string why;
        const auto files = test::MakeTestCertificates(certificates, why, row.subjectAltName);
        if (!files) {
            PEER_UNAVAILABLE(why);
        }
        MosquittoBroker broker(MosquittoOptions{{}, files->certFile, files->keyFile});
        START_OR_SKIP(broker);
        MqttConnection connection = connectionTo(broker.port());
        connection.tls = true;
        if (row.trustTestAuthority) {
            connection.caFile = files->caFile;
        }
        // statuses is shared by all rows, so it is cleared first; the wait below then sees only
        // this row's lines.
        statuses.clear();
        auto mqtt = sender(connection);
        queue(*mqtt, 1, 1);
        // Either outcome ends the wait: the sender going idle, or a status line appearing.
        ASSERT_TRUE(waitFor([&] { return mqtt->isIdle() || !statuses.empty(); }));
        // Only the start is compared, because a handshake failure may carry further detail after
        // the fixed words.
        EXPECT_TRUE(mqtt->counts().lastAnswer.starts_with(row.answer)) << mqtt->counts().lastAnswer;
        EXPECT_EQ(row.sent, mqtt->counts().forwarded);
    }
}

TEST_F(MqttSenderTest, NoStatusLineOrTooltipHoldsThePassword) {
    // Every text checked below is searched for the word secret, which is part of this password.
    const std::string password = "Zq7-very-secret-mqtt-password";
    const MosquittoLogin station{"station", password};
    MosquittoBroker broker(MosquittoOptions{{station}, {}, {}});
    START_OR_SKIP(broker);
    const int port = broker.port();
    // The port is saved and the broker stopped, so the first step finds nothing listening on it.
    broker.stop();

    std::vector<std::string> shown;
    struct Step {
        const char* name;
        std::function<void()> prepare;  ///< sets the broker up for the step
        std::string password;           ///< the sender's password
        std::function<bool(const MqttSender&)> reached;
    };
    // The steps run in order and share one broker: WrongPassword starts it, Accepted relies on it
    // still running, and BrokerStoppedAgain stops it.
    const std::vector<Step> steps{
        {"BrokerDown", [] {}, password,
         [](const MqttSender& s) { return s.counts().lastAnswer == "connection refused"; }},
        {"WrongPassword", [&] { broker.start(); }, password + "-typo",
         [](const MqttSender& s) { return s.counts().lastAnswer == "not authorised"; }},
        {"Accepted", [] {}, password, [](const MqttSender& s) { return s.isIdle(); }},
        {"BrokerStoppedAgain", [&] { broker.stop(); }, password,
         [](const MqttSender& s) { return s.counts().lastAnswer == "connection refused"; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.prepare();
        MqttConnection connection = connectionTo(port);
        connection.user = station.user;
        connection.password = step.password;
        // A fresh sender for each step, each adding its lines to the same statuses.
        auto mqtt = sender(connection);
        queue(*mqtt, 1, 1);
        ASSERT_TRUE(waitFor([&] { return step.reached(*mqtt); })) << mqtt->counts().lastAnswer;
        shown.push_back(mqtt->toolTipText());
    }
    shown.insert(shown.end(), statuses.begin(), statuses.end());
    // At least three status lines are required, so the search covers status text as well as
    // tooltips.
    ASSERT_GE(statuses.size(), 3U);
    for (const std::string& text : shown) {
        EXPECT_EQ(std::string::npos, text.find("secret")) << text;
    }
    // The files on disk under outbox are searched too, so the password must not be written into
    // anything the sender stores there.
    for (const auto& file : std::filesystem::directory_iterator(m_temp.file("outbox"))) {
        EXPECT_EQ(std::string::npos, test::ReadBytes(file.path()).find("secret")) << file.path();
    }
}

TEST_F(MqttSenderTest, ATopicThatIsNoUtf8IsNamedAndNothingIsPublished) {
    // The trailing \xC3 byte makes the topic invalid UTF-8.
    MqttSender mqtt(*m_outbox, connectionTo(1), "zephyra5/\xC3", "DL1ABC", m_clock);
    // startKeepingStatuses is called only after construction, yet the refusal line is still
    // expected in statuses.
    startKeepingStatuses(mqtt);
    EXPECT_EQ(std::vector<std::string>{"MQTT: zephyra5/\xC3 is not a topic to publish to; "
                                       "nothing is published"},
              statuses);
    // The sender is idle at once, since it will publish nothing.
    EXPECT_TRUE(mqtt.isIdle());
}

TEST(MqttNames, TheCursorNameAndLabelHoldTheBrokerAndTopicOnly) {
    // Only the host, port and topic go into the name; no user or password is passed, so neither
    // can appear in it.
    EXPECT_EQ("MQTT broker.example:8883 zephyra5/DL1ABC",
              MqttCursorName("broker.example", 8883, "zephyra5/DL1ABC"));
    // The IPv6 host is bracketed, so the colon before the port stays separate from the colons of
    // the address.
    EXPECT_EQ("[::1]:1883", MqttBrokerLabel("::1", 1883));
}

}  // namespace
}  // namespace zephyra
