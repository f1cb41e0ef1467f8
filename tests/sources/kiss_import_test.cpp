// The KISS log import: frames, lengths, timestamps, file layouts and unreadable files.
#include "sources/kiss_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// kBeacon is beacon number 1 as a frame, its command byte included. It is 44 bytes long, the one
// length the import decodes, as the length rows show.
const std::string kFend = Bytes({0xC0});
const std::string kBeacon = NumberedKissBeacon(1);

// The same fields with another name: the import logs this beacon but makes no record of it.
std::string OtherSatelliteBeacon() {
    BeaconFields fields = TypicalFields();
    fields.name = "OTHERSAT1";
    return KissBeacon(fields);
}

/// A beacon whose payload holds both bytes that must be escaped.
std::string BeaconWithEscapedBytes() {
    // Both words hold C0 and DB bytes. As numbers, 0xC0DBC0DB is 3235627227 and 0xDBC0 is 56256,
    // the values the record must show.
    BeaconFields fields = TypicalFields();
    fields.raw[0] = 0xC0DBC0DB;
    fields.raw[2] = 0xDBC0;
    return KissBeacon(fields);
}

// This is the line the import writes before each frame. DataLines passes the whole frame size,
// command byte included.
std::string LengthLine(int length) {
    return " | len:  | " + std::to_string(length) + "\r\n";
}

// One row: the file's bytes, the FrameLog text it must give, and the RecordCount it must reach.
struct ImportCase {
    const char* name;
    std::string file;
    std::string frameLog;
    int records;
};

class KissImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(KissImportTest, LogsAndDecodes) {
    const ImportCase& c = GetParam();
    ImportRig rig;
    // RxTimeText starts as "T0", so every log line begins with a known reception time, as
    // DataLines expects.
    rig.state.RxTimeText = "T0";
    ImportKissBytes(rig.core, c.file);
    EXPECT_EQ(c.frameLog, rig.state.FrameLog);
    EXPECT_EQ(c.records, rig.state.RecordCount);
}

// The log of a frame that is not decoded: the length line, then the reception time and the payload
// hex without the command byte.
std::string DataLines(std::string_view frame) {
    return LengthLine(static_cast<int>(frame.size())) + "T0 | " + Hex(frame.substr(1)) + "\r\n";
}

/// The length line and the import's reception line, then the decoder's identical line.
std::string BeaconLines(std::string_view frame) {
    return DataLines(frame) + "T0 | " + Hex(frame.substr(1)) + "\r\n";
}

// Only frames closed by a FEND are handled, and a beacon is decoded only at 44 bytes: the 43- and
// 45-byte rows are logged but make no record. Command 0x10 is decoded like command 0. Another
// satellite's beacon is only logged. A one-byte frame logs an empty hex text. Timestamp frames
// write no log line.
INSTANTIATE_TEST_SUITE_P(
    Frames, KissImportTest,
    ::testing::Values(ImportCase{"EmptyFile", "", "", 0}, ImportCase{"NoFend", kBeacon, "", 0},
                      ImportCase{"SingleFend", kFend + kBeacon, "", 0},
                      ImportCase{"EmptyFrame", kFend + kFend, "", 0},
                      ImportCase{"Beacon", KissFramed(kBeacon), BeaconLines(kBeacon), 1},
                      ImportCase{"UnclosedFrameAtEndIgnored", KissFramed(kBeacon) + kBeacon,
                                 BeaconLines(kBeacon), 1},
                      ImportCase{"BytesBeforeFirstFendIgnored", kBeacon + KissFramed(kBeacon),
                                 BeaconLines(kBeacon), 1},
                      ImportCase{"EscapedBeacon", KissFramed(BeaconWithEscapedBytes()),
                                 BeaconLines(BeaconWithEscapedBytes()), 1},
                      ImportCase{"FortyThreeBytesNotDecoded", KissFramed(kBeacon.substr(0, 43)),
                                 DataLines(kBeacon.substr(0, 43)), 0},
                      ImportCase{"FortyFiveBytesNotDecoded", KissFramed(kBeacon + "\x01"),
                                 DataLines(kBeacon + "\x01"), 0},
                      ImportCase{"CommandSixteenLikeZero",
                                 KissFramed(KissBeacon(TypicalFields(), 0x10)),
                                 BeaconLines(KissBeacon(TypicalFields(), 0x10)), 1},
                      ImportCase{"OtherSatelliteLoggedOnly", KissFramed(OtherSatelliteBeacon()),
                                 DataLines(OtherSatelliteBeacon()), 0},
                      ImportCase{"OneByteFrame", KissFramed(std::string(1, '\0')),
                                 LengthLine(1) + "T0 | \r\n", 0},
                      ImportCase{"SharedFendsBetweenFrames",
                                 kFend + kBeacon + kFend + kBeacon.substr(0, 43) + kFend,
                                 BeaconLines(kBeacon) + DataLines(kBeacon.substr(0, 43)), 1},
                      ImportCase{"TimestampFramesLogNothing",
                                 KissFramed(NumericTimestamp(0)) + KissFramed("\x09no time here"),
                                 "", 0}),
    RowName());

// Escape makes the beacon longer, so the file really holds escape pairs. FrameHexText must show
// the unescaped payload, so no DB DC pair may appear in it.
TEST(KissImport, EscapedBeaconStoresUnescapedBytes) {
    ImportRig rig;
    const std::string beacon = BeaconWithEscapedBytes();
    ASSERT_GT(Escape(beacon).size(), beacon.size());
    ImportKissBytes(rig.core, KissFramed(beacon));
    EXPECT_EQ(Hex(beacon.substr(1)), rig.state.FrameHexText);
    EXPECT_EQ(std::string::npos, rig.state.FrameHexText.find("DBDC"));
    // Records are stored from index 1.
    EXPECT_EQ("3235627227", rig.state.RecordStore[1].Values[0]);
    EXPECT_EQ("56256", rig.state.RecordStore[1].Values[2]);
}

// Values[7] holds the beacon's number, 4242, and RxTime copies the RxTimeText in force when the
// beacon was read. The window's name label is updated from the beacon.
TEST(KissImport, BeaconBecomesRecord) {
    ImportRig rig;
    rig.state.RxTimeText = "2024-03-10 09:53:03.250 UTC";
    ImportKissBytes(rig.core, KissFramed(NumberedKissBeacon(4242)));
    ASSERT_EQ(1, rig.state.RecordCount);
    const TelemetryRecord& record = rig.state.RecordStore[1];
    const std::array<std::string, kChannelCount> values = {"17", "3",    "4000", "120",    "-250",
                                                           "21", "25.3", "4242", "7654321"};
    EXPECT_EQ(values, record.Values);
    EXPECT_EQ("2022-01-26 12:34:56", record.ObcTime);
    EXPECT_EQ("2024-03-10 09:53:03.250 UTC", record.RxTime);
    EXPECT_EQ("ZEPHYRA-5", rig.window.nameLabel());
}

// The frame's 300 bytes take the values 0 to 250, so they include FEND and FESC, which KissFramed
// escapes. The buffer is first filled with 0xEE, so any position not written shows up. Every
// buffer position, from the command byte on, must hold the frame byte at the same index.
TEST(KissImport, LongFrameFillsBufferToItsEnd) {
    ImportRig rig;
    rig.state.RxTimeText = "T0";
    rig.state.FrameBuffer.fill(0xEE);
    std::string frame;
    for (int i = 0; i < 300; ++i) {
        frame += static_cast<char>(i % 251);
    }
    ImportKissBytes(rig.core, KissFramed(frame));
    for (std::size_t k = 0; k < rig.state.FrameBuffer.size(); ++k) {
        ASSERT_EQ(static_cast<std::uint8_t>(frame[k]), rig.state.FrameBuffer[k]) << k;
    }
    // The log covers the whole frame.
    EXPECT_EQ(DataLines(frame), rig.state.FrameLog);
    // 598 is two hex digits for each of the 299 payload bytes: the hex text covers the whole
    // frame, not only the part the buffer holds.
    EXPECT_EQ(598u, rig.state.FrameHexText.size());
}

struct HugeFrameRow {
    const char* name;
    std::size_t length;    ///< the frame's length, command byte included
    std::size_t hexBytes;  ///< how many payload bytes the hex text shows
    // note is appended after the hex text when the text is cut.
    const char* note;
};

class HugeFrameTest : public ::testing::TestWithParam<HugeFrameRow> {};

// The frame is command byte 0 followed by i % 256, so every byte value occurs. The hex text shows
// at most 32768 payload bytes, with a note of the full length beyond that, while the length line
// always gives the full length.
TEST_P(HugeFrameTest, HexTextIsCutAtItsLimitAndNotesTheLength) {
    const HugeFrameRow& row = GetParam();
    std::string frame(1, '\0');
    for (std::size_t i = 1; i < row.length; ++i) {
        frame += static_cast<char>(i % 256);  // FEND and FESC among them, escaped in the file
    }
    const std::string hex = Hex(std::string_view(frame).substr(1, row.hexBytes)) + row.note;
    TempFolder folder;
    const std::string path = folder.write("huge.kss", KissFramed(frame));

    // Whole in one piece, and in pieces of 4 KiB, which never hold the frame whole.
    for (const std::size_t pieceSize : {std::size_t{1} << 22, std::size_t{4096}}) {
        SCOPED_TRACE(pieceSize);
        ImportRig rig;
        rig.state.RxTimeText = "T0";
        EXPECT_EQ("", StreamKissFile(rig.core, path, pieceSize));
        EXPECT_EQ(hex, rig.state.FrameHexText);
        EXPECT_EQ(LengthLine(static_cast<int>(row.length)) + "T0 | " + hex + "\r\n",
                  rig.state.FrameLog);
        // Frame byte 255 is 255 % 256 = 0xFF, so the buffer must hold the start of the frame even
        // after many later pieces have been read.
        EXPECT_EQ(0xFF, rig.state.FrameBuffer[255]);
    }
}

// 32769 is the command byte plus 32768 payload bytes, exactly the limit, so no note is added. One
// more byte adds the note.
INSTANTIATE_TEST_SUITE_P(Lengths, HugeFrameTest,
                         ::testing::Values(HugeFrameRow{"HexTextAtItsLimit", 32769, 32768, ""},
                                           HugeFrameRow{"OneByteOver", 32770, 32768,
                                                        " ... (frame of 32770 bytes)"},
                                           HugeFrameRow{"ThreeMegabytes", 3000001, 32768,
                                                        " ... (frame of 3000001 bytes)"}),
                         RowName());

// A 3-byte frame writes buffer positions 0 to 2 only. Position 3 keeps the 0xEE left there before,
// so the rest of the buffer is not cleared.
TEST(KissImport, ShortFrameKeepsRestOfBuffer) {
    ImportRig rig;
    rig.state.FrameBuffer.fill(0xEE);
    ImportKissBytes(rig.core, KissFramed(Bytes({0x00, 0x01, 0x02})));
    EXPECT_EQ(0x02, rig.state.FrameBuffer[2]);
    EXPECT_EQ(0xEE, rig.state.FrameBuffer[3]);
}

struct NumericCase {
    const char* name;
    std::uint64_t milliseconds;
    RegionalFormats regional;
    std::string rxTime;
};

class NumericTimestampTest : public ::testing::TestWithParam<NumericCase> {};

// A numeric timestamp frame followed by a beacon: the beacon's record takes the timestamp's time.
// The log must begin with the beacon's 44-byte length line, so the timestamp frame wrote no line
// before it.
TEST_P(NumericTimestampTest, SetsReceptionTime) {
    const NumericCase& c = GetParam();
    ImportRig rig;
    rig.regional = c.regional;
    rig.state.RxTimeText = "T0";
    rig.state.FrameHexText = "before";
    ImportKissBytes(rig.core, KissFramed(NumericTimestamp(c.milliseconds)) + KissFramed(kBeacon));
    EXPECT_EQ(c.rxTime, rig.state.RecordStore[1].RxTime);
    EXPECT_EQ(LengthLine(44), rig.state.FrameLog.substr(0, LengthLine(44).size()));
}

// The time is formatted by the regional formats. At midnight only the date is shown, followed by
// the milliseconds. 2147483647999 ms is 2^31 s minus 1 ms and still converts; 2147483648000 is
// 2^31 s, and the date part is empty. 9007199254740993 is 2^53 + 1, and its last three digits,
// 993, still give the milliseconds.
INSTANTIATE_TEST_SUITE_P(
    Counts, NumericTimestampTest,
    ::testing::Values(
        NumericCase{"Posix", 1710064383123, RegionalFormats::Posix(),
                    "2024-03-10 09:53:03.123 UTC"},
        NumericCase{"German", 1710064383123, RegionalFormats::German(),
                    "10.03.2024 09:53:03.123 UTC"},
        NumericCase{"MidnightShowsDateAlone", 1710028800000, RegionalFormats::Posix(),
                    "2024-03-10.000 UTC"},
        NumericCase{"Epoch", 5, RegionalFormats::Posix(), "1970-01-01.005 UTC"},
        NumericCase{"LastSecondOfThirtyTwoBits", 2147483647999, RegionalFormats::Posix(),
                    "2038-01-19 03:14:07.999 UTC"},
        // Beyond the date conversion's range the date part is empty.
        NumericCase{"BeyondThirtyTwoBitSeconds", 2147483648000, RegionalFormats::Posix(),
                    ".000 UTC"},
        // Counts beyond 2^53 are not exact as a floating-point number: the milliseconds are
        // the last three digits of the whole count all the same.
        NumericCase{"PastTwoToTheFiftyThree", 9007199254740993, RegionalFormats::Posix(),
                    ".993 UTC"},
        NumericCase{"PrintableNineBytes", 0x3132333435363738, RegionalFormats::Posix(), ".160 UTC"},
        // Such a count is no reception time: the one in force stays.
        NumericCase{"HighestBitSetKeepsTime", 0x8000000000000000, RegionalFormats::Posix(), "T0"},
        NumericCase{"AllBitsSetKeepsTime", 0xFFFFFFFFFFFFFFFF, RegionalFormats::Posix(), "T0"}),
    RowName());

// A numeric timestamp frame puts the 16 hex digits of its eight count bytes into FrameHexText,
// without the command byte, and writes no log line.
TEST(KissImport, NumericTimestampSetsHexTextButLogsNothing) {
    ImportRig rig;
    ImportKissBytes(rig.core, KissFramed(NumericTimestamp(0x8000000000000001)));
    EXPECT_EQ("8000000000000001", rig.state.FrameHexText);
    EXPECT_EQ("", rig.state.FrameLog);
}

// A 9-byte frame with command 0x09 is read as a count even when its bytes are printable digits.
// The hex text shows the eight bytes, and the new time begins with '.', because this count is
// beyond the date range (compare the PrintableNineBytes row).
TEST(KissImport, NineByteTimestampFrameIsNumericEvenWhenPrintable) {
    ImportRig rig;
    rig.state.RxTimeText = "T0";
    ImportKissBytes(rig.core, KissFramed("\x09"
                                         "12345678"));
    EXPECT_EQ("3132333435363738", rig.state.FrameHexText);
    EXPECT_NE("T0", rig.state.RxTimeText);
    EXPECT_EQ('.', rig.state.RxTimeText.front());
}

// A text timestamp replaces RxTimeText with its 27 characters and leaves FrameHexText as it was.
// The second frame has too few characters before "UTC", so the time stays and nothing is logged.
TEST(KissImport, TextTimestampSetsTimeAndLeavesHexText) {
    ImportRig rig;
    rig.state.RxTimeText = "T0";
    rig.state.FrameHexText = "before";
    ImportKissBytes(rig.core, KissFramed("\x09"
                                         "2024-03-10 09:53:03.250 UTC"));
    EXPECT_EQ("2024-03-10 09:53:03.250 UTC", rig.state.RxTimeText);
    EXPECT_EQ("before", rig.state.FrameHexText);

    ImportKissBytes(rig.core, KissFramed("\x09"
                                         "short UTC"));
    EXPECT_EQ("2024-03-10 09:53:03.250 UTC", rig.state.RxTimeText);
    EXPECT_EQ("", rig.state.FrameLog);
}

// The daily log path end to end: the text written from the rig's clock becomes the record's RxTime
// unchanged.
TEST(KissImport, DailyLogChunkReadsBackWithWrittenTime) {
    // A daily log entry: a text timestamp frame, then the received chunk as it came.
    ImportRig rig;
    std::string log;
    const std::string written = kiss::AppendTextTimestampFrame(log, UtcNowText(rig.clock));
    log += KissFramed(kBeacon);
    ImportKissBytes(rig.core, log);
    ASSERT_EQ(1, rig.state.RecordCount);
    EXPECT_EQ(written, rig.state.RecordStore[1].RxTime);
    EXPECT_EQ("2024-03-10 09:53:03.250 UTC", written);
}

TEST(KissImport, GroundStationLayoutWithEscapedTimestamps) {
    // Other ground-station software writes every frame between its own FENDs and a numeric
    // timestamp before each data frame; some timestamps hold C0 or DB and are escaped.
    struct Entry {
        std::uint64_t milliseconds;
        std::size_t onDisk;  // bytes between the FENDs
        std::string rxTime;
    };
    // onDisk counts the escaped timestamp: 9 bytes plain, plus one for each C0 or DB in the count.
    // The last four counts hold one C0; C0 DB; C0 DB C0; and C0 DB C0 DB, which give 10, 11, 12
    // and 13 bytes.
    const std::vector<Entry> entries = {
        {1710064383123, 9, "2024-03-10 09:53:03.123 UTC"},
        {0x0000018E279A6FC0, 10, "2024-03-10 09:03:36.384 UTC"},
        {0x0000018E27C0DB00, 11, "2024-03-10 09:45:34.208 UTC"},
        {0x0000018E27C0DBC0, 12, "2024-03-10 09:45:34.400 UTC"},
        {0x0000018EC0DBC0DB, 13, "2024-04-09 03:16:51.035 UTC"},
    };
    std::string file;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string timestamp = NumericTimestamp(entries[i].milliseconds);
        ASSERT_EQ(entries[i].onDisk, Escape(timestamp).size()) << i;
        // Each beacon carries its index as its number, so Values[7] ties each record to the
        // timestamp before it.
        file +=
            KissFramed(timestamp) + KissFramed(NumberedKissBeacon(static_cast<std::uint32_t>(i)));
    }
    ImportRig rig;
    ImportKissBytes(rig.core, file);
    ASSERT_EQ(static_cast<int>(entries.size()), rig.state.RecordCount);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const TelemetryRecord& record = rig.state.RecordStore[static_cast<int>(i) + 1];
        EXPECT_EQ(entries[i].rxTime, record.RxTime);
        EXPECT_EQ(std::to_string(i), record.Values[7]);
    }
}

TEST(KissImport, TruncatedFileDecodesTheFramesItCloses) {
    // Cut the file at every offset: the frames whose closing FEND lies before the cut are
    // handled exactly as in the whole file, and nothing else.
    std::string file;
    // beaconEnds holds the offset just past each beacon's closing FEND. A cut at or after that
    // offset must include that beacon's record.
    std::vector<std::size_t> beaconEnds;
    for (std::uint32_t i = 0; i < 3; ++i) {
        file += KissFramed(NumericTimestamp(1710064383000 + 0xC0 * i));
        file += KissFramed(i == 1 ? BeaconWithEscapedBytes() : NumberedKissBeacon(i));
        beaconEnds.push_back(file.size());
    }
    ImportRig whole;
    ImportKissBytes(whole.core, file);
    ASSERT_EQ(3, whole.state.RecordCount);

    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE(cut);
        ImportRig rig;
        ImportKissBytes(rig.core, std::string_view(file).substr(0, cut));
        int expected = 0;
        for (const std::size_t end : beaconEnds) {
            expected += end <= cut ? 1 : 0;
        }
        ASSERT_EQ(expected, rig.state.RecordCount);
        // The log of a cut file must be a prefix of the whole file's log, so no line may come from
        // a frame cut short.
        ASSERT_EQ(whole.state.FrameLog.substr(0, rig.state.FrameLog.size()), rig.state.FrameLog);
    }
}

// ImportKissFile reads the file and then refreshes the window: two records, and the first one
// shown as "#1 / 2".
TEST(KissImportFile, ReadsFileAndRefreshesWindow) {
    TempFolder folder;
    const std::string path = folder.write("a.kss", KissFramed(kBeacon) + KissFramed(kBeacon));
    ImportRig rig;
    ImportKissFile(rig.sources, path);
    EXPECT_EQ(2, rig.state.RecordCount);
    EXPECT_EQ("#1 / 2", rig.window.positionText());
    EXPECT_EQ(1, rig.window.shownRecord());
    // Option1_Click runs the change handling itself, and the import runs it once more.
    const std::vector<std::string> tail(rig.window.calls().end() - 5, rig.window.calls().end());
    EXPECT_EQ((std::vector<std::string>{"arrow", "mark 0", "Option1_Click 0", "HScroll1_Change",
                                        "HScroll1_Change"}),
              tail);
}

// Four unreadable paths: a missing file, a folder, an empty path, and a file under a missing
// folder. Each gives no log and no record. The window still gets exactly one "Option1_Click 0"
// call, and the pointer must not stay busy.
TEST(KissImportFile, UnreadablePathsGiveNoFramesButRefresh) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder.kss"));
    for (const std::string& path : {folder.file("missing.kss"), folder.file("folder.kss"),
                                    std::string(), folder.file("missing/below.kss")}) {
        SCOPED_TRACE(path);
        ImportRig rig;
        ImportKissFile(rig.sources, path);
        EXPECT_EQ("", rig.state.FrameLog);
        EXPECT_EQ(0, rig.state.RecordCount);
        EXPECT_EQ(1u, rig.window.callsStartingWith("Option1_Click 0").size());
        EXPECT_FALSE(rig.window.pointerBusy());
    }
}

}  // namespace
}  // namespace zephyra::test
