// The history chart as painted: each channel in its own colour whatever order it was ticked in,
// and the square marks of sparse beacons, checked at pixels worked out by hand.
#include "window/history_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "support/history_logs.h"
#include "support/window_test_support.h"

namespace zephyra {
namespace {

using test::FourBeacons;
using test::k2300;

constexpr std::int64_t kMinute = kMillisecondsPerMinute;

const QColor kSteelBlue(70, 130, 180);  // Battery Volt
const QColor kDarkCyan(0, 139, 139);    // TX PA Temp
const QColor kWhite(Qt::white);

/// The two hours of the beacons with `channels` ticked in that order.
HistoryView TwoHours(std::vector<int> channels) {
    HistoryView view;
    view.channels = std::move(channels);
    view.from = k2300;
    view.to = k2300 + 120 * kMinute;
    return view;
}

/// `view` painted at 1140 x 478 pixels, its points marked only when the layout marks them and
/// `markPoints` allows it; the layout goes to `laidOut`.
QImage Painted(const HistoryView& view, HistoryChartLayout* laidOut = nullptr,
               bool markPoints = true) {
    test::TestApplication();
    const HistoryData data = FourBeacons();
    QImage image(1140, 478, QImage::Format_RGB32);
    QPainter painter(&image);
    HistoryChartLayout layout =
        LayOutHistoryChart(1140, 478, data, view, MeasureOf(painter.fontMetrics()));
    layout.markPoints = layout.markPoints && markPoints;
    PaintHistoryChart(painter, layout, TraceHistoryLines(data, view, layout));
    if (laidOut != nullptr) {
        *laidOut = layout;
    }
    return image;
}

TEST(HistoryPainter, EachChannelKeepsItsColourWhateverOrderItWasTickedIn) {
    EXPECT_EQ(kSteelBlue, ChannelColour(2));
    EXPECT_EQ(kDarkCyan, ChannelColour(6));
    for (const std::vector<int>& order : {std::vector<int>{2, 6}, std::vector<int>{6, 2}}) {
        SCOPED_TRACE(order.front());
        HistoryChartLayout layout;
        const QImage image = Painted(TwoHours(order), &layout);
        ASSERT_EQ(2U, layout.legend.size());
        for (const HistoryLegendItem& item : layout.legend) {
            SCOPED_TRACE(item.channel);
            const QColor expected = item.channel == 2 ? kSteelBlue : kDarkCyan;
            EXPECT_EQ(expected, image.pixelColor(item.swatch.left + 8, item.swatch.top + 1));
        }
        // The data area is 1000 x 400 from (70, 34): the 23:30 beacon lies on column 320, Battery
        // Volt's 4000 half way up its axis of 3900 to 4100 (row 234), TX PA Temp's -0.5 near the
        // bottom of its axis of -5 to 30 (row 34 + 30.5 / 35 * 400 = 382.6).
        EXPECT_EQ(kSteelBlue, image.pixelColor(320, 234));
        EXPECT_EQ(kDarkCyan, image.pixelColor(320, 383));
    }
}

TEST(HistoryPainter, SparseBeaconsAreMarkedBySquares) {
    HistoryChartLayout layout;
    const QImage marked = Painted(TwoHours({2, 6}), &layout);
    ASSERT_TRUE(layout.markPoints);
    const QImage unmarked = Painted(TwoHours({2, 6}), nullptr, false);
    // Battery Volt at 23:30 lies at (320, 234): its square covers columns 317 to 322 and rows
    // 231 to 236. Its top left and bottom right corners lie off every line.
    for (const QPoint corner : {QPoint(317, 231), QPoint(322, 236)}) {
        SCOPED_TRACE(corner.x());
        EXPECT_EQ(kSteelBlue, marked.pixelColor(corner));
        EXPECT_EQ(kWhite, unmarked.pixelColor(corner));
    }
    // Just outside the square.
    EXPECT_EQ(kWhite, marked.pixelColor(316, 230));
    EXPECT_EQ(kWhite, marked.pixelColor(323, 237));
}

}  // namespace
}  // namespace zephyra
