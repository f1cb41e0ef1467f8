// The --plot view: which channels, which span with which margins, which forms, title and note;
// and the offscreen painter's PNG and SVG pictures at the asked size.
#include "app/qt/plot_painter.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QSvgRenderer>
#include <optional>
#include <ostream>

#include "support/fixed_clock.h"
#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

// 2022-01-26 12:00, 12:30 and 13:00 UTC.
constexpr std::int64_t k1200 = 1643198400000;
// Times are in milliseconds: k1230 is k1200 plus 1,800,000 (30 minutes), and k1300 is 30 minutes
// later again.
constexpr std::int64_t k1230 = 1643200200000;
constexpr std::int64_t k1300 = 1643202000000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
// The room at an open end: 2 % of the span shown.
constexpr std::int64_t kHourMargin = 72'000;
// 2 % of the span shown: 0.02 × 3,600,000 = 72,000 for the hour of kThree, and 0.02 × 1,800,000 =
// 36,000 when one end narrows the view to half an hour.
constexpr std::int64_t kHalfHourMargin = 36'000;

// 13:00 an hour east of UTC: 2026-12-13 12:00 UTC.
const FixedClock kClock({{2026, 12, 13, 13, 0, 0}, 0, 60});
// The UTC instant of kClock in milliseconds; the row with no beacon expects the view to end here
// and begin an hour earlier.
constexpr std::int64_t kNow = 1797163200000;

// One beacon per time, with channel 2 rising by 100 at each one (100, 200, 300 for kThree) and
// every other channel at zero; the extremes are updated once, after the last append.
HistoryData Beacons(const std::vector<std::int64_t>& times) {
    HistoryData data;
    std::array<std::int64_t, kChannelCount> values{};
    for (const std::int64_t time : times) {
        values[2] += 100;
        data.append(time, values, 0);
    }
    data.fileNames.push_back("day.kss");
    data.updateExtremes();
    return data;
}

// channels is what the request asks for and shown is what PlotView keeps; from and to are the
// asked ends, unset when open, and expectedFrom and expectedTo are the span the view must have.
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
    request.title = "Pass of 26 January";
    // German regional formats should come through as a comma decimal separator and dd.MM.yyyy
    // dates; the note is kClock's time written in UTC.
    const HistoryView view =
        PlotView(Beacons(row.times), request, RegionalFormats::German(), kClock);
    EXPECT_EQ(row.shown, view.channels);
    EXPECT_EQ("Pass of 26 January", view.title);
    EXPECT_EQ("made 2026-12-13 12:00:00 UTC", view.note);
    EXPECT_EQ(row.expectedFrom, view.from);
    EXPECT_EQ(row.expectedTo, view.to);
    EXPECT_EQ(',', view.formats.decimalSeparator);
    EXPECT_EQ("dd.MM.yyyy", view.formats.shortDate);
    // Every row expects the same 30-minute gap, including the rows with one beacon or none.
    EXPECT_EQ(30 * kMinute, view.gap);
}

// Three beacons half an hour apart, spanning one hour.
const std::vector<std::int64_t> kThree{k1200, k1230, k1300};

// Worked case: WholeRange gives k1200 − 72,000 to k1300 + 72,000. In FromNarrows the asked k1230
// stands, and the open end gets the half-hour margin, k1300 + 36,000. An asked end past every
// beacon yields a one-minute span from it, or from k1200 when the end lies before the first
// beacon.
INSTANTIATE_TEST_SUITE_P(
    Requests, PlotViewTest,
    testing::Values(
        ViewRow{"WholeRange", kThree, {2}, {}, {}, {2}, k1200 - kHourMargin, k1300 + kHourMargin},
        ViewRow{"AThirdUnitClearsTheFirst",
                kThree,
                {6, 2, 3},
                {},
                {},
                {2, 3},
                k1200 - kHourMargin,
                k1300 + kHourMargin},
        ViewRow{"ARepeatedChannelCountsOnce",
                kThree,
                {2, 6, 2},
                {},
                {},
                {2, 6},
                k1200 - kHourMargin,
                k1300 + kHourMargin},
        // An asked end stands as asked; the open one has the margin of the half hour shown.
        ViewRow{"FromNarrows", kThree, {2}, k1230, {}, {2}, k1230, k1300 + kHalfHourMargin},
        ViewRow{"ToNarrows", kThree, {2}, {}, k1230, {2}, k1200 - kHalfHourMargin, k1230},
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

// Tab, newline, \x01 and \x7F each become a space, and the existing space stays, so two spaces
// precede the degree sign. The sign's UTF-8 bytes pass through unchanged.
TEST(PlotView, TheTitleIsOneLineOfText) {
    PlotRequest request;
    request.channels = {2};
    request.title = "Pass\tof\n26\x01January\x7F \xC2\xB0";
    EXPECT_EQ("Pass of 26 January  \xC2\xB0",
              PlotView(Beacons(kThree), request, RegionalFormats::Posix(), kClock).title);
}

// The painter writes PNG bytes into png and leaves reason empty on success; decoding those bytes
// must give exactly the requested 320 × 200.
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

TEST(OffscreenPlotPainter, DrawsAnSvgPictureWithTheTitleAndTheNote) {
    static char program[] = "plot_painter_test";
    const RegionalFormats regional = RegionalFormats::Posix();
    const PlotPainter paint = OffscreenPlotPainter(program, regional, kClock);
    PlotRequest request;
    request.channels = {2};
    request.width = 320;
    request.height = 200;
    request.title = "Pass & <26 January>";
    request.format = PlotFormat::Svg;
    std::string svg;
    std::string reason;
    ASSERT_TRUE(paint(Beacons(kThree), request, svg, reason)) << reason;
    // The output must begin with kSvgSignature at offset 0.
    EXPECT_EQ(0U, svg.find(kSvgSignature));
    const QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    ASSERT_TRUE(renderer.isValid());
    // 320 x 200 pixels of 1/96 inch.
    EXPECT_EQ(QRect(0, 0, 320, 200), renderer.viewBox());
    // 320 px ÷ 96 × 25.4 = 84.6667 mm and 200 px ÷ 96 × 25.4 = 52.9167 mm.
    EXPECT_NE(std::string::npos, svg.find("<svg width=\"84.6667mm\" height=\"52.9167mm\""));
    // The ampersand and angle brackets of the title must appear as entities, both in the title
    // element and in the drawn text.
    EXPECT_NE(std::string::npos, svg.find("<title>Pass &amp; &lt;26 January&gt;</title>"));
    EXPECT_NE(std::string::npos, svg.find(">Pass &amp; &lt;26 January&gt;</text>"));
    EXPECT_NE(std::string::npos, svg.find(">made 2026-12-13 12:00:00 UTC</text>"));

    // The fixed clock makes the same picture again.
    std::string again;
    // Painting the same beacons with the same request and the same fixed clock must give
    // byte-identical SVG output.
    ASSERT_TRUE(paint(Beacons(kThree), request, again, reason)) << reason;
    EXPECT_EQ(svg, again);
}

}  // namespace
}  // namespace zephyra
