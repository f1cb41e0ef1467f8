// The InfluxDB sender against a loopback stand-in (the requests of 1.x and 2.x as they arrive,
// every kind of answer) and against a real InfluxDB 1.x started by the tests: batches, outages,
// refused lines, logins, and no secret in any text it gives.
#include "forwarding/qt/influx_forwarder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/beacon_export.h"
#include "core/text.h"
#include "forwarding/queued_beacon.h"
#include "support/beacon_builder.h"
#include "support/influx_rows.h"
#include "support/influxdb_server.h"
#include "support/loopback_http_server.h"
#include "support/named_rows.h"
#include "support/outbox_sender_fixture.h"
#include "support/streaming_http_server.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using std::chrono::milliseconds;
using test::InfluxDbServer;
using test::LoopbackHttpServer;
using test::NumberedBeaconLine;
using test::PlannedAnswer;
using test::PrintTo;
using test::ReadBytes;
using test::SeenRequest;
using test::TempFolder;

// Upper bound of each wait in milliseconds; a wait ends as soon as its condition holds, so passing
// tests do not take this long.
constexpr int kWaitMs = 20000;
/// 2026-12-13 10:21:33.560 UTC, the clock's instant and the first reception time.
constexpr std::int64_t kFirstMs = 1797157293560;
// The first reception time in nanoseconds, the unit of the line timestamps the tests compare.
constexpr std::int64_t kFirstNs = kFirstMs * 1000000;

bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
    // Keeps the Qt event loop running while it polls, so the sender's replies and timers are
    // processed; returns false if `ms` pass first, which the callers' ASSERTs turn into failures.
    return QTest::qWaitFor(condition, ms);
}

/// Short waits, so that the tests do not sit out the real back-off and gathering.
InfluxOptions quickOptions(const std::string& url) {
    InfluxOptions options;
    options.url = url;
    options.station = "N0CALL";
    // The first back-off step of 20 ms is the "trying again in 20 ms" that the expected status
    // texts show.
    options.retry.first = milliseconds(20);
    options.retry.ceiling = milliseconds(80);
    options.requestTimeout = milliseconds(5000);
    // Beacons queued together are gathered for 50 ms, so the three beacons of the first test
    // arrive in one write.
    options.gatherTime = milliseconds(50);
    return options;
}

/// The frame after its KISS command byte of the numbered test beacon.
std::string beaconFrame(std::uint32_t number) {
    test::BeaconFields fields = test::TypicalFields();
    // The number lands in the beacon's tx_packets field (tx_packets=1i, 2i, ... in the expected
    // lines), so each beacon's line differs.
    fields.raw[7] = number;
    return test::KissBeacon(fields).substr(1);
}

/// The frame of the numbered test beacon in upper-case hex, as the rejected log holds it.
std::string frameHex(std::uint32_t number) {
    std::string hex;
    for (const char c : beaconFrame(number)) {
        // Each byte gives two digits, high nibble first, e.g. 0xC0 gives "C0"; the cast to uint8_t
        // keeps bytes above 0x7F from becoming negative indices.
        hex += "0123456789ABCDEF"[static_cast<std::uint8_t>(c) >> 4];
        hex += "0123456789ABCDEF"[static_cast<std::uint8_t>(c) & 0xF];
    }
    return hex;
}

/// The lines of request bodies, in order.
std::vector<std::string> linesOf(const std::vector<std::string>& bodies) {
    std::vector<std::string> lines;
    for (const std::string& body : bodies) {
        std::size_t start = 0;
        // Only text ended by '\n' is taken, so an empty body gives no lines; the sender ends every
        // line with '\n', as the expected bodies show.
        for (std::size_t end = body.find('\n'); end != std::string::npos;
             end = body.find('\n', start)) {
            lines.push_back(body.substr(start, end - start));
            start = end + 1;
        }
    }
    return lines;
}

/// The reception time of beacon `number` as queue() gives it: 20 s apart from kFirstMs on.
std::int64_t spacedMs(std::uint32_t number) {
    // Beacon 1 gets kFirstMs, beacon 4 gets kFirstMs + 60000.
    return kFirstMs + std::int64_t{20000} * (number - 1);
}

/// The lines of beacons `from`..`to` queued by queue().
std::vector<std::string> spacedLines(std::uint32_t from, std::uint32_t to) {
    std::vector<std::string> lines;
    for (std::uint32_t n = from; n <= to; ++n) {
        // Each beacon here has its own millisecond, so its line time is that millisecond times
        // 10^6.
        lines.push_back(NumberedBeaconLine(n, spacedMs(n) * 1000000));
    }
    return lines;
}

/// Every text `secret` could hide in.
bool holds(std::string_view text, const std::vector<std::string>& secrets) {
    // True when any of the secrets occurs anywhere in `text`; an empty list gives false.
    return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
        return text.find(secret) != std::string_view::npos;
    });
}

// Gives every test the outbox, the clock and the collected status texts from OutboxSenderFixture.
class InfluxForwarderTest : public test::OutboxSenderFixture {
protected:
    std::unique_ptr<InfluxForwarder> sender(const InfluxOptions& options) {
        // Each sender works on the fixture's outbox and clock; startKeepingStatuses gathers its
        // status texts into `statuses`, which the tests compare whole.
        auto made = std::make_unique<InfluxForwarder>(*m_outbox, options, m_clock);
        startKeepingStatuses(*made);
        return made;
    }

    /// Queues beacons `from`..`to` at spacedMs(n) as the live link does, and wakes `target`.
    void queue(std::uint32_t from, std::uint32_t to, InfluxForwarder& target) {
        for (std::uint32_t n = from; n <= to; ++n) {
            queueAt(n, spacedMs(n));
        }
        // A running sender is told by wake() that entries wait; a newly made sender, as in the
        // twelve-thousand test, starts on what is held without it.
        target.wake();
    }

    void queueAt(std::uint32_t number, std::int64_t ms,
                 std::optional<std::int64_t> nanoseconds = std::nullopt) {
        // An explicit time wins; otherwise m_times hands one out, and two beacons of the same
        // millisecond get times 1 ns apart (...560000000 and ...560000001 in the first test).
        const std::optional<std::int64_t> time = nanoseconds ? nanoseconds : m_times.next(ms);
        // Each entry holds the reception millisecond, the line time and the frame; the test fails
        // if the outbox does not append it.
        ASSERT_TRUE(m_outbox->append(QueuedBeaconEntry({ms, time, beaconFrame(number)})).appended);
    }

    // One spacing for the whole test, so times handed out stay distinct across all queueAt calls.
    InfluxTimeSpacing m_times;
};

// --- The requests, against the stand-in ---

struct RequestRow {
    // Becomes the suffix of the parameterized test's name through RowName.
    std::string name;
    std::string path;  ///< of INFLUX_URL
    std::string token;
    std::string user;
    std::string password;
    std::string target;         ///< what the server sees
    std::string authorization;  ///< the header the server sees; empty: none
    std::string label;          ///< the URL's path as the tooltip shows it
};

class InfluxRequestTest : public InfluxForwarderTest,
                          public ::testing::WithParamInterface<RequestRow> {};

TEST_P(InfluxRequestTest, CarriesTheLinesInOneWriteWithTheLogin) {
    const RequestRow& row = GetParam();
    // Every request is answered 204 with no body, so the first write succeeds.
    LoopbackHttpServer server([](const SeenRequest&) {
        return PlannedAnswer{204, "No Content", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    InfluxOptions options = quickOptions(server.url(row.path));
    options.token = row.token;
    options.user = row.user;
    options.password = row.password;
    auto influx = sender(options);
    // Two beacons received in the same millisecond, and one later.
    queueAt(1, kFirstMs);
    queueAt(2, kFirstMs);
    queueAt(3, kFirstMs + 1000);
    influx->wake();
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));

    // All three beacons go in one write because they were queued within the gathering time.
    ASSERT_EQ(1U, server.requests().size());
    const SeenRequest& request = server.requests().front();
    EXPECT_EQ("POST", request.method);
    // "&precision=ns" is appended to the query unless the URL already gives precision, as the
    // third row shows.
    EXPECT_EQ(row.target, request.target);
    EXPECT_EQ("text/plain; charset=utf-8", request.header("content-type"));
    EXPECT_EQ(row.authorization, request.header("authorization"));
    // The repeated millisecond gets +1 ns on the second line; the third beacon is 1 s later.
    EXPECT_EQ(
        "zephyra5,station=N0CALL,source=live obc_reboots=17i,reboot_cause=3i,"
        "battery_volt_mv=4000i,bat_solar_curr_ma=120i,system_curr_ma=-250i,battery_temp_c=21i,"
        "tx_pa_temp_c=25.3,tx_packets=1i,rx_packets=7654321i 1797157293560000000\n"
        "zephyra5,station=N0CALL,source=live obc_reboots=17i,reboot_cause=3i,"
        "battery_volt_mv=4000i,bat_solar_curr_ma=120i,system_curr_ma=-250i,battery_temp_c=21i,"
        "tx_pa_temp_c=25.3,tx_packets=2i,rx_packets=7654321i 1797157293560000001\n"
        "zephyra5,station=N0CALL,source=live obc_reboots=17i,reboot_cause=3i,"
        "battery_volt_mv=4000i,bat_solar_curr_ma=120i,system_curr_ma=-250i,battery_temp_c=21i,"
        "tx_pa_temp_c=25.3,tx_packets=3i,rx_packets=7654321i 1797157294560000000\n",
        request.body);
    // The tooltip shows the path with %20 read as a space, and the time of the last answer in
    // whole seconds.
    EXPECT_EQ("InfluxDB " + server.url(row.label) +
                  ": 3 sent, 0 waiting, 0 rejected, 0 dropped; last answer 204 No Content at "
                  "2026-12-13 10:21:33 UTC",
              influx->toolTipText());
    // A clean write yields no status text at all.
    EXPECT_EQ(std::vector<std::string>{}, statuses);
}

// Rows: a 1.x URL with user and password sent as Basic, a 2.x URL with a token sent as "Token",
// and a URL that already gives its precision with no login.
INSTANTIATE_TEST_SUITE_P(
    Rows, InfluxRequestTest,
    ::testing::Values(RequestRow{"OneXWithUserAndPassword", "/write?db=zephyra5", "", "station",
                                 "pw", "/write?db=zephyra5&precision=ns",
                                 "Basic c3RhdGlvbjpwdw==", "/write?db=zephyra5"},
                      RequestRow{"TwoXWithToken",
                                 "/api/v2/write?org=ground%20station&bucket=beacons", "tok", "", "",
                                 "/api/v2/write?org=ground%20station&bucket=beacons&precision=ns",
                                 "Token tok", "/api/v2/write?org=ground station&bucket=beacons"},
                      RequestRow{"PrecisionGivenAndNoLogin", "/write?precision=ns&db=zephyra5", "",
                                 "", "", "/write?precision=ns&db=zephyra5", "",
                                 "/write?precision=ns&db=zephyra5"}),
    test::RowName());

TEST_F(InfluxForwarderTest, TwelveThousandWaitingBeaconsGoInThreeRequests) {
    LoopbackHttpServer server([](const SeenRequest&) {
        return PlannedAnswer{204, "No Content", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    const std::string url = server.url("/write?db=zephyra5");
    // The cursor exists before the beacons are queued, as the running sender's does.
    sender(quickOptions(url)).reset();
    for (std::uint32_t n = 1; n <= 12000; ++n) {
        // Every beacon gets its own millisecond, so beacon n has the line time (kFirstMs + n) *
        // 10^6.
        queueAt(n, kFirstMs + n);
    }
    auto influx = sender(quickOptions(url));
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }, 60000));

    std::vector<std::size_t> sizes;
    for (const std::string& body : server.bodies()) {
        sizes.push_back(linesOf({body}).size());
    }
    // 12000 lines split as 5000 + 5000 + 2000, in queue order.
    EXPECT_EQ((std::vector<std::size_t>{5000, 5000, 2000}), sizes);
    const std::vector<std::string> lines = linesOf(server.bodies());
    ASSERT_EQ(12000U, lines.size());
    EXPECT_EQ(NumberedBeaconLine(1, (kFirstMs + 1) * 1000000), lines.front());
    EXPECT_EQ(NumberedBeaconLine(12000, (kFirstMs + 12000) * 1000000), lines.back());
    EXPECT_EQ(12000U, influx->counts().forwarded);
}

TEST_F(InfluxForwarderTest, EntriesWithoutALinePassWithoutARequest) {
    LoopbackHttpServer server([](const SeenRequest&) {
        return PlannedAnswer{204, "No Content", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    auto influx = sender(quickOptions(server.url("/write?db=zephyra5")));
    // A SiDS form of an earlier version, a beacon beyond InfluxDB's time range, a frame that
    // is no beacon, then a beacon.
    ASSERT_TRUE(m_outbox->append("noradID=99999&frame=86C0").appended);
    // With nullopt the time comes from m_times, the same as leaving the argument out.
    queueAt(1, kFirstMs, std::nullopt);
    // 9.3e15 ms times 10^6 would exceed the largest int64 (about 9.22e18), and no nanosecond time
    // is given.
    ASSERT_TRUE(m_outbox
                    ->append(QueuedBeaconEntry(
                        {std::int64_t{9300000000000000}, std::nullopt, beaconFrame(2)}))
                    .appended);
    // Ten 'x' bytes are no beacon frame, though the entry has a valid time.
    ASSERT_TRUE(m_outbox->append(QueuedBeaconEntry({kFirstMs, kFirstNs + 5, std::string(10, 'x')}))
                    .appended);
    influx->wake();
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));
    // Only beacon 1 makes a line; the other three entries are passed over.
    EXPECT_EQ(std::vector<std::string>{NumberedBeaconLine(1, kFirstNs) + "\n"}, server.bodies());

    // Only such entries: no request at all.
    ASSERT_TRUE(m_outbox->append("noradID=99999&frame=86C1").appended);
    influx->wake();
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));
    // No second request, yet nothing is left waiting: the passed-over entry still moves the cursor
    // on.
    EXPECT_EQ(1U, server.requestCount());
    EXPECT_EQ(0U, influx->counts().waiting);
}

// The database's cursor file deleted and the third beacon damaged while the outbox was closed:
// every whole beacon is written from the oldest on, both are said once, the lost one counted.
TEST_F(InfluxForwarderTest, ALostCursorAndADamagedEntryAreSaidOnceAndCounted) {
    LoopbackHttpServer server([](const SeenRequest&) {
        return PlannedAnswer{204, "No Content", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    const std::string url = server.url("/write?db=zephyra5");
    // The cursor for this URL exists before the beacons are queued, so its loss below is noticed
    // as a loss.
    ASSERT_TRUE(m_outbox->openCursor(InfluxCursorName(url)));
    for (std::uint32_t n = 1; n <= 5; ++n) {
        queueAt(n, spacedMs(n));
    }
    // Closes the outbox without its cursor files and damages the third entry (index 2); the
    // damaged segment's name is returned for the expected status.
    const std::string segment = closeWithoutCursorsAndDamage(2);
    ASSERT_NO_FATAL_FAILURE(openOutbox());

    auto influx = sender(quickOptions(url));
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));
    const std::vector<std::string> lines = spacedLines(1, 5);
    // Beacon 3 is missing; the four whole beacons arrive oldest first.
    EXPECT_EQ((std::vector<std::string>{lines[0], lines[1], lines[3], lines[4]}),
              linesOf(server.bodies()));
    EXPECT_EQ((std::vector<std::string>{
                  "InfluxDB: no record of what was sent; sending from the oldest entry held, 5 "
                  "entries",
                  "InfluxDB: the outbox segment " + segment + " is damaged: 1 entry lost"}),
              statuses);
    EXPECT_EQ(1U, influx->counts().damaged);
    EXPECT_NE(std::string::npos, influx->toolTipText().find("4 sent, 0 waiting, 0 rejected, "
                                                            "0 dropped, 1 damaged;"))
        << influx->toolTipText();
}

/// The stand-in answers as InfluxDB 1.x does to a batch with a bad line: it writes the good
/// lines, and answers 400 "partial write" for the batch.
PlannedAnswer refusing(const SeenRequest& request, std::string_view badLine,
                       std::vector<std::string>& written) {
    bool bad = false;
    // Every good line is kept as written even when the batch is refused, as InfluxDB 1.x does; a
    // batch without the bad line is answered 204.
    for (const std::string& line : linesOf({request.body})) {
        if (line == badLine) {
            bad = true;
        } else {
            written.push_back(line);
        }
    }
    if (bad) {
        return {400,
                "Bad Request",
                "{\"error\":\"partial write: unable to parse line dropped=1\"}",
                {{"X-Influxdb-Error", "partial write: unable to parse line dropped=1"}},
                false};
    }
    return {204, "No Content", "", {}, false};
}

TEST_F(InfluxForwarderTest, ABadLineGoesToTheRejectedLogOnceAndTheRestIsWritten) {
    const std::vector<std::string> lines = spacedLines(1, 12);
    std::vector<std::string> written;
    LoopbackHttpServer server(
        [&](const SeenRequest& request) { return refusing(request, lines[6], written); });
    ASSERT_TRUE(server.listen());
    const std::string url = server.url("/write?db=zephyra5");
    auto influx = sender(quickOptions(url));
    queue(1, 12, *influx);
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));

    // Every good line written (some more than once: the same point again), the bad one never.
    std::vector<std::string> good = lines;
    // Removes beacon 7 (index 6).
    good.erase(good.begin() + 6);
    EXPECT_EQ(std::set<std::string>(good.begin(), good.end()),
              std::set<std::string>(written.begin(), written.end()));
    // One tab-separated line in the rejected log: the clock's time with milliseconds, the URL, the
    // status, the answer body and the frame in hex.
    EXPECT_EQ("2026-12-13T10:21:33.560Z\t" + url +
                  "\t400 Bad Request\t{\"error\":\"partial write: unable to parse line "
                  "dropped=1\"}\t" +
                  frameHex(7) + "\n",
              ReadBytes(m_outbox->rejectedLogPath()));
    EXPECT_EQ(std::vector<std::string>{"InfluxDB: " + url +
                                       " refused a beacon (400 Bad Request: partial write: unable "
                                       "to parse line dropped=1); it is kept in " +
                                       m_outbox->rejectedLogPath()},
              statuses);
    const ForwardTargetCounts counts = influx->counts();
    // 11 of 12 beacons are forwarded; the refused one counts as rejected, not as waiting.
    EXPECT_EQ(11U, counts.forwarded);
    EXPECT_EQ(1U, counts.rejected);
    EXPECT_EQ(0U, counts.waiting);
}

TEST_F(InfluxForwarderTest, ABatchTooLargeIsSplitAndNothingIsRefused) {
    LoopbackHttpServer server([](const SeenRequest& request) {
        // Any body of more than three lines is refused as too large.
        return linesOf({request.body}).size() > 3
                   ? PlannedAnswer{413, "Request Entity Too Large", "", {}, false}
                   : PlannedAnswer{204, "No Content", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    auto influx = sender(quickOptions(server.url("/write?db=zephyra5")));
    queue(1, 12, *influx);
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));

    std::vector<std::string> taken;
    for (const std::string& body : server.bodies()) {
        // Only bodies of at most three lines were accepted; taken in request order they hold every
        // beacon exactly once and in order.
        if (linesOf({body}).size() <= 3) {
            for (const std::string& line : linesOf({body})) {
                taken.push_back(line);
            }
        }
    }
    EXPECT_EQ(spacedLines(1, 12), taken);
    EXPECT_EQ(0U, influx->counts().rejected);
    // A 413 is about size, not a bad line, so no rejected log is written.
    EXPECT_FALSE(std::filesystem::exists(m_outbox->rejectedLogPath()));
}

struct RetryRow {
    std::string name;
    PlannedAnswer first;  ///< the answer to the first write; the next ones are 204
    std::string token;
    std::string user;
    std::string password;
    std::string status;  ///< the status text, "URL" standing for the URL
};

class InfluxRetryTest : public InfluxForwarderTest,
                        public ::testing::WithParamInterface<RetryRow> {};

TEST_P(InfluxRetryTest, SaysWhatFailedOnceAndLosesNothing) {
    const RetryRow& row = GetParam();
    int calls = 0;
    LoopbackHttpServer server([&](const SeenRequest&) {
        // Only the first request gets the row's answer; every retry is answered 204.
        return ++calls == 1 ? row.first : PlannedAnswer{204, "No Content", "", {}, false};
    });
    ASSERT_TRUE(server.listen());
    const std::string url = server.url("/write?db=zephyra5");
    InfluxOptions options = quickOptions(url);
    options.token = row.token;
    options.user = row.user;
    options.password = row.password;
    // The NoAnswer row never answers, so a 300 ms timeout ends its first write quickly.
    options.requestTimeout = milliseconds(300);
    auto influx = sender(options);
    queue(1, 4, *influx);
    ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));

    // Exactly the failed write and one retry, with the same body, so nothing is lost or reordered.
    ASSERT_EQ(2U, server.requests().size());
    EXPECT_EQ(server.bodies().front(), server.bodies().back());
    EXPECT_EQ(spacedLines(1, 4), linesOf({server.bodies().back()}));
    std::string status = row.status;
    // Each row's status holds "URL", so find succeeds and the real URL is put in its place.
    status.replace(status.find("URL"), 3, url);
    // One text for the failure and one when the server is reached again.
    EXPECT_EQ((std::vector<std::string>{status, "InfluxDB: " + url + " reached again"}), statuses);
    EXPECT_EQ(4U, influx->counts().forwarded);
}

// Retry-After "1" makes the sender wait 1 s instead of the back-off; a Retry-After date in the
// past falls back to the 20 ms step; a refused login names the settings to check according to
// which login was given.
INSTANTIATE_TEST_SUITE_P(
    Rows, InfluxRetryTest,
    ::testing::Values(
        RetryRow{"ServerError",
                 {503, "Service Unavailable", "", {}, false},
                 "",
                 "",
                 "",
                 "InfluxDB: URL answered 503 Service Unavailable; trying again in 20 ms"},
        RetryRow{"TooManyRequestsWaitsAsAsked",
                 {429, "Too Many Requests", "", {{"Retry-After", "1"}}, false},
                 "",
                 "",
                 "",
                 "InfluxDB: URL answered 429 Too Many Requests; trying again in 1 s"},
        RetryRow{"TooManyRequestsWithADateInThePast",
                 {429,
                  "Too Many Requests",
                  "",
                  {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
                  false},
                 "",
                 "",
                 "",
                 "InfluxDB: URL answered 429 Too Many Requests; trying again in 20 ms"},
        RetryRow{"NoAnswer",
                 {204, "No Content", "", {}, true},
                 "",
                 "",
                 "",
                 "InfluxDB: URL not reached (no answer (timed out)); trying again in 20 ms"},
        RetryRow{"TokenRefused",
                 {401, "Unauthorized", "{\"code\":\"unauthorized\"}", {}, false},
                 "tok",
                 "",
                 "",
                 "InfluxDB: URL refused the login (401 Unauthorized): check INFLUX_TOKEN in "
                 "conf.ini; nothing is lost; trying again in 20 ms"},
        RetryRow{"PasswordRefused",
                 {403, "Forbidden", "", {}, false},
                 "",
                 "station",
                 "pw",
                 "InfluxDB: URL refused the login (403 Forbidden): check INFLUX_USER and "
                 "INFLUX_PASSWORD in conf.ini; nothing is lost; trying again in 20 ms"},
        RetryRow{"LoginMissing",
                 {401, "Unauthorized", "", {}, false},
                 "",
                 "",
                 "",
                 "InfluxDB: URL refused the login (401 Unauthorized): set INFLUX_USER and "
                 "INFLUX_PASSWORD (1.x) or INFLUX_TOKEN (2.x) in conf.ini; nothing is lost; trying "
                 "again in 20 ms"},
        RetryRow{
            "DatabaseMissing",
            {404, "Not Found", "{\"error\":\"database not found: \\\"zephyra5\\\"\"}", {}, false},
            "",
            "",
            "",
            "InfluxDB: URL answered 404 Not Found (database not found: \"zephyra5\"): check "
            "that the database (db=) or the org and bucket of INFLUX_URL exist; nothing is "
            "lost; trying again in 20 ms"}),
    test::RowName());

struct HugeAnswerRow {
    std::string name;
    int status;
    std::string reason;
    std::uint64_t requests;  ///< a refused batch of four is split down to single lines
    std::uint64_t forwarded;
    std::uint64_t rejected;
};

class InfluxHugeAnswerTest : public InfluxForwarderTest,
                             public ::testing::WithParamInterface<HugeAnswerRow> {};

TEST_P(InfluxHugeAnswerTest, IsCutAfterItsStartAndTheStatusDecides) {
    const HugeAnswerRow& row = GetParam();
    // A body of 2 GiB in pieces of 512 bytes, 5 ms apart, through a small send buffer.
    test::StreamingServerThread huge(
        {row.status, row.reason, std::uint64_t{2} << 30, 512, milliseconds(5), 4096});
    ASSERT_NE(0, huge.port());
    auto influx = sender(quickOptions(huge.url("/write?db=zephyra5")));
    queue(1, 4, *influx);
    // Waits until the server has also seen each request closed by the client, not only the sender
    // idle.
    ASSERT_TRUE(waitFor([&] { return influx->isIdle() && huge.closedByClient() == row.requests; }));

    EXPECT_EQ(row.requests, huge.requests());
    // No answer had more than 64 KiB of its body sent before the client closed the connection.
    EXPECT_GE(std::uint64_t{64 * 1024}, huge.mostBodyBytes());
    // 200 forwards all four in one request; 400 splits the batch 4 into 2+2 into four single
    // lines, 1 + 2 + 4 = 7 requests, all four rejected.
    EXPECT_EQ(row.forwarded, influx->counts().forwarded);
    EXPECT_EQ(row.rejected, influx->counts().rejected);
    // The status line alone decides the outcome, and it is kept as the last answer.
    EXPECT_EQ(DecimalText(row.status) + " " + row.reason, influx->counts().lastAnswer);
}

INSTANTIATE_TEST_SUITE_P(Rows, InfluxHugeAnswerTest,
                         ::testing::Values(HugeAnswerRow{"Ok", 200, "OK", 1, 4, 0},
                                           HugeAnswerRow{"BadRequest", 400, "Bad Request", 7, 0,
                                                         4}),
                         test::RowName());

TEST_F(InfluxForwarderTest, NoSecretIsShownInAnyTextOrFile) {
    const std::string token = "Zq7-token-never-shown-4711";
    const std::string password = "Pw9-never-shown-0815";
    // A careless server repeats what it was sent: the header, the target, the body.
    int calls = 0;
    std::vector<std::string> written;
    const std::vector<std::string> lines = spacedLines(1, 4);
    LoopbackHttpServer server([&](const SeenRequest& request) {
        const std::string echo = request.header("authorization") + " " + request.target;
        // The first three answers fail in three ways, each echoing the login header and target;
        // from the fourth on the server refuses beacon 2 and echoes them again.
        switch (++calls) {
            case 1:
                return PlannedAnswer{401,
                                     "Unauthorized " + echo,
                                     "{\"error\":\"" + echo + "\"}",
                                     {{"X-Influxdb-Error", echo}},
                                     false};
            case 2:
                return PlannedAnswer{404, "Not Found", "{\"message\":\"" + echo + "\"}", {}, false};
            case 3:
                return PlannedAnswer{503, "Unavailable " + echo, echo, {}, false};
            default:
                break;
        }
        PlannedAnswer answer = refusing(request, lines[1], written);
        answer.body += echo;
        answer.headers = {{"X-Influxdb-Error", echo}};
        return answer;
    });
    ASSERT_TRUE(server.listen());
    // The password sits in the URL's user part and query, and the token in the query as well.
    const std::string url = "http://admin:" + password +
                            "@127.0.0.1:" + DecimalText(server.port()) +
                            "/write?db=zephyra5&u=admin&p=" + password + "&token=" + token;
    // Runs once with the token and once with user and password; `calls` is reset so each sender
    // meets the same answers.
    for (const bool withToken : {true, false}) {
        SCOPED_TRACE(withToken ? "token" : "user and password");
        calls = 0;
        InfluxOptions options = quickOptions(url);
        options.token = withToken ? token : "";
        options.user = "admin";
        options.password = password;
        auto influx = sender(options);
        queue(1, 4, *influx);
        ASSERT_TRUE(waitFor([&] { return influx->isIdle(); }));
        const std::vector<std::string> secrets = {token, password,
                                                  "YWRtaW46UHc5LW5ldmVyLXNob3duLTA4MTU="};
        EXPECT_FALSE(holds(influx->toolTipText(), secrets)) << influx->toolTipText();
        for (const std::string& status : statuses) {
            EXPECT_FALSE(holds(status, secrets)) << status;
        }
        EXPECT_FALSE(holds(ReadBytes(m_outbox->rejectedLogPath()), secrets))
            << ReadBytes(m_outbox->rejectedLogPath());
        // Every file in the outbox folder is searched, not only the rejected log.
        for (const auto& file : std::filesystem::directory_iterator(m_outbox->folder())) {
            EXPECT_FALSE(holds(ReadBytes(file.path()), secrets)) << file.path();
        }
        // Each round's sender counts the one refused beacon.
        EXPECT_EQ(1U, influx->counts().rejected);
    }
    // The server did see the login, so the texts above had something to hide.
    EXPECT_NE(std::string::npos, server.requests().front().header("authorization").find(token));
    // At least the four failure texts were collected over the two rounds.
    EXPECT_GE(statuses.size(), 4U);
}

// --- A real InfluxDB 1.x ---

class InfluxServerTest : public InfluxForwarderTest {
protected:
    /// The database zephyra5 on a new server; the test is skipped when influxd cannot run.
    std::unique_ptr<InfluxDbServer> startInflux(bool auth = false) {
        auto influx =
            std::make_unique<InfluxDbServer>("/usr/bin/influxd", std::chrono::seconds(60), auth);
        // With auth the admin user is created first and its login set, so the later queries are
        // accepted.
        if (influx->running() && auth) {
            influx->query("CREATE USER admin WITH PASSWORD 'x' WITH ALL PRIVILEGES");
            influx->setLogin("admin", "x");
        }
        if (influx->running()) {
            // The database must exist before any write reaches it.
            EXPECT_EQ(200, influx->query("CREATE DATABASE zephyra5").status);
        }
        return influx;
    }
};

TEST_F(InfluxServerTest, NothingIsLostWhileTheDatabaseIsDown) {
    const auto influx = startInflux();
    if (!influx->running()) {
        // Without a runnable influxd the test is skipped rather than failed.
        PEER_UNAVAILABLE(influx->failure());
    }
    const std::string url = influx->url() + "/write?db=zephyra5";
    auto forwarder = sender(quickOptions(url));
    queue(1, 50, *forwarder);
    ASSERT_TRUE(waitFor([&] { return forwarder->isIdle(); }));

    // With the server stopped, beacons 51 to 100 cannot be sent.
    influx->stop();
    queue(51, 100, *forwarder);
    ASSERT_TRUE(
        waitFor([&] { return forwarder->counts().lastAnswer.starts_with("connection refused"); }));
    // Exactly the 50 beacons queued after the stop are held.
    EXPECT_EQ(50U, forwarder->counts().waiting);
    ASSERT_TRUE(influx->restart()) << influx->failure();
    ASSERT_TRUE(waitFor([&] { return forwarder->isIdle(); }));

    // All 100 points are stored once the server is back.
    EXPECT_EQ(100,
              test::SelectedCount(*influx, "zephyra5", "SELECT count(tx_packets) FROM zephyra5"));
    EXPECT_EQ(100U, forwarder->counts().forwarded);
    ASSERT_GE(statuses.size(), 2U);
    EXPECT_EQ("InfluxDB: " + url + " not reached (connection refused); trying again in 20 ms",
              statuses.front());
    EXPECT_EQ("InfluxDB: " + url + " reached again", statuses.back());
}

TEST_F(InfluxServerTest, AFieldTypeConflictRefusesThatBeaconOnly) {
    const auto influx = startInflux();
    if (!influx->running()) {
        PEER_UNAVAILABLE(influx->failure());
    }
    // An integer tx_pa_temp_c in the week of 2025-12-10 makes InfluxDB refuse a beacon of that
    // week (a decimal number there), and only it.
    constexpr std::int64_t kConflictNs = 1765324800000000000;
    // The integer point is written first so that the later decimal tx_pa_temp_c of beacon 5
    // conflicts with it.
    ASSERT_EQ(204, influx
                       ->write("zephyra5",
                               "zephyra5,source=live tx_pa_temp_c=1i " + DecimalText(kConflictNs))
                       .status);
    const std::string url = influx->url() + "/write?db=zephyra5";
    auto forwarder = sender(quickOptions(url));
    for (std::uint32_t n = 1; n <= 11; ++n) {
        // Beacon 5 is received 1000 ms after the conflicting point; the others keep their 20 s
        // spacing.
        queueAt(n, n == 5 ? kConflictNs / 1000000 + 1000 : spacedMs(n));
    }
    forwarder->wake();
    ASSERT_TRUE(waitFor([&] { return forwarder->isIdle(); }));

    EXPECT_EQ(10,
              test::SelectedCount(*influx, "zephyra5", "SELECT count(tx_packets) FROM zephyra5"));
    EXPECT_EQ(
        std::vector<std::string>{},
        test::SelectedPoints(*influx, "zephyra5", "SELECT * FROM zephyra5 WHERE tx_packets = 5"));
    const std::string rejected = ReadBytes(m_outbox->rejectedLogPath());
    // The rejected log holds exactly one line, for beacon 5.
    EXPECT_EQ(1U, std::count(rejected.begin(), rejected.end(), '\n')) << rejected;
    EXPECT_NE(std::string::npos, rejected.find("\t400 Bad Request\t")) << rejected;
    EXPECT_TRUE(rejected.ends_with("\t" + frameHex(5) + "\n")) << rejected;
    EXPECT_NE(std::string::npos, rejected.find("field type conflict")) << rejected;
    ASSERT_EQ(1U, statuses.size());
    EXPECT_TRUE(
        statuses.front().starts_with("InfluxDB: " + url + " refused a beacon (400 Bad Request: "))
        << statuses.front();
    EXPECT_EQ(1U, forwarder->counts().rejected);
    EXPECT_EQ(10U, forwarder->counts().forwarded);
}

TEST_F(InfluxServerTest, AWrongPasswordSaysWhatToCheckAndNothingIsLostOnceMended) {
    const auto influx = startInflux(true);
    if (!influx->running()) {
        PEER_UNAVAILABLE(influx->failure());
    }
    const std::string url = influx->url() + "/write?db=zephyra5";
    InfluxOptions options = quickOptions(url);
    options.user = "admin";
    options.password = "wrong";
    auto forwarder = sender(options);
    queue(1, 20, *forwarder);
    // Waits for the first status text rather than idleness, since the refused login keeps the
    // beacons waiting.
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    EXPECT_EQ("InfluxDB: " + url +
                  " refused the login (401 Unauthorized): check INFLUX_USER and "
                  "INFLUX_PASSWORD in conf.ini; nothing is lost; trying again in 20 ms",
              statuses.front());
    EXPECT_EQ(20U, forwarder->counts().waiting);

    // The mended settings make a new sender, which goes on where the cursor stands.
    forwarder.reset();
    options.password = "x";
    forwarder = sender(options);
    ASSERT_TRUE(waitFor([&] { return forwarder->isIdle(); }));
    EXPECT_EQ(20, test::SelectedCount(*influx, "zephyra5", "SELECT count(tx_packets) FROM zephyra5",
                                      "&u=admin&p=x"));
    // The mended login brings no further status text.
    EXPECT_EQ(1U, statuses.size());
}

}  // namespace
}  // namespace zephyra
