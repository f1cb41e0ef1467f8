// The --plot view: which channels, which span and which forms; and the offscreen painter's
// picture at the asked size.
#include "app/qt/plot_painter.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <optional>
#include <ostream>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

// 2022-01-26 12:00, 12:30 and 13:00 UTC.
constexpr std::int64_t k1200 = 1643198400000;
constexpr std::int64_t k1230 = 1643200200000;
constexpr std::int64_t k1300 = 1643202000000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;

// 13:00 an hour east of UTC: 2026-12-13 12:00 UTC.
const FixedClock kClock({{2026, 12, 13, 13, 0, 0}, 0, 60});
constexpr std::int64_t kNow = 1797163200000;

HistoryData Beacons(const std::vector<std::int64_t>& times) {
    HistoryData data;
    std::array<double, kChannelCount> values{};
    for (const std::int64_t time : times) {
        values[2] += 100;
        data.append(time, values, 0);
    }
    data.fileNames.push_back("day.kss");
    data.updateExtremes();
    return data;
}

struct ViewRow {
    const char* name;
    std::vector<std::int64_t> times;
    std::vector<int> channels;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::vector<int> shown;
    std::int64_t expectedFrom;
    std::int64_t expectedTo;
};

class PlotViewTest : public testing::TestWithParam<ViewRow> {};

TEST_P(PlotViewTest, ShowsTheChannelsOverTheAskedSpan) {
    const ViewRow& row = GetParam();
    PlotRequest request;
    request.channels = row.channels;
    request.from = row.from;
    request.to = row.to;
    const HistoryView view =
        PlotView(Beacons(row.times), request, RegionalFormats::German(), kClock);
    EXPECT_EQ(row.shown, view.channels);
    EXPECT_EQ(row.expectedFrom, view.from);
    EXPECT_EQ(row.expectedTo, view.to);
    EXPECT_EQ(',', view.formats.decimalSeparator);
    EXPECT_EQ("dd.MM.yyyy", view.formats.shortDate);
    EXPECT_EQ(30 * kMinute, view.gap);
}

const std::vector<std::int64_t> kThree{k1200, k1230, k1300};

INSTANTIATE_TEST_SUITE_P(
    Requests, PlotViewTest,
    testing::Values(
        ViewRow{"WholeRange", kThree, {2}, {}, {}, {2}, k1200, k1300},
        ViewRow{"AThirdUnitClearsTheFirst", kThree, {6, 2, 3}, {}, {}, {2, 3}, k1200, k1300},
        ViewRow{"ARepeatedChannelCountsOnce", kThree, {2, 6, 2}, {}, {}, {2, 6}, k1200, k1300},
        ViewRow{"FromNarrows", kThree, {2}, k1230, {}, {2}, k1230, k1300},
        ViewRow{"ToNarrows", kThree, {2}, {}, k1230, {2}, k1200, k1230},
        ViewRow{"BothGiven",
                kThree,
                {2},
                k1200 - kHour,
                k1300 + kHour,
                {2},
                k1200 - kHour,
                k1300 + kHour},
        ViewRow{"FromAfterTheLastIsAMinute",
                kThree,
                {2},
                k1300 + kHour,
                {},
                {2},
                k1300 + kHour,
                k1300 + kHour + kMinute},
        ViewRow{"ToBeforeTheFirstIsAMinute",
                kThree,
                {2},
                {},
                k1200 - kHour,
                {2},
                k1200,
                k1200 + kMinute},
        ViewRow{"OneBeaconIsAMinuteEitherSide",
                {k1230},
                {2},
                {},
                {},
                {2},
                k1230 - kMinute,
                k1230 + kMinute},
        ViewRow{"NoBeaconIsTheHourBeforeNow", {}, {8}, {}, {}, {8}, kNow - kHour, kNow}),
    test::RowName());

TEST(OffscreenPlotPainter, DrawsAPictureOfTheAskedSize) {
    static char program[] = "plot_painter_test";
    const RegionalFormats regional = RegionalFormats::Posix();
    const PlotPainter paint = OffscreenPlotPainter(program, regional, kClock);
    PlotRequest request;
    request.channels = {2};
    request.width = 320;
    request.height = 200;
    std::string png;
    std::string reason;
    ASSERT_TRUE(paint(Beacons(kThree), request, png, reason)) << reason;
    EXPECT_EQ("", reason);
    const QImage picture =
        QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG");
    EXPECT_EQ(QSize(320, 200), picture.size());
}

}  // namespace
}  // namespace zephyra
