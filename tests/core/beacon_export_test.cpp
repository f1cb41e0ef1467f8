/*
 * Checks the two text exports of a decoded beacon: a JSON object and an Influx line-protocol line,
 * along with the escaping helpers each one uses. It also checks the spacing of millisecond
 * reception times into distinct nanosecond timestamps. A Beacon carries the on-board clock and
 * nine raw channel values. AppendBeaconJson and AppendInfluxLine append to the caller's string
 * rather than replace it, as the leading "x" in the first test shows. Channel 6 is written as
 * tenths in both formats. InfluxTimeSpacing turns reception times into nanoseconds and bumps a
 * repeated time by one nanosecond so points stay distinct.
 */
#include "core/beacon_export.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/named_rows.h"

namespace zephyra {
namespace {

using test::PrintTo;

// Nine raw values in channel order: channel 6 holds -5 so it exports as -0.5, and channel 7 holds
// the largest unsigned 32-bit value to show it is written whole and positive.
Beacon SampleBeacon() {
    Beacon beacon;
    beacon.obcClock = 1710064379;  // 2024-03-10 09:52:59 UTC
    beacon.raw = {5, 1, 4012, 310, -42, -7, -5, 4294967295, 17};
    return beacon;
}

// The receive time 1710064381123 ms lies two seconds and 123 ms after the on-board clock, so
// rx_time ends 09:53:01.123Z while obc_time carries no fraction; the frame's bytes become
// upper-case hex with no separators.
TEST(BeaconJsonTest, HoldsEveryFieldInItsOrder) {
    const std::uint8_t frame[] = {0x00, 0xAB, 0x5A};
    std::string out = "x";
    AppendBeaconJson(out, SampleBeacon(), {1710064381123, "DL1ABC", frame});
    EXPECT_EQ(out,
              "x{\"rx_time\":\"2024-03-10T09:53:01.123Z\",\"obc_time\":\"2024-03-10T09:52:59Z\","
              "\"obc_reboots\":5,\"reboot_cause\":1,\"battery_volt_mv\":4012,"
              "\"bat_solar_curr_ma\":310,\"system_curr_ma\":-42,\"battery_temp_c\":-7,"
              "\"tx_pa_temp_c\":-0.5,\"tx_packets\":4294967295,\"rx_packets\":17,"
              "\"station\":\"DL1ABC\",\"frame\":\"00AB5A\"}");
}

// An empty station leaves the station key out entirely rather than writing an empty string, and a
// receive time of -1 ms lands one millisecond before the epoch, so negative times are floored.
TEST(BeaconJsonTest, LeavesOutAStationThatIsNotSet) {
    std::string out;
    AppendBeaconJson(out, Beacon{}, {-1, "", {}});
    EXPECT_EQ(out,
              "{\"rx_time\":\"1969-12-31T23:59:59.999Z\",\"obc_time\":\"1970-01-01T00:00:00Z\","
              "\"obc_reboots\":0,\"reboot_cause\":0,\"battery_volt_mv\":0,"
              "\"bat_solar_curr_ma\":0,\"system_curr_ma\":0,\"battery_temp_c\":0,"
              "\"tx_pa_temp_c\":0.0,\"tx_packets\":0,\"rx_packets\":0,\"frame\":\"\"}");
}

// One row per value: the raw signed count of tenths placed on channel 6 and the exact text
// expected in both formats.
struct TenthsRow {
    const char* name;
    std::int64_t raw;
    std::string_view text;
};

class TenthsTest : public testing::TestWithParam<TenthsRow> {};

// Both formats must render the same text; the search includes the delimiters on each side, so a
// longer number that merely contains the expected text cannot match.
TEST_P(TenthsTest, AreWrittenExactlyWithOneDigitAfterThePoint) {
    Beacon beacon;
    // Index 6 is the channel exported as tx_pa_temp_c.
    beacon.raw[6] = GetParam().raw;
    std::string json;
    AppendBeaconJson(json, beacon, {});
    EXPECT_NE(json.find("\"tx_pa_temp_c\":" + std::string(GetParam().text) + ","),
              std::string::npos)
        << json;
    std::string line;
    // The field is followed by a comma because further fields come after it in the line.
    AppendInfluxLine(line, beacon, "", "file", 0);
    EXPECT_NE(line.find(",tx_pa_temp_c=" + std::string(GetParam().text) + ","), std::string::npos)
        << line;
}

INSTANTIATE_TEST_SUITE_P(Rows, TenthsTest,
                         testing::Values(TenthsRow{"Zero", 0, "0.0"}, TenthsRow{"Whole", 20, "2.0"},
                                         TenthsRow{"Tenth", 235, "23.5"},
                                         TenthsRow{"NegativeBelowOne", -5, "-0.5"},
                                         TenthsRow{"Negative", -123, "-12.3"},
                                         TenthsRow{"Lowest", -32768, "-3276.8"},
                                         TenthsRow{"Highest", 32767, "3276.7"}),
                         test::RowName());

// Integer channels carry the i suffix while the tenths channel is a plain float; station and
// source are tags before the first blank, and the final number is the given timestamp, written
// unchanged.
TEST(InfluxLineTest, TagsFieldsAndTime) {
    std::string out;
    AppendInfluxLine(out, SampleBeacon(), "DL1ABC", "live", 1710064381123000001);
    EXPECT_EQ(out,
              "zephyra5,station=DL1ABC,source=live obc_reboots=5i,reboot_cause=1i,"
              "battery_volt_mv=4012i,bat_solar_curr_ma=310i,system_curr_ma=-42i,"
              "battery_temp_c=-7i,tx_pa_temp_c=-0.5,tx_packets=4294967295i,rx_packets=17i "
              "1710064381123000001");
}

// With no station the tag set holds only source, and a negative time is still written as given.
TEST(InfluxLineTest, LeavesOutAStationThatIsNotSet) {
    std::string out;
    AppendInfluxLine(out, Beacon{}, "", "file", -5);
    EXPECT_EQ(out.substr(0, out.find(' ')), "zephyra5,source=file");
    EXPECT_EQ(out.substr(out.rfind(' ')), " -5");
}

// Expected escaping of the same text once as a tag value and once as a measurement name.
struct EscapeRow {
    const char* name;
    std::string_view text;
    std::string_view tag;
    std::string_view measurement;
};

class InfluxEscapeTest : public testing::TestWithParam<EscapeRow> {};

// Tags escape blank, comma and equals sign, while measurement names leave the equals sign alone
// (rows EqualsSign and AllThree); quotes and backslashes pass through in both.
TEST_P(InfluxEscapeTest, EscapesWhatTheLineProtocolRequires) {
    std::string tag;
    AppendInfluxTagText(tag, GetParam().text);
    EXPECT_EQ(tag, GetParam().tag);
    std::string measurement;
    AppendInfluxMeasurement(measurement, GetParam().text);
    EXPECT_EQ(measurement, GetParam().measurement);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InfluxEscapeTest,
    testing::Values(EscapeRow{"Plain", "DL1ABC/P", "DL1ABC/P", "DL1ABC/P"},
                    EscapeRow{"Blank", "my station", "my\\ station", "my\\ station"},
                    EscapeRow{"Comma", "a,b", "a\\,b", "a\\,b"},
                    EscapeRow{"EqualsSign", "a=b", "a\\=b", "a=b"},
                    EscapeRow{"AllThree", " ,=", "\\ \\,\\=", "\\ \\,="},
                    EscapeRow{"QuoteAndBackslashStay", "a\"b\\c", "a\"b\\c", "a\"b\\c"}),
    test::RowName());

// AppendInfluxLine runs the station through the tag escaping, so a blank, comma or equals sign
// inside it cannot split the tag set.
TEST(InfluxLineTest, StationTagWithBlanksCommasAndEqualsSignsIsEscaped) {
    std::string out;
    AppendInfluxLine(out, Beacon{}, "club station,roof=2", "live", 0);
    EXPECT_EQ(out.substr(0, out.find(" obc_reboots")),
              "zephyra5,station=club\\ station\\,roof\\=2,source=live");
}

TEST(JsonStringTest, EscapesQuotesBackslashesAndControlCharacters) {
    std::string out;
    AppendJsonString(out, std::string_view("a\"b\\c\n\x01\x7f", 8));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\u000a\\u0001\x7f\"");
}

// Each time becomes ms × 1,000,000 ns and a repeat of the previous time adds one more nanosecond
// per repeat; 999 after 1001 starts again at its own base, and the last 1001 is not offset from
// the earlier one because other times came between.
TEST(InfluxTimeSpacingTest, SharedReceptionTimesAreOneNanosecondApartInOrder) {
    InfluxTimeSpacing spacing;
    std::vector<std::optional<std::int64_t>> times;
    for (const std::int64_t ms : {1000, 1000, 1000, 1001, 999, 999, 1001}) {
        times.push_back(spacing.next(ms));
    }
    const std::vector<std::optional<std::int64_t>> expected = {
        1'000'000'000, 1'000'000'001, 1'000'000'002, 1'001'000'000,
        999'000'000,   999'000'001,   1'001'000'000};
    EXPECT_EQ(times, expected);
}

// 1,000,001 calls at 7 ms run the offset up to 1,000,000 ns, which is exactly the base of 8 ms; a
// following 8 ms would tie with it and is given 8,000,001 instead, while 9 ms starts fresh.
TEST(InfluxTimeSpacingTest, AMillisecondFullOfBeaconsSpillsOverWithoutATie) {
    InfluxTimeSpacing spacing;
    std::optional<std::int64_t> last;
    for (int i = 0; i < 1'000'001; ++i) {
        last = spacing.next(7);
    }
    EXPECT_EQ(last, 8'000'000);
    EXPECT_EQ(spacing.next(8), 8'000'001);
    EXPECT_EQ(spacing.next(9), 9'000'000);
}

// limit is the largest millisecond count whose nanosecond product fits in int64; one beyond either
// end gives no value. InfluxNanoseconds converts a single time with no spacing state.
TEST(InfluxTimeSpacingTest, TimesBeyondTheRangeHaveNoValue) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    InfluxTimeSpacing spacing;
    EXPECT_EQ(spacing.next(limit), limit * 1'000'000);
    EXPECT_EQ(spacing.next(limit + 1), std::nullopt);
    EXPECT_EQ(spacing.next(-limit - 1), std::nullopt);
    EXPECT_EQ(InfluxNanoseconds(-limit), -limit * 1'000'000);
}

}  // namespace
}  // namespace zephyra
