// Tests of reading a history: reception times from every kind of timestamp, values in their
// units, untimed beacons counted, folders, channel choice, progress and cancel.
#include "sources/history.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "support/history_logs.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::LogFolder;
using test::PrintTo;
using test::RowName;
using test::TempFolder;

TEST(ReadHistory, EveryTimedBeaconOfAFolderInTimeOrder) {
    const LogFolder logs;
    // German dates: the numeric timestamp's time is taken as a number, never read from a text.
    const HistoryReadResult result = ReadHistory({logs.folder.string()});
    const HistoryData& data = result.data;

    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(1U, data.untimed);
    EXPECT_EQ((std::vector<std::string>{logs.folder.file("a.kss"), logs.folder.file("b.KSS"),
                                        logs.folder.file("c.csv")}),
              data.fileNames);
    EXPECT_EQ(
        (std::vector<std::int64_t>{1643198400250, 1643200200000, 1643200496789, 1643202000000}),
        data.times);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 0, 0}), data.files);
    EXPECT_EQ((std::vector<double>{3900, 3950, 4000, 4100}), test::UnitValues(data.values[2]));
    // Channel 6 counts tenths of a degree; channel 4 is signed.
    EXPECT_EQ((std::vector<double>{25.3, -0.5, 25.3, 25.3}), test::UnitValues(data.values[6]));
    EXPECT_EQ((std::vector<double>{-250, -250, -250, -250}), test::UnitValues(data.values[4]));
    EXPECT_EQ((std::vector<double>{1234567, 1234567, 1234567, 1234567}),
              test::UnitValues(data.values[7]));
}

TEST(ReadHistory, KeepsOnlyTheChosenChannels) {
    const LogFolder logs;
    HistoryReadOptions options;
    options.channels = {};
    options.channels[2] = true;
    const HistoryData data = ReadHistory({logs.folder.file("a.kss")}, options).data;
    EXPECT_EQ((std::vector<double>{4000, 4100}), test::UnitValues(data.values[2]));
    for (int c : {0, 1, 3, 4, 5, 6, 7, 8}) {
        EXPECT_TRUE(data.values[static_cast<std::size_t>(c)].empty()) << c;
    }
}

TEST(ReadHistory, ReportsProgressAndStopsWhenCancelled) {
    const LogFolder logs;
    std::atomic<bool> cancel = false;
    HistoryReadOptions options;
    std::size_t lastDone = 0;
    std::size_t lastTotal = 0;
    options.progress = [&](std::size_t done, std::size_t total, std::uint64_t) {
        lastDone = done;
        lastTotal = total;
    };
    options.cancel = &cancel;
    const HistoryReadResult whole = ReadHistory({logs.folder.string()}, options);
    EXPECT_EQ(3U, lastDone);
    EXPECT_EQ(3U, lastTotal);

    cancel = true;
    const HistoryReadResult stopped = ReadHistory({logs.folder.string()}, options);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(0U, stopped.data.size());
    EXPECT_FALSE(whole.cancelled);
}

TEST(ReadHistory, NamesAFileThatCannotBeRead) {
    const TempFolder folder;
    const std::string missing = folder.file("gone.kss");
    const HistoryReadResult result = ReadHistory({missing});
    ASSERT_EQ(1U, result.problems.size());
    EXPECT_EQ(missing, result.problems[0].first);
    EXPECT_EQ(0U, result.data.size());
}

TEST(ReadHistory, KeepsTheFirstBeaconsUpToItsLimitAndCountsTheRest) {
    const LogFolder logs;
    HistoryReadOptions options;
    options.limit = 3;
    const HistoryData data = ReadHistory({logs.folder.string()}, options).data;
    // KISS logs come first: a.kss's two beacons and b.KSS's timed one.
    EXPECT_EQ((std::vector<double>{3900, 4000, 4100}), test::UnitValues(data.values[2]));
    EXPECT_EQ(1U, data.overLimit);
    EXPECT_EQ(1U, data.untimed);
}

std::pair<double, double> voltRange(const HistoryData& data, std::size_t begin, std::size_t end);

TEST(InsertByTime, KeepsTheTimeOrderAndDropsTheOldestEighthAtTheLimit) {
    HistoryData data;
    std::array<std::int64_t, kChannelCount> values{};
    const auto add = [&](std::int64_t time, std::int64_t volt) {
        values[2] = volt;
        return InsertByTime(data, time, values, 0);
    };
    EXPECT_EQ(0U, add(100, 1));
    EXPECT_EQ(1U, add(300, 3));
    EXPECT_EQ(1U, add(200, 2));  // out of order: between the two
    EXPECT_EQ(3U, add(300, 4));  // the same time: after the one that came first
    EXPECT_EQ((std::vector<std::int64_t>{100, 200, 300, 300}), data.times);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), test::UnitValues(data.values[2]));
    EXPECT_EQ(4U, data.files.size());

    data.limit = 16;
    for (int i = 0; i < 12; ++i) {
        add(400 + i, 10 + i);
    }
    EXPECT_EQ(16U, data.size());
    add(1000, 99);  // at the limit: the two oldest go first
    EXPECT_EQ(15U, data.size());
    EXPECT_EQ(2U, data.overLimit);
    EXPECT_EQ(300, data.times.front());
    EXPECT_EQ(99, data.values[2].back());
    EXPECT_EQ(data.times.size(), data.values[8].size());
    // The extremes describe the points as they now stand.
    EXPECT_EQ(15U, data.extremes[2].covered());
    EXPECT_EQ((std::pair<double, double>{3, 99}), voltRange(data, 0, 15));
}

struct SortRow {
    std::string name;
    std::vector<std::int64_t> times;  ///< appended in this order, point i from file i
    std::vector<std::int64_t> sortedTimes;
    std::vector<std::uint32_t> sortedFiles;
};
class SortByTimeTest : public ::testing::TestWithParam<SortRow> {};

// Points of the same time keep the order they came in; the battery voltage (the file number
// times ten) moves with its point.
TEST_P(SortByTimeTest, OrdersPointsAndTheirValues) {
    const SortRow& row = GetParam();
    HistoryData data;
    data.kept = {};
    data.kept[2] = true;
    for (std::size_t i = 0; i < row.times.size(); ++i) {
        std::array<std::int64_t, kChannelCount> values{};
        values[2] = 10 * static_cast<std::int64_t>(i);
        data.append(row.times[i], values, static_cast<std::uint32_t>(i));
    }
    data.sortByTime();
    EXPECT_EQ(row.sortedTimes, data.times);
    EXPECT_EQ(row.sortedFiles, data.files);
    std::vector<double> volts;
    for (const std::uint32_t file : row.sortedFiles) {
        volts.push_back(10.0 * file);
    }
    EXPECT_EQ(volts, test::UnitValues(data.values[2]));
    EXPECT_TRUE(data.values[3].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SortByTimeTest,
    ::testing::Values(
        SortRow{"Sorted", {1, 2, 2, 3}, {1, 2, 2, 3}, {0, 1, 2, 3}},
        SortRow{"LateArrival", {10, 20, 30, 40, 25}, {10, 20, 25, 30, 40}, {0, 1, 4, 2, 3}},
        SortRow{"LateArrivalOfAnEqualTime", {10, 20, 30, 20}, {10, 20, 20, 30}, {0, 1, 3, 2}},
        SortRow{"EarliestLast", {5, 6, 7, 1}, {1, 5, 6, 7}, {3, 0, 1, 2}},
        SortRow{"TwoFilesInterleaved",
                {100, 300, 500, 200, 300, 600},
                {100, 200, 300, 300, 500, 600},
                {0, 3, 1, 4, 2, 5}},
        SortRow{"Reversed", {3, 2, 1}, {1, 2, 3}, {2, 1, 0}}),
    RowName());

/// The lowest and highest battery voltage of points [begin, end) by the data's extremes.
std::pair<double, double> voltRange(const HistoryData& data, std::size_t begin, std::size_t end) {
    const ExtremaPyramid::Extremes e = data.extremes[2].extremes(data.values[2], begin, end);
    return {data.values[2][e.lowest], data.values[2][e.highest]};
}

// Live beacons arrive one at a time after a read, in time and out of it: the extremes the chart
// asks for hold every point at once, and stay summarised through sorting.
TEST(HistoryData, ExtremesFollowAppendedAndLatePoints) {
    HistoryData data;
    data.kept = {};
    data.kept[2] = true;
    std::array<std::int64_t, kChannelCount> values{};
    for (int i = 0; i < 1000; ++i) {
        values[2] = 4000 + i % 7;
        data.append(1000 * i, values, 0);
    }
    data.updateExtremes();
    EXPECT_EQ(1000U, data.extremes[2].covered());
    EXPECT_EQ((std::pair<double, double>{4000, 4006}), voltRange(data, 0, 1000));

    // Appended after the summary: found at once, summarised by the next update.
    values[2] = 4200;
    data.append(1'000'000, values, 0);
    EXPECT_EQ((std::pair<double, double>{4000, 4200}), voltRange(data, 0, 1001));
    data.updateExtremes();
    EXPECT_EQ(1001U, data.extremes[2].covered());

    // A late one goes in between; the points after it move and are summarised again.
    values[2] = 3500;
    data.append(500'500, values, 0);
    data.sortByTime();
    EXPECT_EQ(500'500, data.times[501]);
    EXPECT_EQ(1002U, data.extremes[2].covered());
    EXPECT_EQ((std::pair<double, double>{3500, 4200}), voltRange(data, 0, 1002));
    EXPECT_EQ((std::pair<double, double>{3500, 4006}), voltRange(data, 480, 520));
    EXPECT_EQ((std::pair<double, double>{4000, 4006}), voltRange(data, 502, 1001));
    EXPECT_EQ((std::pair<double, double>{4000, 4006}), voltRange(data, 0, 501));
}

TEST(ReadHistory, SummarisesTheExtremesOfTheKeptChannels) {
    const LogFolder logs;
    const HistoryData data = ReadHistory({logs.folder.string()}).data;
    EXPECT_EQ(4U, data.extremes[2].covered());
    EXPECT_EQ((std::pair<double, double>{3900, 4100}), voltRange(data, 0, 4));
}

}  // namespace
}  // namespace zephyra
