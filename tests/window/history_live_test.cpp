// Live beacons in the history: merged by time after a reading, recognised when the reading
// found them in the daily log, added one at a time with what that moved.
#include "window/history_live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "core/history_plot.h"
#include "support/history_logs.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

// 2022-01-26 12:00, 12:30 and 13:00 UTC.
constexpr std::int64_t k1200 = 1643198400000;
// Each constant is 1,800,000 ms after the one before, half an hour, so times such as k1200 + 10 *
// kMinute fall strictly between two read beacons.
constexpr std::int64_t k1230 = 1643200200000;
constexpr std::int64_t k1300 = 1643202000000;
constexpr std::int64_t kMinute = kMillisecondsPerMinute;

/// The raw fields of a beacon with `millivolts` on the battery channel.
std::array<std::int64_t, kChannelCount> Volts(std::int64_t millivolts) {
    // Value-initialised, so every channel but the battery one is zero and two beacons made with
    // the same millivolts are equal in all fields.
    std::array<std::int64_t, kChannelCount> raw{};
    // Channel 2 is the battery channel that the tests read back through data.values[2] and
    // data.extremes[2].
    raw[2] = millivolts;
    return raw;
}

// The default path is the second of ThreeRead's file names, so a beacon made without a path
// belongs to file index 1.
LiveBeacon Live(std::int64_t time, std::int64_t millivolts,
                std::string logPath = "/logs/live.kss") {
    return {time, Volts(millivolts), std::move(logPath)};
}

/// As read: 3900 at 12:00 from a.kss, 4000 at 12:30 and 4100 at 13:00 from live.kss.
HistoryData ThreeRead() {
    HistoryData data;
    data.fileNames = {"/logs/a.kss", "/logs/live.kss"};
    // The last argument indexes fileNames: 0 for a.kss, 1 for live.kss.
    data.append(k1200, Volts(3900), 0);
    data.append(k1230, Volts(4000), 1);
    data.append(k1300, Volts(4100), 1);
    // Run after the appends so the per-channel summaries cover all three points; the merge test
    // checks they still hold after insertion.
    data.updateExtremes();
    return data;
}

// One merge case: arrived is fed to MergeLiveBeacons in order, and the four vectors after it give
// the whole expected history, column by column.
struct MergeRow {
    const char* name;
    std::vector<LiveBeacon> arrived;
    std::vector<std::int64_t> times;
    std::vector<double> volts;
    std::vector<std::uint32_t> files;
    std::vector<std::string> fileNames;
};

class MergeLiveBeaconsTest : public testing::TestWithParam<MergeRow> {};

TEST_P(MergeLiveBeaconsTest, AddsEachByTimeUnlessAlreadyRead) {
    const MergeRow& row = GetParam();
    HistoryData data = ThreeRead();
    MergeLiveBeacons(data, row.arrived);
    EXPECT_EQ(row.times, data.times);
    EXPECT_EQ(row.volts, test::UnitValues(data.values[2]));
    EXPECT_EQ(row.files, data.files);
    EXPECT_EQ(row.fileNames, data.fileNames);
    // The summaries follow the inserted points.
    const auto extremes = data.extremes[2].extremes(data.values[2], 0, data.size());
    EXPECT_EQ(*std::min_element(row.volts.begin(), row.volts.end()),
              data.values[2][extremes.lowest]);
    EXPECT_EQ(*std::max_element(row.volts.begin(), row.volts.end()),
              data.values[2][extremes.highest]);
}

// Same as ThreeRead's names; rows that expect it show that no file name was added.
const std::vector<std::string> kReadNames{"/logs/a.kss", "/logs/live.kss"};

// A beacon equal in time and values to a read one is skipped whatever its path and adds no name;
// equal time with other values goes after the read point; other.kss, unknown before, is appended
// and gets file index 2.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, MergeLiveBeaconsTest,
    testing::Values(
        MergeRow{
            "NoneArrived", {}, {k1200, k1230, k1300}, {3900, 4000, 4100}, {0, 1, 1}, kReadNames},
        MergeRow{"AfterTheLast",
                 {Live(k1300 + 10 * kMinute, 4200)},
                 {k1200, k1230, k1300, k1300 + 10 * kMinute},
                 {3900, 4000, 4100, 4200},
                 {0, 1, 1, 1},
                 kReadNames},
        MergeRow{"BetweenTwoFromAnotherLog",
                 {Live(k1200 + 10 * kMinute, 3800, "/logs/other.kss")},
                 {k1200, k1200 + 10 * kMinute, k1230, k1300},
                 {3900, 3800, 4000, 4100},
                 {0, 2, 1, 1},
                 {"/logs/a.kss", "/logs/live.kss", "/logs/other.kss"}},
        MergeRow{"FoundInTheDailyLog",
                 {Live(k1300, 4100)},
                 {k1200, k1230, k1300},
                 {3900, 4000, 4100},
                 {0, 1, 1},
                 kReadNames},
        MergeRow{"FoundInAnotherFileAddsNoName",
                 {Live(k1200, 3900, "/logs/other.kss")},
                 {k1200, k1230, k1300},
                 {3900, 4000, 4100},
                 {0, 1, 1},
                 kReadNames},
        MergeRow{"SameTimeOtherValuesGoesAfter",
                 {Live(k1230, 4050)},
                 {k1200, k1230, k1230, k1300},
                 {3900, 4000, 4050, 4100},
                 {0, 1, 1, 1},
                 kReadNames},
        MergeRow{"TheSameTwiceIsAddedOnce",
                 {Live(k1300 + kMinute, 4200), Live(k1300 + kMinute, 4200)},
                 {k1200, k1230, k1300, k1300 + kMinute},
                 {3900, 4000, 4100, 4200},
                 {0, 1, 1, 1},
                 kReadNames},
        MergeRow{"OutOfOrderEndsInTimeOrder",
                 {Live(k1300 + 20 * kMinute, 4300), Live(k1300 + 10 * kMinute, 4200)},
                 {k1200, k1230, k1300, k1300 + 10 * kMinute, k1300 + 20 * kMinute},
                 {3900, 4000, 4100, 4200, 4300},
                 {0, 1, 1, 1, 1},
                 kReadNames}),
    test::RowName());

// Only channels flagged in kept take part: channel 6 differs (253 against -5) yet matches, while 1
// mV more on channel 2 or 1 ms later does not, and an empty history holds nothing.
TEST(HoldsBeacon, ComparesTheKeptChannelsOnly) {
    HistoryData data;
    // Clears every flag first so that channel 2 is the only one compared.
    data.kept = {};
    data.kept[2] = true;
    std::array<std::int64_t, kChannelCount> values = Volts(4000);
    values[6] = 253;  // not kept: any value matches
    data.append(k1200, values, 0);
    // Changed after the append, so the lookup differs from the stored row only in an unkept
    // channel.
    values[6] = -5;
    EXPECT_TRUE(HoldsBeacon(data, k1200, values));
    EXPECT_FALSE(HoldsBeacon(data, k1200, Volts(4001)));
    EXPECT_FALSE(HoldsBeacon(data, k1200 + 1, values));
    EXPECT_FALSE(HoldsBeacon(HistoryData{}, k1200, values));
}

// expected carries previousLast, the last time before the add (nullopt on an empty history), and
// indicesMoved, whether points already held changed index.
struct AddRow {
    const char* name;
    HistoryData before;
    LiveBeacon beacon;
    LiveInsert expected;
    std::vector<std::int64_t> times;
};

class AddLiveBeaconTest : public testing::TestWithParam<AddRow> {};

TEST_P(AddLiveBeaconTest, TellsTheLastTimeBeforeAndWhetherIndicesMoved) {
    const AddRow& row = GetParam();
    HistoryData data = row.before;
    const LiveInsert insert = AddLiveBeacon(data, row.beacon);
    EXPECT_EQ(row.expected.previousLast, insert.previousLast);
    EXPECT_EQ(row.expected.indicesMoved, insert.indicesMoved);
    EXPECT_EQ(row.times, data.times);
}

// A limit of three equals the points read, so the history is full and one more beacon pushes the
// oldest out.
HistoryData Full() {
    HistoryData data = ThreeRead();
    data.limit = 3;
    return data;
}

// After the last, every held index stays; before the last, 13:00 moves from index 2 to 3; at the
// limit, 12:00 goes and every index drops by one though the beacon lands at the end.
INSTANTIATE_TEST_SUITE_P(
    Beacons, AddLiveBeaconTest,
    testing::Values(AddRow{"IntoNone", {}, Live(k1200, 3900), {std::nullopt, false}, {k1200}},
                    AddRow{"AfterTheLast",
                           ThreeRead(),
                           Live(k1300 + kMinute, 4200),
                           {k1300, false},
                           {k1200, k1230, k1300, k1300 + kMinute}},
                    AddRow{"BeforeTheLast",
                           ThreeRead(),
                           Live(k1230 + kMinute, 4200),
                           {k1300, true},
                           {k1200, k1230, k1230 + kMinute, k1300}},
                    AddRow{"AtTheLimitTheOldestGo",
                           Full(),
                           Live(k1300 + kMinute, 4200),
                           {k1300, true},
                           {k1230, k1300, k1300 + kMinute}}),
    test::RowName());

// An unknown name is appended and gets the next index; asking again returns that index without a
// duplicate, as the final list shows.
TEST(FileIndexOf, FindsOrAddsTheName) {
    HistoryData data = ThreeRead();
    EXPECT_EQ(1U, FileIndexOf(data, "/logs/live.kss"));
    EXPECT_EQ(2U, FileIndexOf(data, "/logs/new.kss"));
    EXPECT_EQ(2U, FileIndexOf(data, "/logs/new.kss"));
    EXPECT_EQ((std::vector<std::string>{"/logs/a.kss", "/logs/live.kss", "/logs/new.kss"}),
              data.fileNames);
}

}  // namespace
}  // namespace zephyra
