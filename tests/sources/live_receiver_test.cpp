// The live receive path without a socket: each complete frame of a stream, however it is split
// into arrivals, is logged, decoded and appended to the day's KISS log behind its timestamp.
#include "sources/live_receiver.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <new>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sources/kiss_import.h"
#include "support/fake_source_window.h"
#include "support/fixed_clock.h"
#include "support/live_test_support.h"
#include "support/live_window_path.h"
#include "support/named_rows.h"

namespace zephyra {
namespace {

using test::FakeSourceWindow;
using test::KissBeacon;
using test::KissFramed;
using test::NumberedKissBeacon;
using test::NumberedValues;
using test::PrintTo;
using test::ReadBytes;
using test::RowName;
using test::TempFolder;
using test::UnescapedFrames;
using test::WithBytes;

// The KISS frame end byte, kept as a char so it can be joined onto std::string pieces to build
// wire bytes.
constexpr char kFend = static_cast<char>(0xC0);

// Builds a reading with a zero UTC offset, so the receive times expected below are the clock's own
// fields without any shift. For example, the fixture's 12:34:56 with 789 ms shows up as
// "2022-02-09 12:34:56.789".
LocalReading utcReading(DateTime t, int milliseconds) {
    LocalReading r;
    r.local = t;
    r.milliseconds = milliseconds;
    r.utcOffsetMinutes = 0;
    return r;
}

/// A clock that moves on by one millisecond at every reading.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(std::int64_t startMs) : m_ms(startMs) {}
    // Each call returns the current count and then adds one millisecond. The seconds (ms / 1000)
    // become the civil time and ms % 1000 becomes the millisecond part. Starting at 23:59:59.999,
    // the first reading is that instant and the second is 00:00:00.000 of the next day.
    LocalReading now() const override {
        const std::int64_t ms = m_ms++;
        return utcReading(CivilFromSeconds(ms / 1000), static_cast<int>(ms % 1000));
    }

private:
    // Mutable, so that the const now() required by Clock can still step the count.
    mutable std::int64_t m_ms;
};

/// What a stream leaves behind once it has been received.
struct Outcome {
    // These are copies of the receiver's state, so one run can be compared with a run on a
    // different TelemetryState.
    std::int32_t recordCount = 0;
    std::vector<TelemetryRecord> records;
    std::string frameLog;
    std::string dailyLog;
};

class LiveReceiverTest : public testing::Test {
protected:
    // Channel 4 is selected, so each refresh after an arrival is expected to show up as the call
    // "Option1_Click 4".
    LiveReceiverTest() { state.SelectedChannel = 4; }

    // The date in the name matches the FixedClock's date. Tests that use another clock or folder
    // build their own paths.
    std::filesystem::path logPath() const { return folder.path() / "2022-02-09_talon_b.kss"; }
    std::string dailyLog() const { return ReadBytes(logPath()); }

    // RecordStore is read from index 1 to RecordCount, so records[n - 1] in the result holds
    // record n.
    Outcome outcome() const {
        Outcome o;
        o.recordCount = state.RecordCount;
        for (int n = 1; n <= state.RecordCount; ++n) {
            o.records.push_back(state.RecordStore[n]);
        }
        o.frameLog = state.FrameLog;
        o.dailyLog = dailyLog();
        return o;
    }

    // Members are initialised in declaration order, so state, window, regional and clock exist
    // before sources takes references to them. folder also exists before live uses its path.
    TelemetryState state;
    FakeSourceWindow window{state};
    RegionalFormats regional = RegionalFormats::Posix();
    FixedClock clock{utcReading({2022, 2, 9, 12, 34, 56}, 789)};
    SourceContext sources{state, window, regional, clock};
    TempFolder folder;
    test::WindowReceiver live{sources, folder.string()};
    // This is a reference into live, so it stays valid as long as the fixture does.
    LiveReceiver& receiver = live.receiver;
};

TEST_F(LiveReceiverTest, FramedBeaconRunsEveryStep) {
    const std::string beacon = KissBeacon(test::TypicalFields());
    const std::string wire = kFend + beacon + kFend;
    // The loop below checks only beacon.size() bytes, which is 44, the length shown in the frame
    // log. Index 44 lies just past the copied frame.
    state.FrameBuffer[44] = 0x5A;  // beyond the beacon: must keep what it held

    receiver.receive(wire);

    // 88 hex digits, that is the 44 frame bytes in uppercase with no separators.
    const std::string hex =
        "818283845A4550485952412D3561F13FF000000011000000030FA00078FF06001500FD0012D6870074CBB1";
    EXPECT_EQ(hex, state.FrameHexText);
    // A length line comes first, then one timestamped hex line. A second identical line follows,
    // which comes with the decoded record: the parameterised test counts records + 2 newlines.
    EXPECT_EQ(
        " | len:  | 044\r\n"
        "2022-02-09 12:34:56.789 | " +
            hex +
            "\r\n"
            "2022-02-09 12:34:56.789 | " +
            hex + "\r\n",
        state.FrameLog);
    // Bytes are compared as unsigned values, because FrameBuffer holds unsigned bytes while
    // std::string chars may be signed.
    for (std::size_t k = 0; k < beacon.size(); ++k) {
        ASSERT_EQ(static_cast<std::uint8_t>(beacon[k]), state.FrameBuffer[k]) << k;
    }
    EXPECT_EQ(0x5A, state.FrameBuffer[44]);

    ASSERT_EQ(1, state.RecordCount);
    const TelemetryRecord& r = state.RecordStore[1];
    EXPECT_EQ("2022-02-09 12:34:56.789", r.RxTime);
    // ObcTime is decoded from the beacon's own contents and is unrelated to the receive time.
    EXPECT_EQ("2022-01-26 12:34:56", r.ObcTime);
    EXPECT_EQ("25.3", r.Values[6]);
    EXPECT_EQ("ZEPHYRA-5", window.nameLabel());

    EXPECT_EQ((std::vector<std::string>{"Option1_Click 4"}),
              window.callsStartingWith("Option1_Click"));
    // The daily log gets a timestamp frame (FEND, type byte 0x09, the time text, FEND) followed by
    // the wire bytes exactly as they arrived.
    EXPECT_EQ(std::string("\xC0\x09") + "2022-02-09 12:34:56.789 UTC" + kFend + wire, dailyLog());
    // 2 leading bytes + 27 bytes of time text + 1 closing FEND + 46 wire bytes = 76.
    EXPECT_EQ(76u, dailyLog().size());
    // 46 is the wire size: 44 frame bytes plus the two FENDs.
    EXPECT_EQ((std::vector<std::string>{"status 46 bytes has been added to " + logPath().string()}),
              window.callsStartingWith("status "));
    EXPECT_EQ("2022-02-09 12:34:56.789 UTC", state.RxTimeText);
}

struct FrameCase {
    const char* name;
    std::string raw;      ///< the frame before escaping
    bool framed = true;   ///< sent between FENDs
    int records = 0;      ///< records it adds
    bool logged = false;  ///< it reaches FrameLog and the daily log
    std::string hexPart;  ///< a piece that its FrameHexText must hold
};

class LiveFrameTest : public LiveReceiverTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(LiveFrameTest, FrameIsHandledByItsLengthAndName) {
    const FrameCase& c = GetParam();
    // KissFramed escapes the raw frame and wraps it in FENDs. Without FENDs the bytes never close
    // a frame, so nothing is handled.
    const std::string wire = c.framed ? KissFramed(c.raw) : c.raw;

    receiver.receive(wire);

    EXPECT_EQ(c.records, state.RecordCount);
    // A frame that is not logged leaves no trace at all: no frame log, no log file, no status and
    // no refresh.
    if (!c.logged) {
        EXPECT_EQ("", state.FrameLog);
        EXPECT_FALSE(std::filesystem::exists(logPath()));
        EXPECT_TRUE(window.callsStartingWith("status").empty());
        EXPECT_TRUE(window.callsStartingWith("Option1_Click").empty());
        return;
    }
    EXPECT_NE(std::string::npos, state.FrameHexText.find(c.hexPart)) << state.FrameHexText;
    // One length line and one hex line per logged frame, plus one more line per stored record.
    EXPECT_EQ(c.records + 2, std::count(state.FrameLog.begin(), state.FrameLog.end(), '\n'));
    EXPECT_EQ(std::string("\xC0\x09") + "2022-02-09 12:34:56.789 UTC" + kFend + wire, dailyLog());
    // The status counts wire bytes, which for the escaped cases are more than the raw frame's
    // length.
    EXPECT_EQ(std::to_string(wire.size()) + " bytes has been added to " + logPath().string(),
              window.statusText());
    EXPECT_EQ((std::vector<std::string>{"Option1_Click 4"}),
              window.callsStartingWith("Option1_Click"));
}

// Only frames of exactly 44 bytes are logged: both 43 and 45 are dropped. A timestamp frame like
// the ones the log itself holds is also dropped. A changed first byte (0x10) still decodes. A
// frame with another satellite's name is logged but adds no record. The hex pieces of the escaped
// cases show that the frame holds the unescaped bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, LiveFrameTest,
    testing::Values(
        FrameCase{"PlainBeacon", NumberedKissBeacon(1), true, 1, true, "5A45"},
        // Battery voltage C0 DB goes over the wire as DB DC DB DD.
        FrameCase{"EscapedFendAndFescInPayload", WithBytes(NumberedKissBeacon(1), 26, "\xC0\xDB"),
                  true, 1, true, "C0DB"},
        // A data DB followed by a plain DC: DB DD DC on the wire, DB DC in the frame.
        FrameCase{"EscapedFescBeforePlainTfend", WithBytes(NumberedKissBeacon(1), 1, "\xDB\xDC"),
                  true, 1, true, "DBDC"},
        FrameCase{"CommandByteTen", WithBytes(NumberedKissBeacon(1), 0, "\x10"), true, 1, true,
                  "5A45"},
        FrameCase{"ForeignSatellite", WithBytes(NumberedKissBeacon(1), 5, "OTHERSAT1"), true, 0,
                  true, "4F54484552534154"},
        FrameCase{"FrameOfFortyThreeBytes", NumberedKissBeacon(1).substr(0, 43), true, 0, false,
                  ""},
        FrameCase{"FrameOfFortyFiveBytes", NumberedKissBeacon(1) + "\x01", true, 0, false, ""},
        FrameCase{"TimestampFrame", std::string("\x09") + "2022-02-09 12:34:56.789 UTC", true, 0,
                  false, ""},
        FrameCase{"BeaconWithoutFends", NumberedKissBeacon(1), false, 0, false, ""}),
    RowName());

TEST_F(LiveReceiverTest, StreamSplitAtEveryOffsetGivesTheSameRecordsAndLogs) {
    // The stream has leading noise before any FEND, and beacon 2 with escapes. It also has a
    // foreign frame, a 43-byte frame that is dropped, and two bare FENDs that make empty frames.
    // After beacon 5, a FEND opens a frame that never closes.
    const std::string stream = std::string("noise") + KissFramed(NumberedKissBeacon(1)) +
                               KissFramed(WithBytes(NumberedKissBeacon(2), 26, "\xC0\xDB")) +
                               KissFramed(WithBytes(NumberedKissBeacon(3), 5, "OTHERSAT1")) +
                               KissFramed(NumberedKissBeacon(4).substr(0, 43)) + kFend + kFend +
                               KissFramed(NumberedKissBeacon(5)) + kFend + "unfinished";

    receiver.receive(stream);
    const Outcome whole = outcome();
    // Beacons 1, 2 and 5 are stored. The foreign frame is logged but not stored.
    ASSERT_EQ(3, whole.recordCount);
    EXPECT_EQ(NumberedValues(5), whole.records[2].Values);
    // The logged frames are beacons 1, 2 and 5 plus the foreign frame. The short frame, the empty
    // frames and the unfinished tail are not logged.
    EXPECT_EQ(4u, receiver.counts().loggedFrames);
    // C0 DB is written as DB DC DB DD on the wire, so beacon 2's entry is 78 bytes instead of 76.
    EXPECT_EQ(4u * 76u + 2u, whole.dailyLog.size());  // one escaped pair adds two bytes

    // The cut runs from 0 to stream.size() inclusive, so an empty first arrival and an empty
    // second arrival are both tried. Each cut gets its own state, window and folder so no result
    // carries over. The fixed clock can be shared because it always gives the same time.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        TelemetryState splitState;
        FakeSourceWindow splitWindow(splitState);
        TempFolder splitFolder;
        test::WindowReceiver splitLive({splitState, splitWindow, regional, clock},
                                       splitFolder.string());
        LiveReceiver& split = splitLive.receiver;
        split.receive(std::string_view(stream).substr(0, cut));
        split.receive(std::string_view(stream).substr(cut));

        ASSERT_EQ(whole.recordCount, splitState.RecordCount);
        for (int n = 1; n <= whole.recordCount; ++n) {
            EXPECT_EQ(whole.records[static_cast<std::size_t>(n - 1)].Values,
                      splitState.RecordStore[n].Values);
        }
        EXPECT_EQ(whole.frameLog, splitState.FrameLog);
        EXPECT_EQ(whole.dailyLog, ReadBytes(splitFolder.path() / "2022-02-09_talon_b.kss"));
    }
}

// Fifty beacons arrive in one arrival and are all handled before a single refresh and a single
// status line.
TEST_F(LiveReceiverTest, ManyBeaconsInOneArrivalSelectTheChannelOnce) {
    std::string stream;
    for (std::uint32_t n = 1; n <= 50; ++n) {
        stream += KissFramed(NumberedKissBeacon(n));
    }
    receiver.receive(stream);

    ASSERT_EQ(50, state.RecordCount);
    EXPECT_EQ(NumberedValues(50), state.RecordStore[50].Values);
    EXPECT_EQ((std::vector<std::string>{"Option1_Click 4"}),
              window.callsStartingWith("Option1_Click"));
    // 50 × 76 = 3800 bytes, because each beacon gets its own timestamp frame even within one
    // arrival.
    EXPECT_EQ(50u * 76u, dailyLog().size());
    // The one status sums the wire bytes of the arrival: 50 × 46 = 2300.
    EXPECT_EQ(
        (std::vector<std::string>{"status 2300 bytes has been added to " + logPath().string()}),
        window.callsStartingWith("status "));
}

/// What the beacon observer was told of one beacon.
struct Seen {
    // PrintTo writes -1 when this is empty, so a missing instant is visible in a failure message.
    std::optional<std::int64_t> instant;
    std::string text;
    std::int64_t packets;  ///< the "TX Packets" channel, which numbers the test beacons
    std::string frame;
    std::string logPath;
    // The defaulted equality compares every field, including the frame bytes and the log path.
    friend bool operator==(const Seen&, const Seen&) = default;
    friend void PrintTo(const Seen& s, std::ostream* out) {
        *out << s.instant.value_or(-1) << " " << s.text << " #" << s.packets << " "
             << s.frame.size() << " bytes " << s.logPath;
    }
};

TEST_F(LiveReceiverTest, TheObserverSeesEachDecodedBeaconWithItsTimeFrameAndLog) {
    std::vector<Seen> seen;
    // The time text and the frame are copied into std::string, so each Seen entry owns its data
    // after the callback returns.
    live.path.watchBeacons([&](const ReceivedBeacon& b) {
        seen.push_back({b.time.instant, std::string(b.time.text), b.beacon.raw[7],
                        std::string(b.frame), b.logPath});
    });
    // Another satellite's frame of beacon length is logged but not decoded.
    const std::string stranger = WithBytes(NumberedKissBeacon(2), kNameOffset + 1, "X");
    receiver.receive(KissFramed(NumberedKissBeacon(1)) + KissFramed(stranger) +
                     KissFramed(NumberedKissBeacon(3)));

    const std::int64_t at = 1644410096789;  // 2022-02-09 12:34:56.789 UTC
    const std::string text = "2022-02-09 12:34:56.789";
    // The frame comes without its KISS command byte, escapes undone.
    const std::string first = NumberedKissBeacon(1).substr(1);
    const std::string third = NumberedKissBeacon(3).substr(1);
    // Only beacons 1 and 3 reach the observer, in order. Both share the fixed clock's instant and
    // the same day's log.
    EXPECT_EQ((std::vector<Seen>{{at, text, 1, first, logPath().string()},
                                 {at, text, 3, third, logPath().string()}}),
              seen);
    EXPECT_EQ(2, state.RecordCount);
}

TEST_F(LiveReceiverTest, DailyLogReadsBackAsTheSameBeacons) {
    receiver.receive(KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2)));
    // The inserted bytes must be escaped on the wire, so reading the log back also checks that
    // escaping is undone.
    receiver.receive(KissFramed(WithBytes(NumberedKissBeacon(3), 40, "\xC0\xC0\xDB\xDB")));
    const std::string log = dailyLog();

    // Three beacons give six frames, alternating timestamp and beacon. This holds even though they
    // came in two separate arrivals.
    const std::vector<std::string> frames = UnescapedFrames(log);
    ASSERT_EQ(6u, frames.size());
    for (std::size_t k = 0; k < frames.size(); k += 2) {
        EXPECT_EQ(std::string("\x09") + "2022-02-09 12:34:56.789 UTC", frames[k]);
    }
    EXPECT_EQ(NumberedKissBeacon(1), frames[1]);
    EXPECT_EQ(NumberedKissBeacon(2), frames[3]);
    EXPECT_EQ(WithBytes(NumberedKissBeacon(3), 40, "\xC0\xC0\xDB\xDB"), frames[5]);

    TelemetryState imported;
    FakeSourceWindow importWindow(imported);
    // Importing reads the receive time from the timestamp frames. That text keeps " UTC", unlike
    // the live RxTime checked in the first test.
    ImportKissBytes({imported, importWindow, regional}, log);
    ASSERT_EQ(state.RecordCount, imported.RecordCount);
    for (int n = 1; n <= state.RecordCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(state.RecordStore[n].Values, imported.RecordStore[n].Values);
        EXPECT_EQ(state.RecordStore[n].ObcTime, imported.RecordStore[n].ObcTime);
        EXPECT_EQ("2022-02-09 12:34:56.789 UTC", imported.RecordStore[n].RxTime);
    }
}

TEST_F(LiveReceiverTest, UnwritableLogIsReportedAndReceivingGoesOn) {
    // A file stands where the log folder should be: the folder cannot be made.
    const std::filesystem::path missing = folder.path() / "missing";
    // An empty file named "missing" takes the folder's place, so creating the directory fails with
    // ENOTDIR.
    folder.write("missing", "");
    test::WindowReceiver lostLive(sources, missing.string());
    LiveReceiver& lost = lostLive.receiver;
    const std::string path = (missing / "2022-02-09_talon_b.kss").string();

    lost.receive(KissFramed(NumberedKissBeacon(1)));
    EXPECT_EQ(1, state.RecordCount);
    // Decoding and the frame log go on even though the log write failed: three lines for one
    // stored beacon.
    EXPECT_EQ(3, std::count(state.FrameLog.begin(), state.FrameLog.end(), '\n'));
    EXPECT_EQ("46 bytes could not be added to " + path + ": Not a directory", window.statusText());
    EXPECT_EQ(1u, lost.counts().logFailures);
    EXPECT_EQ("2022-02-09 12:34:56.789 UTC", state.RxTimeText);

    // Once a real folder replaces the file, the same receiver writes the next frame. A failure is
    // not remembered across frames.
    std::filesystem::remove(missing);
    std::filesystem::create_directory(missing);
    lost.receive(KissFramed(NumberedKissBeacon(2)));
    EXPECT_EQ(2, state.RecordCount);
    EXPECT_EQ("46 bytes has been added to " + path, window.statusText());
    // Only beacon 2's 76 bytes are there; the frame that failed earlier is not written later.
    EXPECT_EQ(76u, ReadBytes(path).size());
}

TEST_F(LiveReceiverTest, FifoInPlaceOfTheLogIsRefusedWithoutWaiting) {
    const std::string path = folder.file("2022-02-09_talon_b.kss");
    // A blocking open of a FIFO for writing waits for a reader. The test expects the path to be
    // refused as not a regular file instead.
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
    test::WindowReceiver pipedLive(sources, folder.string());
    LiveReceiver& piped = pipedLive.receiver;

    piped.receive(KissFramed(NumberedKissBeacon(1)));
    EXPECT_EQ(1, state.RecordCount);
    EXPECT_EQ("46 bytes could not be added to " + path + ": is not a regular file",
              window.statusText());
    EXPECT_EQ(1u, piped.counts().logFailures);
}

TEST_F(LiveReceiverTest, SymbolicLinkInPlaceOfTheLogIsRefusedAndItsTargetUntouched) {
    struct Row {
        const char* name;
        bool targetExists;
    };
    // One link points at an existing file and one points at a path that does not exist.
    const Row rows[] = {{"LinkToAFile", true}, {"LinkToNothing", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder logs;
        TempFolder elsewhere;
        const std::filesystem::path target = elsewhere.path() / "target.kss";
        if (row.targetExists) {
            elsewhere.write("target.kss", "kept");
        }
        const std::string path = logs.file("2022-02-09_talon_b.kss");
        // The link is made at the log's path and points into another folder.
        std::filesystem::create_symlink(target, path);
        test::WindowReceiver linkedLive(sources, logs.string());
        LiveReceiver& linked = linkedLive.receiver;

        linked.receive(KissFramed(NumberedKissBeacon(1)));
        EXPECT_EQ("46 bytes could not be added to " + path + ": is not a regular file",
                  window.statusText());
        EXPECT_EQ(1u, linked.counts().logFailures);
        // The receiver neither creates the missing target nor changes the existing one, and the
        // link itself stays in place.
        EXPECT_EQ(row.targetExists, std::filesystem::exists(target));
        if (row.targetExists) {
            EXPECT_EQ("kept", ReadBytes(target));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
}

/// Where the record position stands before an arrival and where it must stand after it.
struct FollowCase {
    const char* name;
    int recordsBefore;
    int positionBefore;
    bool followNewest;
    std::string positionText;  ///< Text2 after the arrival of two beacons
    int shownRecord;           ///< the record the panel shows then
};

class LiveFollowTest : public LiveReceiverTest, public testing::WithParamInterface<FollowCase> {};

TEST_P(LiveFollowTest, PanelShowsTheRecordAtThePositionAfterAnArrival) {
    const FollowCase& c = GetParam();
    // The record count and the scroll bar are set by hand to put the panel at a known position
    // before the arrival.
    state.RecordCount = c.recordsBefore;
    window.scroll().setMaximum(c.recordsBefore);
    window.scroll().setPosition(c.positionBefore);
    ASSERT_EQ(c.positionBefore, window.recordPosition());
    live.path.shown.setFollowNewest(c.followNewest);
    // Calls made during setup are cleared, so only the arrival's calls are searched for their
    // order below.
    window.clearCalls();

    receiver.receive(KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2)));
    EXPECT_EQ(c.positionText, window.positionText());
    EXPECT_EQ(c.shownRecord, window.shownRecord());
    // The panel is refreshed last by the scroll bar's change handling, after the selection.
    const std::vector<std::string> calls = window.calls();
    // HScroll1_Change is searched for from the selection onward, so the test fails if the refresh
    // happens only before the channel selection.
    const auto selection = std::find(calls.begin(), calls.end(), "Option1_Click 4");
    ASSERT_NE(calls.end(), selection);
    EXPECT_NE(calls.end(), std::find(selection, calls.end(), "HScroll1_Change"));
}

// The position moves only when it stands on the newest record and following is on. For example, 5
// records at position 5 go to 7 of 7. Position 2 stays at 2 whether or not following is on. After
// a reset (0 records), two beacons show 2 of 2. A full store of 1000 records stays at 1000 of
// 1000, because new beacons are not stored.
INSTANTIATE_TEST_SUITE_P(
    Positions, LiveFollowTest,
    testing::Values(FollowCase{"EarlierRecordStays", 5, 2, false, "#2 / 7", 2},
                    FollowCase{"NewestRecordStaysWithoutFollowing", 5, 5, false, "#5 / 7", 5},
                    FollowCase{"NewestRecordIsFollowed", 5, 5, true, "#7 / 7", 7},
                    FollowCase{"EarlierRecordStaysWhenFollowing", 5, 2, true, "#2 / 7", 2},
                    FollowCase{"FirstBeaconsAfterAResetAreFollowed", 0, 1, true, "#2 / 2", 2},
                    FollowCase{"FullStoreStaysOnItsNewest", kStoreSize, kStoreSize, true,
                               "#1000 / 1000", kStoreSize}),
    RowName());

TEST_F(LiveReceiverTest, FullStoreIsSaidOncePerConnectionAndCounted) {
    // The store starts full, so no beacon of this test is stored.
    state.RecordCount = kStoreSize;
    const std::string full =
        "; 1000 records kept, further beacons not stored (File, History... shows all)";
    const std::string added = " bytes has been added to " + logPath().string();

    receiver.receive(KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2)));
    // 92 = 2 × 46 wire bytes in one arrival, and the note about the full store is added to the
    // first status.
    EXPECT_EQ("92" + added + full, window.statusText());
    receiver.receive(KissFramed(NumberedKissBeacon(3)));
    // The same connection does not repeat the note.
    EXPECT_EQ("46" + added, window.statusText());

    // After reset() the note is given once again.
    receiver.reset();  // a new connection
    receiver.receive(KissFramed(NumberedKissBeacon(4)));
    EXPECT_EQ("46" + added + full, window.statusText());

    EXPECT_EQ(kStoreSize, state.RecordCount);
    // Beacons are still decoded and counted while the store is full, and all four reach the daily
    // log (4 × 76 = 304 bytes).
    EXPECT_EQ(4u, receiver.counts().decodedBeacons);
    EXPECT_EQ(4u, receiver.counts().notStoredBeacons);
    EXPECT_EQ(4u * 76u, dailyLog().size());
}

TEST_F(LiveReceiverTest, StoreFillingUpDuringAConnectionIsSaidWhenTheFirstBeaconIsLeftOut) {
    // One free slot: the first beacon fills it without any note, and the second is the first one
    // left out.
    state.RecordCount = kStoreSize - 1;
    receiver.receive(KissFramed(NumberedKissBeacon(1)));
    EXPECT_EQ("46 bytes has been added to " + logPath().string(), window.statusText());
    EXPECT_EQ(0u, receiver.counts().notStoredBeacons);

    receiver.receive(KissFramed(NumberedKissBeacon(2)));
    EXPECT_EQ("46 bytes has been added to " + logPath().string() +
                  "; 1000 records kept, further beacons not stored (File, History... shows all)",
              window.statusText());
    EXPECT_EQ(1u, receiver.counts().notStoredBeacons);
}

TEST_F(LiveReceiverTest, AllocationFailureInTheRefreshIsReportedAfterTheLogIsWritten) {
    class FailingWindow : public FakeSourceWindow {
    public:
        using FakeSourceWindow::FakeSourceWindow;
        // The refresh throws, so the expected status shows the failure is caught. The record and
        // the log were already written.
        void Option1_Click(int) override { throw std::bad_alloc(); }
    } failing(state);
    // The failing window replaces the fixture's window, so its statusText holds the report.
    test::WindowReceiver starvedLive({state, failing, regional, clock}, folder.string());
    LiveReceiver& starved = starvedLive.receiver;

    starved.receive(KissFramed(NumberedKissBeacon(1)));
    EXPECT_EQ(1, state.RecordCount);
    EXPECT_EQ(76u, dailyLog().size());
    EXPECT_EQ("memory ran out while showing the frames received; they are in " + logPath().string(),
              failing.statusText());
}

TEST_F(LiveReceiverTest, AllocationFailureHandingOnABeaconIsReportedAfterTheLogIsWritten) {
    // The observer throws for every beacon it is given.
    live.path.watchBeacons([](const ReceivedBeacon&) { throw std::bad_alloc(); });

    receiver.receive(KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2)));
    EXPECT_EQ(2, state.RecordCount);
    EXPECT_EQ(2u * 76u, dailyLog().size());
    // Exactly one memory message follows the write status for the whole arrival, even though both
    // beacons are stored and logged.
    EXPECT_EQ((std::vector<std::string>{
                  "status 92 bytes has been added to " + logPath().string(),
                  "status memory ran out while showing the frames received; they are in " +
                      logPath().string()}),
              window.callsStartingWith("status "));
}

TEST_F(LiveReceiverTest, ArrivalAcrossMidnightGoesToBothDaysWithOneTimePerFrame) {
    // The clock moves on at every reading; each frame reads it once, so its record, its
    // timestamp frame, the day of its log and the time its observer gets are one instant.
    const std::int64_t start = SecondsFromCivil({2022, 2, 9, 23, 59, 59}) * 1000 + 999;
    SteppingClock stepping(start);
    test::WindowReceiver lateLive({state, window, regional, stepping}, folder.string());
    LiveReceiver& late = lateLive.receiver;
    std::vector<std::pair<std::int64_t, std::string>> seen;
    lateLive.path.watchBeacons([&](const ReceivedBeacon& b) {
        seen.emplace_back(b.time.instant.value_or(-1), b.logPath);
    });

    late.receive(KissFramed(NumberedKissBeacon(1)) + KissFramed(NumberedKissBeacon(2)));

    ASSERT_EQ(2, state.RecordCount);
    EXPECT_EQ("2022-02-09 23:59:59.999", state.RecordStore[1].RxTime);
    EXPECT_EQ("2022-02-10 00:00:00.000", state.RecordStore[2].RxTime);
    // The first day's file holds only beacon 1 with its own time.
    EXPECT_EQ(std::string("\xC0\x09") + "2022-02-09 23:59:59.999 UTC" + kFend +
                  KissFramed(NumberedKissBeacon(1)),
              dailyLog());
    const std::filesystem::path nextDay = folder.path() / "2022-02-10_talon_b.kss";
    EXPECT_EQ(std::string("\xC0\x09") + "2022-02-10 00:00:00.000 UTC" + kFend +
                  KissFramed(NumberedKissBeacon(2)),
              ReadBytes(nextDay));
    // The two instants are one millisecond apart, and each beacon is given the path of the file
    // its own day selected.
    EXPECT_EQ((std::vector<std::pair<std::int64_t, std::string>>{
                  {1644451199999, logPath().string()},  // 2022-02-09 23:59:59.999 UTC
                  {1644451200000, nextDay.string()}}),  // 2022-02-10 00:00:00.000 UTC
              seen);
    // Because the arrival writes to two files, there is one status per file instead of one summed
    // status.
    EXPECT_EQ((std::vector<std::string>{"status 46 bytes has been added to " + logPath().string(),
                                        "status 46 bytes has been added to " + nextDay.string()}),
              window.callsStartingWith("status "));
}

TEST_F(LiveReceiverTest, ResetForgetsTheUnfinishedFrame) {
    const std::string wire = KissFramed(NumberedKissBeacon(1));
    // The first 20 bytes hold the opening FEND and part of beacon 1. reset() drops them.
    receiver.receive(wire.substr(0, 20));
    receiver.reset();
    // Without its opening FEND, the remaining 26 bytes of beacon 1 are discarded up to their
    // closing FEND. That FEND and beacon 2's opening FEND form an empty frame, which is ignored.
    receiver.receive(wire.substr(20) + KissFramed(NumberedKissBeacon(2)));

    // The old tail's closing FEND only opens a frame; the next beacon is whole.
    ASSERT_EQ(1, state.RecordCount);
    EXPECT_EQ(NumberedValues(2), state.RecordStore[1].Values);
}

TEST(DailyLogPathTest, FolderDateAndSuffix) {
    struct Row {
        const char* folder;
        const char* path;
    };
    // A trailing slash does not double the separator, and an empty folder gives the bare file
    // name.
    const Row rows[] = {
        {"/opt/zephyra", "/opt/zephyra/2022-02-09_talon_b.kss"},
        {"/opt/zephyra/", "/opt/zephyra/2022-02-09_talon_b.kss"},
        {"", "2022-02-09_talon_b.kss"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        // Only the date part of the time text goes into the name: 23:59:59.999 still names
        // 2022-02-09.
        EXPECT_EQ(row.path, DailyLogPath(row.folder, "2022-02-09 23:59:59.999"));
    }
}

TEST_F(LiveReceiverTest, MissingLogFolderIsMadeAtTheFirstWrite) {
    // Neither "share" nor the folder below it exists yet. Both must be created by the first write.
    const std::filesystem::path logs = folder.path() / "share" / "zephyra5-decoder";
    test::WindowReceiver receivingLive(sources, logs.string());
    LiveReceiver& receiving = receivingLive.receiver;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "share"));

    receiving.receive(KissFramed(NumberedKissBeacon(1)));
    const std::string path = (logs / "2022-02-09_talon_b.kss").string();
    EXPECT_EQ("46 bytes has been added to " + path, window.statusText());
    EXPECT_EQ(76u, ReadBytes(path).size());
    // Masking with perms::all keeps the permission bits only, so the folder must be owner-only
    // (0700).
    EXPECT_EQ(std::filesystem::perms::owner_all,
              std::filesystem::status(logs).permissions() & std::filesystem::perms::all);
}

}  // namespace
}  // namespace zephyra
