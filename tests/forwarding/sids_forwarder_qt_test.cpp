// The SiDS sender against HTTP and HTTPS servers that the tests start on 127.0.0.1: the
// request as the server receives it, outages, retries, refusals, two URLs and the test's own
// certificate authority.
#include "forwarding/qt/sids_forwarder.h"
#include "forwarding/queued_beacon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslKey>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/loopback_http_server.h"
#include "support/named_rows.h"
#include "support/outbox_sender_fixture.h"
#include "support/streaming_http_server.h"
#include "support/test_certificates.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using std::chrono::milliseconds;
using test::LoopbackHttpServer;
using test::PlannedAnswer;
using test::PrintTo;
using test::ReadBytes;
using test::SeenRequest;
using test::TempFolder;

constexpr int kWaitMs = 10000;

bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
}

/// Short waits, so that the tests do not sit out the real back-off.
ForwarderOptions quickOptions() {
    ForwarderOptions options;
    options.retry.first = milliseconds(20);
    options.retry.ceiling = milliseconds(80);
    options.requestTimeout = milliseconds(5000);
    return options;
}

std::string entryText(int n) {
    return "noradID=99999&frame=" + DecimalText(n);
}

std::vector<std::string> entryTexts(int from, int to) {
    std::vector<std::string> texts;
    for (int n = from; n < to; ++n) {
        texts.push_back(entryText(n));
    }
    return texts;
}

/// A port that nothing listens on: taken from a server that is stopped again.
quint16 closedPort() {
    LoopbackHttpServer server;
    server.listen();
    return server.port();
}

class SidsForwarderTest : public test::OutboxSenderFixture {
protected:
    std::unique_ptr<SidsForwarder> forwarder(const std::vector<std::string>& urls,
                                             ForwarderOptions options = quickOptions()) {
        auto sender = std::make_unique<SidsForwarder>(*m_outbox, urls, m_clock, options);
        startKeepingStatuses(*sender);
        return sender;
    }
};

TEST_F(SidsForwarderTest, TheServerReceivesEveryFieldAsFormed) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    ForwarderOptions options = quickOptions();
    options.station = {"DL1ABC/P", -33.865, -151.2094, 99999};
    auto sender = forwarder({server.url()}, options);
    ASSERT_TRUE(queue(*sender, QueuedBeaconEntry({1797157293560, std::nullopt,
                                                  std::string("\x86\xC0\xDB\x00", 4)})));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));

    ASSERT_EQ(1U, server.requests().size());
    const SeenRequest& request = server.requests().front();
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/api/telemetry/", request.target);
    EXPECT_EQ("application/x-www-form-urlencoded", request.header("content-type"));
    EXPECT_EQ(
        "noradID=99999&source=DL1ABC%2FP&timestamp=2026-12-13T10%3A21%3A33.560Z"
        "&frame=86C0DB00&locator=longLat&latitude=33.86500S&longitude=151.20940W"
        "&version=" +
            std::string(kProgramVersion),
        request.body);
    const ForwardTargetCounts counts = sender->counts().front();
    EXPECT_EQ(1U, counts.forwarded);
    EXPECT_EQ(0U, counts.waiting);
    EXPECT_EQ("201 Created", counts.lastAnswer);
    EXPECT_EQ("SiDS " + server.url() +
                  ": 1 forwarded, 0 waiting, 0 rejected, 0 dropped; last answer 201 Created at "
                  "2026-12-13 10:21:33 UTC",
              sender->toolTipText());
    EXPECT_EQ(std::vector<std::string>{}, statuses);
}

TEST_F(SidsForwarderTest, AServerDownThenUpGetsEveryEntryOnceInOrder) {
    const quint16 port = closedPort();
    LoopbackHttpServer server;
    const std::string url = "http://127.0.0.1:" + DecimalText(port) + "/api/telemetry/";
    auto sender = forwarder({url});
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(queue(*sender, entryText(n)));
    }
    ASSERT_TRUE(
        waitFor([&] { return sender->counts().front().lastAnswer == "connection refused"; }));
    EXPECT_EQ(5U, sender->counts().front().waiting);

    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    EXPECT_EQ(entryTexts(0, 5), server.bodies());
    EXPECT_EQ((std::vector<std::string>{"SiDS: " + url +
                                            " not reached (connection refused); trying again in "
                                            "20 ms",
                                        "SiDS: " + url + " reached again"}),
              statuses);
}

TEST_F(SidsForwarderTest, AServerErrorIsRetriedUntilTheEntryIsTaken) {
    int calls = 0;
    LoopbackHttpServer server([&](const SeenRequest&) {
        return ++calls == 1 ? PlannedAnswer{500, "Internal Server Error", "oops", {}, false}
                            : PlannedAnswer{};
    });
    ASSERT_TRUE(server.listen());
    auto sender = forwarder({server.url()});
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(queue(*sender, entryText(1)));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));

    EXPECT_EQ((std::vector<std::string>{entryText(0), entryText(0), entryText(1)}),
              server.bodies());
    EXPECT_EQ(2U, sender->counts().front().forwarded);
    EXPECT_EQ(0U, sender->counts().front().rejected);
}

TEST_F(SidsForwarderTest, ARefusedEntryGoesToTheRejectedLogOnceAndTheNextFollows) {
    LoopbackHttpServer server([](const SeenRequest& request) {
        return request.body == entryText(0)
                   ? PlannedAnswer{400, "Bad Request", "{\"frame\": [\"invalid\"]}", {}, false}
                   : PlannedAnswer{200, "OK", "OK", {}, false};
    });
    ASSERT_TRUE(server.listen());
    auto sender = forwarder({server.url()});
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(queue(*sender, entryText(1)));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));

    EXPECT_EQ(entryTexts(0, 2), server.bodies());
    // The entry is no queued beacon: its own bytes in hex.
    EXPECT_EQ("2026-12-13T10:21:33.560Z\t" + server.url() +
                  "\t400 Bad Request\t{\"frame\": [\"invalid\"]}\t"
                  "6E6F72616449443D3939393939266672616D653D30\n",
              ReadBytes(m_outbox->rejectedLogPath()));
    EXPECT_EQ(std::vector<std::string>{"SiDS: " + server.url() +
                                       " refused a frame (400 Bad Request); it is kept in " +
                                       m_outbox->rejectedLogPath()},
              statuses);
    const ForwardTargetCounts counts = sender->counts().front();
    EXPECT_EQ(1U, counts.forwarded);
    EXPECT_EQ(1U, counts.rejected);
    EXPECT_EQ("200 OK", counts.lastAnswer);
}

// The URL's cursor file deleted and the third entry damaged while the outbox was closed: the
// URL gets every whole entry from the oldest on, is told of both once and counts the lost one.
TEST_F(SidsForwarderTest, ALostCursorAndADamagedEntryAreSaidOnceAndCounted) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(m_outbox->openCursor(SidsCursorName(server.url())));
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(m_outbox->append(entryText(n)).appended);
    }
    const std::string segment = closeWithoutCursorsAndDamage(2);
    ASSERT_NO_FATAL_FAILURE(openOutbox());

    auto sender = forwarder({server.url()});
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    EXPECT_EQ((std::vector<std::string>{entryText(0), entryText(1), entryText(3), entryText(4)}),
              server.bodies());
    EXPECT_EQ((std::vector<std::string>{
                  "SiDS " + server.url() +
                      ": no record of what was sent; sending from the oldest entry held, 5 entries",
                  "SiDS " + server.url() + ": the outbox segment " + segment +
                      " is damaged: 1 entry lost"}),
              statuses);
    EXPECT_EQ("SiDS " + server.url() +
                  ": 4 forwarded, 0 waiting, 0 rejected, 0 dropped, 1 damaged; last answer 201 "
                  "Created at 2026-12-13 10:21:33 UTC",
              sender->toolTipText());
}

TEST_F(SidsForwarderTest, TooManyRequestsWaitsAsLongAsRetryAfterSays) {
    int calls = 0;
    LoopbackHttpServer server([&](const SeenRequest&) {
        return ++calls == 1
                   ? PlannedAnswer{429, "Too Many Requests", "", {{"Retry-After", "1"}}, false}
                   : PlannedAnswer{};
    });
    ASSERT_TRUE(server.listen());
    auto sender = forwarder({server.url()});
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(waitFor([&] { return calls == 1 && sender->counts().front().retryWait; }));
    EXPECT_EQ(milliseconds(1000), sender->counts().front().retryWait);
    EXPECT_EQ("429 Too Many Requests", sender->counts().front().lastAnswer);

    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    EXPECT_EQ((std::vector<std::string>{entryText(0), entryText(0)}), server.bodies());
}

TEST_F(SidsForwarderTest, ARetryAfterInThePastWaitsNoLessThanTheBackoff) {
    using Steady = std::chrono::steady_clock;
    std::vector<Steady::time_point> arrivals;
    LoopbackHttpServer server([&](const SeenRequest&) {
        arrivals.push_back(Steady::now());
        return arrivals.size() == 1
                   ? PlannedAnswer{429,
                                   "Too Many Requests",
                                   "",
                                   {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
                                   false}
                   : PlannedAnswer{};
    });
    ASSERT_TRUE(server.listen());
    ForwarderOptions options = quickOptions();
    options.retry.first = milliseconds(300);
    options.retry.ceiling = milliseconds(2400);
    auto sender = forwarder({server.url()}, options);
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));

    ASSERT_EQ(2U, arrivals.size());
    EXPECT_LE(milliseconds(300),
              std::chrono::duration_cast<milliseconds>(arrivals[1] - arrivals[0]));
    EXPECT_EQ((std::vector<std::string>{"SiDS: " + server.url() +
                                            " answered 429 Too Many Requests; trying again in "
                                            "300 ms",
                                        "SiDS: " + server.url() + " reached again"}),
              statuses);
}

TEST_F(SidsForwarderTest, ARequestWithoutAnswerTimesOutAndIsSentAgain) {
    int calls = 0;
    LoopbackHttpServer server([&](const SeenRequest&) {
        PlannedAnswer answer;
        answer.silent = ++calls == 1;
        return answer;
    });
    ASSERT_TRUE(server.listen());
    ForwarderOptions options = quickOptions();
    options.requestTimeout = milliseconds(200);
    auto sender = forwarder({server.url()}, options);
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));

    EXPECT_EQ((std::vector<std::string>{entryText(0), entryText(0)}), server.bodies());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(
        "SiDS: " + server.url() + " not reached (no answer (timed out)); trying again in 20 ms",
        statuses.front());
}

TEST_F(SidsForwarderTest, AnAnswerStillComingAtTheDeadlineIsGivenUp) {
    // 201 Created, then a byte of the body every 20 ms: never quiet long enough for the
    // transfer timeout, never the 4 KiB after which the answer is cut.
    test::StreamingServerThread slow({201, "Created", 1 << 20, 1, milliseconds(20), 0});
    ASSERT_NE(0, slow.port());
    const std::string url = slow.url("/api/telemetry/");
    ForwarderOptions options = quickOptions();
    options.requestDeadline = milliseconds(300);
    auto sender = forwarder({url}, options);
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));

    EXPECT_EQ("SiDS: " + url + " not reached (no answer within 300 ms); trying again in 20 ms",
              statuses.front());
    EXPECT_EQ(0U, sender->counts().front().forwarded);
    EXPECT_EQ(1U, sender->counts().front().waiting);
    ASSERT_TRUE(waitFor([&] { return slow.closedByClient() >= 1; }));
}

struct HugeAnswerRow {
    std::string name;
    int status;
    std::string reason;
    std::uint64_t forwarded;
    std::uint64_t rejected;
};

class SidsHugeAnswerTest : public SidsForwarderTest,
                           public ::testing::WithParamInterface<HugeAnswerRow> {};

TEST_P(SidsHugeAnswerTest, IsCutAfterItsStartAndHoldsNoOtherUrlBack) {
    const HugeAnswerRow& row = GetParam();
    constexpr int kEntries = 10;
    // A body of 2 GiB in pieces of 512 bytes, 5 ms apart, through a small send buffer: what
    // the server's system took is what the client read, give or take a piece.
    test::StreamingServerThread huge(
        {row.status, row.reason, std::uint64_t{2} << 30, 512, milliseconds(5), 4096});
    ASSERT_NE(0, huge.port());
    LoopbackHttpServer other;
    ASSERT_TRUE(other.listen());
    auto sender = forwarder({huge.url("/huge"), other.url()});
    for (int n = 0; n < kEntries; ++n) {
        ASSERT_TRUE(queue(*sender, entryText(n)));
    }
    ASSERT_TRUE(waitFor([&] {
        return sender->isIdle() && huge.closedByClient() == static_cast<std::uint64_t>(kEntries);
    }));

    EXPECT_EQ(entryTexts(0, kEntries), other.bodies());
    EXPECT_EQ(static_cast<std::uint64_t>(kEntries), huge.requests());
    EXPECT_GE(std::uint64_t{64 * 1024}, huge.mostBodyBytes());
    const ForwardTargetCounts counts = sender->counts().front();
    EXPECT_EQ(row.forwarded, counts.forwarded);
    EXPECT_EQ(row.rejected, counts.rejected);
    EXPECT_EQ(DecimalText(row.status) + " " + row.reason, counts.lastAnswer);
}

INSTANTIATE_TEST_SUITE_P(Rows, SidsHugeAnswerTest,
                         ::testing::Values(HugeAnswerRow{"Created", 201, "Created", 10, 0},
                                           HugeAnswerRow{"BadRequest", 400, "Bad Request", 0, 10}),
                         test::RowName());

TEST_F(SidsForwarderTest, OneUrlDownDoesNotHoldTheOther) {
    LoopbackHttpServer up;
    ASSERT_TRUE(up.listen());
    const quint16 port = closedPort();
    LoopbackHttpServer down;
    auto sender = forwarder({up.url(), "http://127.0.0.1:" + DecimalText(port) + "/"});
    for (int n = 0; n < 4; ++n) {
        ASSERT_TRUE(queue(*sender, entryText(n)));
    }
    ASSERT_TRUE(waitFor([&] { return sender->counts().front().waiting == 0; }));
    EXPECT_EQ(entryTexts(0, 4), up.bodies());
    EXPECT_EQ(4U, sender->counts().back().waiting);
    EXPECT_EQ(0U, sender->counts().back().forwarded);

    ASSERT_TRUE(down.listen(port));
    ASSERT_TRUE(queue(*sender, entryText(4)));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    EXPECT_EQ(entryTexts(0, 5), down.bodies());
    EXPECT_EQ(entryTexts(0, 5), up.bodies());
}

TEST_F(SidsForwarderTest, ARestartGoesOnWhereTheCursorStands) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    {
        auto sender = forwarder({server.url()});
        for (int n = 0; n < 3; ++n) {
            ASSERT_TRUE(queue(*sender, entryText(n)));
        }
        ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    }
    server.stop();
    {
        auto sender = forwarder({server.url()});
        ASSERT_TRUE(queue(*sender, entryText(3)));
        ASSERT_TRUE(waitFor([&] { return sender->counts().front().retryWait.has_value(); }));
    }
    ASSERT_NO_FATAL_FAILURE(openOutbox());
    LoopbackHttpServer again;
    ASSERT_TRUE(again.listen(server.port()));
    auto sender = forwarder({again.url()});
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    EXPECT_EQ(entryTexts(0, 3), server.bodies());
    EXPECT_EQ(entryTexts(3, 4), again.bodies());
}

TEST_F(SidsForwarderTest, NoSecretOfTheUrlIsShown) {
    LoopbackHttpServer server([](const SeenRequest&) {
        return PlannedAnswer{403, "Forbidden", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    const std::string url =
        "http://station:s3cret@127.0.0.1:" + DecimalText(server.port()) + "/api/?token=s3cret";
    auto sender = forwarder({url, "ftp://station:s3cret@127.0.0.1/"});
    ASSERT_TRUE(queue(*sender, entryText(0)));
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));

    ASSERT_EQ(1U, server.requests().size());
    std::string shown = sender->toolTipText() + ReadBytes(m_outbox->rejectedLogPath());
    for (const std::string& status : statuses) {
        shown += status;
    }
    EXPECT_EQ(std::string::npos, shown.find("s3cret")) << shown;
    EXPECT_NE(std::string::npos, shown.find("ftp://127.0.0.1/ is not an http or https URL"))
        << shown;
}

/// A certificate authority and a server certificate for 127.0.0.1.
struct TestCertificates {
    std::string caFile;
    QSslConfiguration server;
};

std::optional<TestCertificates> makeCertificates(const TempFolder& folder, std::string& why) {
    const std::optional<test::TestCertificateFiles> files = test::MakeTestCertificates(folder, why);
    if (!files) {
        return std::nullopt;
    }
    QFile keyFile(QString::fromStdString(files->keyFile));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        why = "the server key cannot be read";
        return std::nullopt;
    }
    const QSslKey key(&keyFile, QSsl::Ec);
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(QString::fromStdString(files->certFile));
    if (key.isNull() || chain.isEmpty()) {
        why = "the certificate or key made by openssl cannot be read";
        return std::nullopt;
    }
    TestCertificates certificates;
    certificates.caFile = files->caFile;
    certificates.server = QSslConfiguration::defaultConfiguration();
    certificates.server.setLocalCertificate(chain.front());
    certificates.server.setPrivateKey(key);
    certificates.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return certificates;
}

TEST_F(SidsForwarderTest, HttpsIsAcceptedWithTheTestAuthorityAndRefusedWithoutIt) {
    if (!QSslSocket::supportsSsl()) {
        PEER_UNAVAILABLE("Qt has no TLS backend here");
    }
    TempFolder certificateFolder;
    std::string why;
    const std::optional<TestCertificates> certificates = makeCertificates(certificateFolder, why);
    if (!certificates) {
        PEER_UNAVAILABLE(why);
    }
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listenTls(certificates->server));
    const std::string url = server.url("/api/telemetry/", true);

    {
        auto sender = forwarder({url});
        ASSERT_TRUE(queue(*sender, entryText(0)));
        ASSERT_TRUE(waitFor([&] { return sender->counts().front().retryWait.has_value(); }));
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(1U, sender->counts().front().waiting);
        EXPECT_TRUE(sender->counts().front().lastAnswer.starts_with("TLS handshake failed"))
            << sender->counts().front().lastAnswer;
    }
    ForwarderOptions options = quickOptions();
    options.caFile = certificates->caFile;
    auto sender = forwarder({url}, options);
    ASSERT_TRUE(waitFor([&] { return sender->isIdle(); }));
    EXPECT_EQ(entryTexts(0, 1), server.bodies());
    EXPECT_EQ("201 Created", sender->counts().front().lastAnswer);
}

TEST_F(SidsForwarderTest, ACaFileWithoutCertificatesIsNamed) {
    TempFolder folder;
    ForwarderOptions options = quickOptions();
    options.caFile = folder.write("empty.pem", "no certificate here\n");
    auto sender = forwarder({"http://127.0.0.1:1/"}, options);
    EXPECT_EQ(std::vector<std::string>{"SiDS: no certificate could be read from " + options.caFile +
                                       "; only the system's authorities are trusted"},
              statuses);
}

TEST_F(SidsForwarderTest, WithoutAUsableUrlThereIsNoTarget) {
    auto sender = forwarder({"mailto:db@example.invalid", "not a url"});
    EXPECT_FALSE(sender->hasTargets());
    EXPECT_EQ(2U, statuses.size());
}

TEST(SidsCursorName, KeepsNoSecretOfTheUrlAndTellsUrlsApart) {
    const std::string name = SidsCursorName("https://ana:secret@db.example/api/?token=abc");
    EXPECT_TRUE(name.starts_with("SiDS https://db.example/api/ #")) << name;
    EXPECT_EQ(std::string::npos, name.find("secret"));
    EXPECT_EQ(std::string::npos, name.find("abc"));
    EXPECT_EQ(std::string::npos, name.find("ana"));
    EXPECT_NE(name, SidsCursorName("https://db.example/api/"));
    EXPECT_EQ(name, SidsCursorName("https://ana:secret@db.example/api/?token=abc"));
}

}  // namespace
}  // namespace zephyra
