// The live link's figures over a fixed clock: the tooltip texts as a table, the quiet-time
// notices said once each way, the reconnect wait, and the duration texts.
#include "sources/link_status.h"

#include "support/named_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "support/fixed_clock.h"

namespace zephyra {
namespace {

using test::PrintTo;
using test::RowName;

// Milliseconds per second; at() uses it to turn seconds after the start into a clock time.
constexpr std::int64_t kSecond = 1000;

/// 2022-02-09 12:34:56.000 UTC, read as Central European time.
std::int64_t startTime() {
    const FixedClock clock({{2022, 2, 9, 13, 34, 56}, 0, 60});
    return UtcMilliseconds(clock);
}

// Seconds after startTime, as UTC milliseconds; the tooltip rows give every time this way.
std::int64_t at(std::int64_t seconds) {
    return startTime() + seconds * kSecond;
}

// beaconFrames and decodedBeacons are set to the same count. These are running receiver totals:
// LinkStatus shows the difference from the totals given when it was switched on or connected.
LiveReceiverCounts totals(std::uint64_t frames, std::uint64_t beacons, std::uint64_t logBytes) {
    LiveReceiverCounts counts;
    counts.frames = frames;
    counts.beaconFrames = beacons;
    counts.decodedBeacons = beacons;
    counts.loggedBytes = logBytes;
    return counts;
}

/// `counts` with `notStored` beacons that found the store full.
LiveReceiverCounts withNotStored(LiveReceiverCounts counts, std::uint64_t notStored) {
    counts.notStoredBeacons = notStored;
    return counts;
}

// A refusal by a local host adds a hint that names the port; the same refusal from another host
// does not. An Other failure with an empty detail ends without the colon.
TEST(LinkFailureTest, ReasonAndWhatToCheck) {
    struct Row {
        const char* name;
        LinkFailure failure;
        const char* host;
        std::uint16_t port;
        const char* detail;
        const char* text;
    };
    const Row rows[] = {
        {"RefusedHere", LinkFailure::Refused, "127.0.0.1", 8001, "",
         "connection refused by 127.0.0.1:8001: is the soundmodem or TNC running on this "
         "computer, with its KISS TCP server on port 8001?"},
        {"RefusedByLocalhost", LinkFailure::Refused, "LOCALHOST", 8100, "",
         "connection refused by LOCALHOST:8100: is the soundmodem or TNC running on this "
         "computer, with its KISS TCP server on port 8100?"},
        {"RefusedElsewhere", LinkFailure::Refused, "192.0.2.7", 8001, "",
         "connection refused by 192.0.2.7:8001"},
        {"HostNotFound", LinkFailure::HostNotFound, "NOSUCHHOST.INVALID", 8001, "",
         "host not found: NOSUCHHOST.INVALID (check TCP_SERVER in conf.ini)"},
        {"TimedOut", LinkFailure::TimedOut, "192.0.2.7", 8001, "",
         "no answer from 192.0.2.7:8001 (timed out)"},
        {"OtherWithDetail", LinkFailure::Other, "192.0.2.7", 8001, "Network unreachable",
         "connection to 192.0.2.7:8001 failed: Network unreachable"},
        {"OtherWithoutDetail", LinkFailure::Other, "192.0.2.7", 8001, "",
         "connection to 192.0.2.7:8001 failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, LinkFailureText(row.failure, row.host, row.port, row.detail));
    }
}

// A local host is "localhost" in any case, any 127.x.y.z address, or ::1 with or without brackets.
// The names that only begin like a local one, 1270.0.0.1, 127.EXAMPLE.ORG and LOCALHOST.ORG, are
// not local, and neither is an empty name.
TEST(LinkFailureTest, LocalHostsAreThisComputersNamesAndLoopbackAddresses) {
    struct Row {
        const char* host;
        bool local;
    };
    const Row rows[] = {
        {"localhost", true},
        {"LOCALHOST", true},
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"::1", true},
        {"[::1]", true},
        {"192.0.2.7", false},
        {"EXAMPLE.ORG", false},
        {"", false},
        {"1270.0.0.1", false},
        {"127.EXAMPLE.ORG", false},
        {"LOCALHOST.ORG", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(row.local, IsLocalHost(row.host));
    }
}

// Under 60 s the text is in seconds. Under an hour it is in whole minutes rounded down, so 119
// gives 1 min. From an hour on it is hours and minutes, with no days: 90061 s is 25 h 1 min 1 s
// and shows as 25 h 1 min. A negative count shows as 0 s.
TEST(LinkTimeTest, DurationTexts) {
    struct Row {
        std::int64_t seconds;
        const char* text;
    };
    const Row rows[] = {
        {0, "0 s"},          {12, "12 s"},        {59, "59 s"},
        {60, "1 min"},       {119, "1 min"},      {3599, "59 min"},
        {3600, "1 h 0 min"}, {3725, "1 h 2 min"}, {90061, "25 h 1 min"},
        {-5, "0 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(row.text, DurationText(row.seconds));
    }
}

// The delay is the configured seconds times 1000, and only when a wait is configured, the
// connection ended and the link is still switched on. The settings pair holds the reconnect
// seconds first, as the quiet tests' {nullopt, 600} show.
TEST(ReconnectPolicyTest, WaitsOnlyWhenSetEndedAndSwitchedOn) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> seconds;
        bool ended;
        bool switchedOn;
        std::optional<std::int64_t> delayMs;
    };
    const Row rows[] = {
        {"NotConfigured", std::nullopt, true, true, std::nullopt},
        {"EndedWhileOn", 5, true, true, 5000},
        {"LongestWait", 3600, true, true, 3600000},
        {"ClosedByTheUser", 5, false, true, std::nullopt},
        {"BoxCleared", 5, true, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.delayMs,
                  ReconnectDelayMs({row.seconds, std::nullopt}, row.ended, row.switchedOn));
    }
}

/// A history of the link and the tooltip it must give.
struct ToolTipCase {
    const char* name;
    std::function<void(LinkStatus&)> history;
    std::int64_t shownAt;  ///< seconds after the start
    LiveReceiverCounts shownWith;
    std::string toolTip;
};

class LinkToolTipTest : public testing::TestWithParam<ToolTipCase> {};

// Each link has a 5 s reconnect wait and no quiet time. The history runs first, then the tooltip
// is asked for at shownAt with the given totals.
TEST_P(LinkToolTipTest, TellsHowTheLinkIsDoing) {
    const ToolTipCase& c = GetParam();
    LinkStatus link({5, std::nullopt});
    c.history(link);
    EXPECT_EQ(c.toolTip, link.toolTip(at(c.shownAt), c.shownWith));
}

/// Switched on with earlier totals of 5 frames, 3 beacons and 500 log bytes, connected 2 s later.
void switchedOnAndConnected(LinkStatus& link) {
    link.switchedOn("127.0.0.1:8001", at(0), totals(5, 3, 500));
    link.connected(at(2), totals(5, 3, 500));
}

/// Then three frames, two of them beacons, by second 10; the server goes away at second 30.
void framesThenServerGone(LinkStatus& link) {
    switchedOnAndConnected(link);
    link.observe(at(10), totals(8, 5, 652));
    link.disconnected();
    link.retryPlanned(at(35));
}

// In ConnectedWithFrames, the totals go from 5, 3, 500 at switch-on to 8, 5, 652, giving 3 frames,
// 2 beacons and 152 log bytes. The last frame at second 10 is 12:35:06, shown at second 22 as 12 s
// ago. In WaitingToReconnect, a retry planned for second 35 and shown at 31 is "in 4 s".
INSTANTIATE_TEST_SUITE_P(
    Histories, LinkToolTipTest,
    testing::Values(ToolTipCase{"NeverSwitchedOn", [](LinkStatus&) {}, 0, totals(0, 0, 0),
                                "TCP client off"},
                    ToolTipCase{"Connecting",
                                [](LinkStatus& link) {
                                    // Never connected: "last connection: none", no frames counted,
                                    // and no last frame.
                                    link.switchedOn("127.0.0.1:8001", at(0), totals(5, 3, 500));
                                },
                                1, totals(5, 3, 500),
                                "127.0.0.1:8001: not connected\n"
                                "last connection: none\n"
                                "since switched on: 0 frames, 0 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 0 bytes written\n"
                                "no frame yet"},
                    ToolTipCase{"ConnectedWithFrames",
                                [](LinkStatus& link) {
                                    // Connected at second 2, so "connected since" is 12:34:58 UTC.
                                    switchedOnAndConnected(link);
                                    link.observe(at(10), totals(8, 5, 652));
                                },
                                22, totals(8, 5, 652),
                                "127.0.0.1:8001: connected since 2022-02-09 12:34:58 UTC\n"
                                "this connection: 3 frames, 2 beacons\n"
                                "since switched on: 3 frames, 2 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 152 bytes written\n"
                                "last frame 12 s ago (2022-02-09 12:35:06 UTC)"},
                    ToolTipCase{"WaitingToReconnect", framesThenServerGone, 31, totals(8, 5, 652),
                                "127.0.0.1:8001: not connected, next attempt in 4 s\n"
                                "last connection: 3 frames, 2 beacons\n"
                                "since switched on: 3 frames, 2 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 152 bytes written\n"
                                "last frame 21 s ago (2022-02-09 12:35:06 UTC)"},
                    ToolTipCase{"Reconnected",
                                [](LinkStatus& link) {
                                    // Connected again at second 35, which is 12:35:31. This
                                    // connection counts from 8, 5, 652 to 9, 6, 728: 1 frame and 1
                                    // beacon. Since switch-on the counts are 4 frames, 3 beacons
                                    // and 228 bytes. The last frame at 40 is 160 s before 200, so
                                    // it shows as 2 min ago. Here retryDone came before connected,
                                    // and reconnects is 1.
                                    framesThenServerGone(link);
                                    link.retryDone();
                                    link.connected(at(35), totals(8, 5, 652));
                                    link.observe(at(40), totals(9, 6, 728));
                                },
                                200, totals(9, 6, 728),
                                "127.0.0.1:8001: connected since 2022-02-09 12:35:31 UTC\n"
                                "this connection: 1 frame, 1 beacon\n"
                                "since switched on: 4 frames, 3 beacons\n"
                                "reconnects: 1\n"
                                "daily log: 228 bytes written\n"
                                "last frame 2 min ago (2022-02-09 12:35:36 UTC)"},
                    ToolTipCase{"SwitchedOff",
                                [](LinkStatus& link) {
                                    // Shown 3990 s after the last frame, which is 1 h 6 min. The
                                    // figures from before the switch-off stay in the tooltip.
                                    framesThenServerGone(link);
                                    link.switchedOff();
                                },
                                4000, totals(8, 5, 652),
                                "127.0.0.1:8001: TCP client off\n"
                                "last connection: 3 frames, 2 beacons\n"
                                "since switched on: 3 frames, 2 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 152 bytes written\n"
                                "last frame 1 h 6 min ago (2022-02-09 12:35:06 UTC)"},
                    ToolTipCase{"RefusedAndWaitingToReconnect",
                                [](LinkStatus& link) {
                                    // After a failure, the error text gets its own line, and the
                                    // retry at second 5, shown at second 1, is 4 s away.
                                    link.switchedOn("127.0.0.1:8001", at(0), totals(5, 3, 500));
                                    link.failed("connection refused by 127.0.0.1:8001");
                                    link.disconnected();
                                    link.retryPlanned(at(5));
                                },
                                1, totals(5, 3, 500),
                                "127.0.0.1:8001: not connected, next attempt in 4 s\n"
                                "last error: connection refused by 127.0.0.1:8001\n"
                                "last connection: none\n"
                                "since switched on: 0 frames, 0 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 0 bytes written\n"
                                "no frame yet"},
                    ToolTipCase{"ConnectedAfterAnError",
                                [](LinkStatus& link) {
                                    // Once connected, the last-error line is gone. Reconnects
                                    // stays 0: connected came after disconnected with no retryDone
                                    // between them.
                                    link.switchedOn("127.0.0.1:8001", at(0), totals(5, 3, 500));
                                    link.failed("connection refused by 127.0.0.1:8001");
                                    link.disconnected();
                                    link.connected(at(2), totals(5, 3, 500));
                                },
                                3, totals(5, 3, 500),
                                "127.0.0.1:8001: connected since 2022-02-09 12:34:58 UTC\n"
                                "this connection: 0 frames, 0 beacons\n"
                                "since switched on: 0 frames, 0 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 0 bytes written\n"
                                "no frame yet"},
                    ToolTipCase{"StoreFull",
                                [](LinkStatus& link) {
                                    // The store-full line appears only because notStoredBeacons is
                                    // 3. The other figures are as in ConnectedWithFrames.
                                    switchedOnAndConnected(link);
                                    link.observe(at(10), totals(8, 5, 652));
                                },
                                12, withNotStored(totals(8, 5, 652), 3),
                                "127.0.0.1:8001: connected since 2022-02-09 12:34:58 UTC\n"
                                "this connection: 3 frames, 2 beacons\n"
                                "since switched on: 3 frames, 2 beacons\n"
                                "store full: 1000 records kept, 3 beacons not stored\n"
                                "reconnects: 0\n"
                                "daily log: 152 bytes written\n"
                                "last frame 2 s ago (2022-02-09 12:35:06 UTC)"},
                    ToolTipCase{"SwitchedOnAgainStartsAnew",
                                [](LinkStatus& link) {
                                    // Switching on again takes the totals at second 50 as the new
                                    // start, so every count, the reconnects and the last frame
                                    // start over, with the new host name.
                                    framesThenServerGone(link);
                                    link.switchedOff();
                                    link.switchedOn("HOST:1", at(50), totals(8, 5, 652));
                                },
                                50, totals(8, 5, 652),
                                "HOST:1: not connected\n"
                                "last connection: none\n"
                                "since switched on: 0 frames, 0 beacons\n"
                                "reconnects: 0\n"
                                "daily log: 0 bytes written\n"
                                "no frame yet"}),
    RowName());

// With a 600 s quiet time, second 600 gives nothing and second 601 gives the notice: the quiet
// time must be passed, not just reached. The notice comes once, not again at 602 or 5000. When
// frames rise at 5001, "again" is said once. The quiet time is then counted from the last frame at
// 5002: 5602 is exactly 600 s and says nothing, and 5662 is 660 s, shown as 11 min.
TEST(LinkQuietTest, SaysOnceWhenQuietAndOnceWhenFramesComeBack) {
    LinkStatus link({std::nullopt, 600});
    link.switchedOn("127.0.0.1:8001", at(0), totals(0, 0, 0));
    EXPECT_EQ("", link.observe(at(600), totals(0, 0, 0)));
    EXPECT_EQ("no frame from 127.0.0.1:8001 for 10 min", link.observe(at(601), totals(0, 0, 0)));
    EXPECT_EQ("", link.observe(at(602), totals(0, 0, 0)));
    EXPECT_EQ("", link.observe(at(5000), totals(0, 0, 0)));

    EXPECT_EQ("frames from 127.0.0.1:8001 again", link.observe(at(5001), totals(1, 1, 76)));
    EXPECT_EQ("", link.observe(at(5002), totals(2, 2, 152)));

    // Quiet again, counted from the last frame.
    EXPECT_EQ("", link.observe(at(5602), totals(2, 2, 152)));
    EXPECT_EQ("no frame from 127.0.0.1:8001 for 11 min", link.observe(at(5662), totals(2, 2, 152)));
}

// 31 s is under a minute, so the notice is in seconds. A switched-off link never gives a notice.
// With no quiet time set, there is no notice after three days and no "again" when frames come.
TEST(LinkQuietTest, ShortQuietTimeInSecondsAndNothingWhenOffOrNotSet) {
    LinkStatus shortQuiet({std::nullopt, 30});
    shortQuiet.switchedOn("H:1", at(0), totals(0, 0, 0));
    EXPECT_EQ("no frame from H:1 for 31 s", shortQuiet.observe(at(31), totals(0, 0, 0)));

    LinkStatus switchedOff({std::nullopt, 30});
    switchedOff.switchedOn("H:1", at(0), totals(0, 0, 0));
    switchedOff.switchedOff();
    EXPECT_EQ("", switchedOff.observe(at(100), totals(0, 0, 0)));

    LinkStatus notSet({5, std::nullopt});
    notSet.switchedOn("H:1", at(0), totals(0, 0, 0));
    EXPECT_EQ("", notSet.observe(at(86400 * 3), totals(0, 0, 0)));
    EXPECT_EQ("", notSet.observe(at(86400 * 3 + 1), totals(1, 1, 76)));
}

}  // namespace
}  // namespace zephyra
