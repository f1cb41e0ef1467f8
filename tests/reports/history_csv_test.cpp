// The history's CSV table: which beacons a span takes, the exact bytes of its rows in both
// regional forms, a table longer than one flush, and files that are not written.
#include "reports/history_csv.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

using test::ReadBytes;
using test::TempFolder;

// Every line, the header included, closes each column with a semicolon and ends with CRLF; the
// span tests compare this prefix byte for byte.
constexpr const char* kHeader =
    "time;OBC Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
    "TX PA Temp;TX Packets;RX Packets;\r\n";

// Three beacons: 2022-01-26 12:00:00.250, 12:30:00 and 12:34:56.789 UTC.
constexpr std::int64_t kFirst = 1643198400250;
constexpr std::int64_t kSecond = 1643200200000;
constexpr std::int64_t kThird = 1643200496789;

/// Columns of the raw fields `raws[c]` of each channel c.
std::array<ChannelColumn, kChannelCount> Columns(
    const std::array<std::vector<std::int64_t>, kChannelCount>& raws) {
    // Starts from ChannelColumns() and appends each raw value in order, so the value of beacon b
    // in channel c is the b-th entry pushed onto that channel.
    std::array<ChannelColumn, kChannelCount> columns = ChannelColumns();
    for (std::size_t c = 0; c < kChannelCount; ++c) {
        for (const std::int64_t raw : raws[c]) {
            columns[c].push_back(raw);
        }
    }
    return columns;
}

struct Beacons {
    std::vector<std::int64_t> times{kFirst, kSecond, kThird};
    // Nine channels, three beacons each; the TX PA Temp row holds raw tenths, so 253 is written as
    // 25,3 or 25.3 and -5 as -0,5, while 0 is written as a bare 0; the last channel's 4294967295
    // comes out unchanged.
    std::array<ChannelColumn, kChannelCount> values = Columns({{{17, 17, 18},
                                                                {3, 3, 0},
                                                                {3900, 3950, 4000},
                                                                {120, 120, 0},
                                                                {-250, -250, -1},
                                                                {21, 21, -3},
                                                                {253, -5, 0},
                                                                {1234567, 1234567, 0},
                                                                {7654321, 7654321, 4294967295}}});
};

struct SpanRow {
    const char* name;
    std::int64_t from;
    std::int64_t to;
    RegionalFormats formats;
    std::string expected;  ///< after the header line
};

class HistoryCsvSpanTest : public testing::TestWithParam<SpanRow> {};

// An empty returned string means success; the file must then hold the header and just the beacons
// whose times lie in the span.
TEST_P(HistoryCsvSpanTest, WritesTheBeaconsOfTheSpan) {
    const SpanRow& row = GetParam();
    const TempFolder folder;
    const Beacons beacons;
    const std::string path = folder.file("span.csv");
    EXPECT_EQ("",
              WriteHistoryCsv(path, beacons.times, beacons.values, row.from, row.to, row.formats));
    EXPECT_EQ(kHeader + row.expected, ReadBytes(path));
}

// Both ends of the span are inclusive; a span with no beacon, or one whose from lies after its to,
// still writes the header line alone.
INSTANTIATE_TEST_SUITE_P(
    Spans, HistoryCsvSpanTest,
    testing::Values(
        SpanRow{"AllInGerman", kFirst, kThird, RegionalFormats::German(),
                "2022-01-26 12:00:00.250;17;3;3900;120;-250;21;25,3;1234567;7654321;\r\n"
                "2022-01-26 12:30:00.000;17;3;3950;120;-250;21;-0,5;1234567;7654321;\r\n"
                "2022-01-26 12:34:56.789;18;0;4000;0;-1;-3;0;0;4294967295;\r\n"},
        SpanRow{"EdgesInclusivePosix", kSecond, kThird, RegionalFormats::Posix(),
                "2022-01-26 12:30:00.000;17;3;3950;120;-250;21;-0.5;1234567;7654321;\r\n"
                "2022-01-26 12:34:56.789;18;0;4000;0;-1;-3;0;0;4294967295;\r\n"},
        SpanRow{"AMillisecondShortOfEither", kFirst + 1, kThird - 1, RegionalFormats::Posix(),
                "2022-01-26 12:30:00.000;17;3;3950;120;-250;21;-0.5;1234567;7654321;\r\n"},
        SpanRow{"BeforeEveryBeacon", 0, kFirst - 1, RegionalFormats::German(), ""},
        SpanRow{"FromAfterTo", kThird, kFirst, RegionalFormats::German(), ""}),
    test::RowName());

TEST(HistoryCsv, ATableLongerThanOneFlushIsWrittenWhole) {
    const TempFolder folder;
    std::vector<std::int64_t> times;
    std::array<ChannelColumn, kChannelCount> values = ChannelColumns();
    // The last of the 30000 beacons is 29999 seconds after kFirst, and 29999 % 20000 = 9999 fills
    // every field of the last row, which the TX PA Temp column shows as 999.9.
    for (std::int64_t i = 0; i < 30000; ++i) {  // about 2.4 MB
        times.push_back(kFirst + i * 1000);
        for (auto& column : values) {
            column.push_back(i % 20000);  // within every channel's field
        }
    }
    const std::string path = folder.file("long.csv");
    ASSERT_EQ("",
              WriteHistoryCsv(path, times, values, kFirst, times.back(), RegionalFormats::Posix()));
    const std::string bytes = ReadBytes(path);
    // One line for the header plus one for each beacon, 30001 in all.
    EXPECT_EQ(30001, std::count(bytes.begin(), bytes.end(), '\n'));
    const std::string last =
        "2022-01-26 20:19:59.250;9999;9999;9999;9999;9999;9999;999.9;9999;9999;\r\n";
    ASSERT_GE(bytes.size(), last.size());
    EXPECT_EQ(last, bytes.substr(bytes.size() - last.size()));
}

TEST(HistoryCsv, NothingIsWrittenWithoutEveryChannelOrWhenTheWriteFails) {
    const TempFolder folder;
    const std::string path = folder.write("old.csv", "old");
    Beacons partial;
    // Emptying one channel makes the column lengths disagree; the call must return that reason and
    // leave the existing file untouched.
    partial.values[4].clear();
    EXPECT_EQ("the history holds only some of the channels",
              WriteHistoryCsv(path, partial.times, partial.values, kFirst, kThird,
                              RegionalFormats::Posix()));
    EXPECT_EQ("old", ReadBytes(path));

    const Beacons beacons;
    // The size limit object lives only inside the lambda, so the reads below run after it has been
    // destroyed.
    const std::string reason = [&] {
        const test::FileSizeLimit limit(16);
        return WriteHistoryCsv(path, beacons.times, beacons.values, kFirst, kThird,
                               RegionalFormats::Posix());
    }();
    // File too large is the system's text for an oversized write; the old file survives and the
    // folder holds no other name, so nothing half-written is left behind.
    EXPECT_EQ("File too large", reason);
    EXPECT_EQ("old", ReadBytes(path));
    EXPECT_EQ((std::vector<std::string>{"old.csv"}), test::FolderNames(folder.string()));
}

}  // namespace
}  // namespace zephyra
