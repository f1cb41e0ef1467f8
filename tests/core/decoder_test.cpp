// The beacon decoder: recognition by name, the record it stores, the frame-log line, a full
// store, a reset, and the scroll bar's change handling that runs inside the decode.
#include "core/decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/text.h"
#include "support/beacon_builder.h"
#include "support/fixed_clock.h"
#include "support/headless_window.h"

namespace zephyra {

// gtest finds this PrintTo by argument-dependent lookup because it sits in namespace zephyra, so a
// failed comparison of Beacons prints the clock and raw values.
void PrintTo(const Beacon& beacon, std::ostream* out) {
    *out << "clock " << beacon.obcClock << ", raw";
    for (const std::int64_t raw : beacon.raw) {
        *out << ' ' << raw;
    }
}

namespace {

using namespace std::string_view_literals;
using test::BeaconFields;
using test::KissBeacon;
using test::TypicalFields;

// Wires one TelemetryState to a headless window and regional formats through a CoreContext. state
// is declared before the members built from it, so it is constructed first. core refers to
// regional, which lets a test replace the formats before decoding.
class DecoderTest : public testing::Test {
protected:
    // Copies the frame from index 0 on without clearing the rest of the buffer.
    void place(const std::string& frame) {
        for (std::size_t k = 0; k < frame.size(); ++k) {
            state.FrameBuffer[k] = static_cast<std::uint8_t>(frame[k]);
        }
    }
    // Places a KISS-framed beacon, sets the reception time and the hex text that the frame-log
    // line carries, then runs the decoder and returns its outcome.
    DecodeOutcome decode(const BeaconFields& fields,
                         std::string rxTime = "2022-01-26 12:34:56.789 UTC") {
        place(KissBeacon(fields));
        state.RxTimeText = std::move(rxTime);
        state.FrameHexText = "HEX";
        return DecodeBeacon(core);
    }

    TelemetryState state;
    HeadlessWindow window{state};
    RegionalFormats regional = RegionalFormats::German();
    CoreContext core{state, window, regional};
};

/// Two hex digits per byte, blanks between groups ignored.
std::string BytesFromHex(std::string_view hex) {
    std::string bytes;
    // high holds a pair's first digit until its second arrives; a final unpaired digit is dropped.
    int high = -1;
    for (const char c : hex) {
        if (c == ' ') {
            continue;
        }
        const int digit = HexDigitValue(c);
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return bytes;
}

/// A KISS beacon written out byte by byte: command byte, four bytes nobody reads, the name, the
/// on-board clock (2022-01-26 12:34:56 UTC) and the nine channels, several at their edges.
std::string GoldenBeacon() {
    // The concatenated literals form one hex text of 44 bytes, which the golden test asserts.
    return BytesFromHex(
        "00"                          // command byte
        "01 02 03 04"                 // not examined
        "5A 45 50 48 59 52 41 2D 35"  // ZEPHYRA-5
        "61 F1 3F F0"                 // on-board clock, 1643200496 s
        "FF FF FF FF"                 // OBC Reboots, unsigned
        "00 00 00 03"                 // Reboot Cause
        "0F A0"                       // Battery Volt
        "FF FF"                       // Bat Solar Curr, unsigned
        "80 00"                       // System Curr, signed
        "FF EC"                       // Battery Temp, signed
        "FF FB"                       // TX PA Temp, signed tenths
        "00 12 D6 87"                 // TX Packets
        "00 74 CB B1");               // RX Packets
}

// Values are stored as text in the regional format: -5 tenths becomes -0,5 with the German comma
// and the clock is day.month.year, while the log line is the reception time, a bar and the hex
// text ending in CR LF.
TEST_F(DecoderTest, GoldenBeaconGivesEveryValueAndTheClock) {
    const std::string beacon = GoldenBeacon();
    ASSERT_EQ(44u, beacon.size());
    place(beacon);
    state.RxTimeText = "2022-01-26 12:35:00.125 UTC";
    state.FrameHexText = "GOLDEN";
    DecodeBeacon(core);

    // Records are counted from 1, so RecordStore[1] is the first one stored.
    ASSERT_EQ(1, state.RecordCount);
    const TelemetryRecord& r = state.RecordStore[1];
    EXPECT_EQ("4294967295", r.Values[0]);
    EXPECT_EQ("3", r.Values[1]);
    EXPECT_EQ("4000", r.Values[2]);
    EXPECT_EQ("65535", r.Values[3]);
    EXPECT_EQ("-32768", r.Values[4]);
    EXPECT_EQ("-20", r.Values[5]);
    EXPECT_EQ("-0,5", r.Values[6]);
    EXPECT_EQ("1234567", r.Values[7]);
    EXPECT_EQ("7654321", r.Values[8]);
    EXPECT_EQ("26.01.2022 12:34:56", r.ObcTime);
    EXPECT_EQ("2022-01-26 12:35:00.125 UTC", r.RxTime);
    EXPECT_EQ("ZEPHYRA-5", window.nameLabel());
    EXPECT_EQ("2022-01-26 12:35:00.125 UTC | GOLDEN\r\n", state.FrameLog);
}

// DecodeBeaconNumbers needs no state or window and gives the raw numbers from either a view or a
// FrameValue, whose bufferIndex tells where frame byte 0 lies in the buffer.
TEST(DecodeBeaconNumbers, GoldenBeaconGivesItsNumbersWhereverItsFrameLies) {
    Beacon expected;
    expected.obcClock = 1643200496;
    expected.raw = {4294967295, 3, 4000, 65535, -32768, -20, -5, 1234567, 7654321};
    const std::string kiss = GoldenBeacon();
    // Views the string's characters as bytes in place.
    const auto bytes = [](const std::string& frame) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                             frame.size());
    };
    EXPECT_EQ(expected, DecodeBeaconNumbers(FrameBufferView(bytes(kiss), 0)));

    // A KISS frame of 44 bytes at index 0, a SatNOGS frame of 47 (no command byte, four
    // trailing bytes) at index 1.
    FrameValue frame;
    frame.bytes = bytes(kiss);
    frame.length = kiss.size();
    EXPECT_EQ(expected, DecodeBeaconNumbers(frame));
    const std::string satnogs = kiss.substr(1) + "\xDE\xAD\xBE\xEF";
    frame.bytes = bytes(satnogs);
    frame.length = satnogs.size();
    frame.bufferIndex = 1;
    EXPECT_EQ(expected, DecodeBeaconNumbers(frame));

    // Other lengths and timestamp frames are no beacons.
    frame.length = 46;
    // Length 46 at index 1 matches neither accepted shape, 44 bytes at 0 or 47 at 1, so it gives
    // no beacon.
    EXPECT_EQ(std::nullopt, DecodeBeaconNumbers(frame));
    frame.bytes = bytes(kiss);
    frame.length = kiss.size();
    frame.bufferIndex = 0;
    // Even a 44-byte frame at index 0 is refused once its kind marks it as a timestamp.
    frame.kind = FrameKind::TextTimestamp;
    EXPECT_EQ(std::nullopt, DecodeBeaconNumbers(frame));
}

// One decode fills every channel, the clock and the reception time, sets the name label, raises
// the scroll bar's maximum to the record count and appends one log line.
TEST_F(DecoderTest, StoresEveryChannelTheClockAndTheReceptionTime) {
    decode(TypicalFields());
    ASSERT_EQ(1, state.RecordCount);
    const TelemetryRecord& r = state.RecordStore[1];
    const std::array<std::string, kChannelCount> expected{"17", "3",    "4000",    "120",    "-250",
                                                          "21", "25,3", "1234567", "7654321"};
    EXPECT_EQ(expected, r.Values);
    EXPECT_EQ("26.01.2022 12:34:56", r.ObcTime);
    EXPECT_EQ("2022-01-26 12:34:56.789 UTC", r.RxTime);
    EXPECT_EQ("ZEPHYRA-5", window.nameLabel());
    EXPECT_EQ(1, window.scroll().maximum());
    EXPECT_EQ("2022-01-26 12:34:56.789 UTC | HEX\r\n", state.FrameLog);
}

// Each row replaces one channel's raw field in otherwise typical fields. The same bits read signed
// or unsigned by channel: 0xFFFF is 65535 on channel 3 while 0xFFEC is -20 on channel 5. 250
// tenths print as 25 with no decimal part.
TEST_F(DecoderTest, ExtremeFieldValues) {
    struct Row {
        const char* name;
        int channel;
        std::int64_t raw;
        const char* text;
    };
    const Row rows[] = {
        {"SystemCurrentMostNegative", 4, 0x8000, "-32768"},
        {"PaTemperatureMinusHalfADegree", 6, 0xFFFB, "-0,5"},
        {"RebootsAllOnes", 0, 0xFFFFFFFF, "4294967295"},
        {"Battery4000Millivolts", 2, 0x0FA0, "4000"},
        {"SolarCurrentUnsigned", 3, 0xFFFF, "65535"},
        {"PaTemperatureWholeDegrees", 6, 250, "25"},
        {"BatteryTemperatureNegative", 5, 0xFFEC, "-20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BeaconFields f = TypicalFields();
        f.raw[static_cast<std::size_t>(row.channel)] = row.raw;
        decode(f);
        // RecordCount indexes the record just stored, since each row adds one.
        EXPECT_EQ(row.text, state.RecordStore[state.RecordCount].Values[row.channel]);
    }
}

// Midnight leaves the time of day out, so 0 gives only the date. Clock values from 0x80000000 up
// lie outside the signed 32-bit range and give an empty text, while the channels still decode.
TEST_F(DecoderTest, OnBoardClockEdges) {
    const std::pair<std::uint32_t, const char*> rows[] = {
        {0, "01.01.1970"},
        {86399, "01.01.1970 23:59:59"},
        {0x7FFFFFFF, "19.01.2038 03:14:07"},
        {0x80000000, ""},
        {0xFFFFFFFF, ""},
    };
    for (auto [clockValue, text] : rows) {
        SCOPED_TRACE(clockValue);
        BeaconFields f = TypicalFields();
        f.obcClock = clockValue;
        decode(f);
        EXPECT_EQ(text, state.RecordStore[state.RecordCount].ObcTime);
        EXPECT_EQ("4000", state.RecordStore[state.RecordCount].Values[2]);
    }
}

// Each of these names yields NotBeacon, and a rejected frame leaves no record, log line, label or
// reception time behind.
TEST_F(DecoderTest, NamesThatAlmostMatchAreIgnored) {
    const std::string_view names[] = {
        "zephyra-5",
        "ZEPHYRA-6",
        " ZEPHYRA-",
        "ZEPHYRA 5",
        "ZEPHYRA-\0",
        "\0EPHYRA-5",
        "ZEPHYRA-5"sv.substr(0, 8),
        "",
    };
    for (std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        BeaconFields f = TypicalFields();
        f.name = name;
        EXPECT_EQ(DecodeOutcome::NotBeacon, decode(f));
    }
    EXPECT_EQ(0, state.RecordCount);
    EXPECT_EQ("", state.FrameLog);
    EXPECT_EQ("", window.nameLabel());
    EXPECT_EQ("", state.RecordStore[1].RxTime);
}

// Identical beacons are not merged: each decode stores a new record with its own reception time,
// and the first returns Stored.
TEST_F(DecoderTest, SameBeaconTwiceGivesTwoRecords) {
    EXPECT_EQ(DecodeOutcome::Stored, decode(TypicalFields(), "first"));
    decode(TypicalFields(), "second");
    ASSERT_EQ(2, state.RecordCount);
    EXPECT_EQ(state.RecordStore[1].Values, state.RecordStore[2].Values);
    EXPECT_EQ(state.RecordStore[1].ObcTime, state.RecordStore[2].ObcTime);
    EXPECT_EQ("second", state.RecordStore[2].RxTime);
}

// After the store is full, each further beacon returns NotStored and is counted in
// BeaconsNotStored. It neither overwrites the last record, which keeps the value 1000 from the
// last loop pass, nor adds a log line.
TEST_F(DecoderTest, FullStoreKeepsItsRecordsAndCountsWhatDidNotFit) {
    for (int i = 1; i <= kStoreSize; ++i) {
        BeaconFields f = TypicalFields();
        f.raw[0] = i;
        decode(f);
    }
    ASSERT_EQ(kStoreSize, state.RecordCount);
    const std::size_t logSize = state.FrameLog.size();
    BeaconFields extra = TypicalFields();
    extra.raw[0] = 999999;
    EXPECT_EQ(DecodeOutcome::NotStored, decode(extra, "late"));
    EXPECT_EQ(DecodeOutcome::NotStored, decode(extra, "later"));
    EXPECT_EQ(kStoreSize, state.RecordCount);
    EXPECT_EQ("1000", state.RecordStore[kStoreSize].Values[0]);
    EXPECT_EQ(2, state.BeaconsNotStored);
    EXPECT_EQ(logSize, state.FrameLog.size());
    EXPECT_EQ(kStoreSize, window.scroll().maximum());
}

// resetStore sends the next beacon to record 1 again, but records 2 and 3 keep their old texts and
// values.
TEST_F(DecoderTest, ResetOverwritesFromRecordOneAndLeavesOldTexts) {
    for (int i = 1; i <= 3; ++i) {
        BeaconFields f = TypicalFields();
        f.raw[7] = i;
        decode(f, "old " + std::to_string(i));
    }
    state.resetStore();
    BeaconFields f = TypicalFields();
    f.raw[7] = 42;
    decode(f, "new");
    EXPECT_EQ(1, state.RecordCount);
    EXPECT_EQ("42", state.RecordStore[1].Values[7]);
    EXPECT_EQ("new", state.RecordStore[1].RxTime);
    EXPECT_EQ("old 2", state.RecordStore[2].RxTime);
    EXPECT_EQ("3", state.RecordStore[3].Values[7]);
}

// Decoding lowers the scroll bar's maximum from 2 to 1 before the new record is written. The
// change handler, run by that lowering, therefore sees record 1's old reception time. Afterwards
// the position is 1 and record 1 holds the new time.
TEST_F(DecoderTest, LoweredMaximumRunsTheChangeHandlingBeforeTheRecordIsFilled) {
    decode(TypicalFields(), "old one");
    decode(TypicalFields(), "old two");
    window.scroll().setPosition(2);
    state.resetStore();

    // The window's handling shows the record at the new position as it stands at that moment.
    std::vector<std::string> shown;
    window.scroll().setChangeHandler(
        [&] { shown.push_back(state.RecordStore[window.scroll().position()].RxTime); });
    decode(TypicalFields(), "new one");
    EXPECT_EQ((std::vector<std::string>{"old one"}), shown);
    EXPECT_EQ(1, window.scroll().position());
    EXPECT_EQ("new one", state.RecordStore[1].RxTime);
}

// United States formats give a decimal point and month/day/year with a twelve-hour clock, so five
// seconds past the epoch shows as 12:00:05 AM.
TEST_F(DecoderTest, UnitedStatesSettingsGiveAPointAndTwelveHourClock) {
    // core refers to regional, so replacing it here changes the formats the decoder uses.
    regional = RegionalFormats::UnitedStates();
    BeaconFields f = TypicalFields();
    f.obcClock = 5;
    decode(f);
    EXPECT_EQ("25.3", state.RecordStore[1].Values[6]);
    EXPECT_EQ("1/1/1970 12:00:05 AM", state.RecordStore[1].ObcTime);
}

}  // namespace
}  // namespace zephyra
