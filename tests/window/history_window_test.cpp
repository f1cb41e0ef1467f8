// The history window offscreen over a folder of logs: the list of files and folders, reading,
// channels, zoom, pan, rubber band and hover checked through the chart's layout, live beacons,
// saving, and its menu item.
#include "window/history_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "files/file_io.h"
#include "support/collected_messages.h"
#include "support/event_loop_wait.h"
#include "support/fixed_clock.h"
#include "support/history_dialogs.h"
#include "support/history_logs.h"
#include "support/test_files.h"
#include "support/window_test_support.h"
#include "window/form1.h"
#include "window/qt_helpers.h"

namespace zephyra {
namespace {

using test::KissBeacon;
using test::KissFramed;
using test::LogFolder;
using test::ReadBytes;
using test::TempFolder;
using test::WithVolt;

// One fixed clock serves every window in this file; the live-beacon menu test at the end reads its
// time back as the reception time of the history's first beacon.
const FixedClock kClock({{2026, 12, 13, 13, 0, 0}, 0, 60});

// The folder's beacons: b.KSS 12:00:00.250, c.csv 12:30:00, a.kss 12:34:56.789 and 13:00:00.
constexpr std::int64_t kFirst = 1643198400250;
// The third beacon in time order (a.kss's first): the hover test aims at its column and the save
// test ends the visible span on it.
constexpr std::int64_t kThird = 1643200496789;
// The newest beacon in the folder, so the whole range ends here plus the margin until a live
// beacon arrives later. Worked: kLast - kFirst = 3'599'750 ms, and 2 % of that is the 71'995 ms of
// kMargin.
constexpr std::int64_t kLast = 1643202000000;
// The whole range's margin at each end: 2 % of the 3599.75 s from the first to the last.
constexpr std::int64_t kMargin = 71'995;

// Each test gets a fresh folder of logs, a fresh shared state and a window that has already
// finished reading that folder.
class HistoryWindowTest : public testing::Test {
protected:
    // The window reads in the background, so the constructor shows it and then waits for the
    // reading to end; without that wait the tests would see partial data.
    HistoryWindowTest() {
        // Called before any widget is made, as every test in this file does first.
        test::TestApplication();
        // The callback lets the window ask the shared state whether a path is one of the main
        // window's inputs. It captures this rather than a copy, so changes a test makes to
        // state.OpenedFiles or state.DailyLogPath after construction are seen by later saves.
        window = std::make_unique<HistoryWindow>(
            [this](const std::string& path) { return state.namesInputFile(path); }, regional,
            kClock, std::vector<std::string>{logs.folder.string()});
        // Shown so that the chart gets a real size; the layout, hover and elision checks measure
        // pixels.
        window->show();
        test::WaitForReading(*window);
    }

    // The window keeps ownership; the reference is valid only while the fixture's window lives.
    HistoryChartView& chart() const { return *window->chart(); }

    /// A state as the live client leaves it after decoding a beacon of `millivolts` at `utc`.
    /// The live client's beacon of `millivolts`, received at `utc`, going to `logPath`.
    void addLiveBeacon(std::string_view utc, std::int64_t millivolts, const std::string& logPath) {
        // Builds a beacon frame carrying the given battery voltage and decodes it the way the live
        // client does, starting at offset 0 of the frame's bytes.
        const std::string frame = KissBeacon(WithVolt(millivolts));
        const std::optional<Beacon> beacon = DecodeBeaconNumbers(FrameBufferView(
            {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()}, 0));
        // A fatal assertion in a void helper only leaves the helper. A frame that fails to decode
        // therefore adds nothing to the window, and the calling test goes on to fail its own count
        // checks.
        ASSERT_TRUE(beacon);
        // The reception time is given as text with " UTC" appended. The two empty optionals leave
        // the other reception details unset.
        const std::string text = std::string(utc) + " UTC";
        window->addLiveBeacon(*beacon, {text, std::nullopt, std::nullopt}, logPath);
    }

    // Declared before window so that it is destroyed after it: members are destroyed in reverse
    // order, and the window's callback reads state and its sources live in the folder.
    LogFolder logs;
    TelemetryState state;
    // German formats: the readout shows dates as 26.01.2022 and decimal commas (25,3), and the CSV
    // writes -0,5.
    RegionalFormats regional = RegionalFormats::German();
    // Held by pointer so that the window is built only after the members above exist.
    std::unique_ptr<HistoryWindow> window;
};

// Index 2 of values is the Battery Volt channel. The folder holds five beacons, and the one
// without a reception time is counted in untimed but not shown.
TEST_F(HistoryWindowTest, ReadsTheFolderAndShowsTheWholeRangeOfBatteryVolt) {
    const HistoryData& data = window->data();
    EXPECT_EQ((std::vector<double>{3900, 3950, 4000, 4100}), test::UnitValues(data.values[2]));
    EXPECT_EQ(1U, data.untimed);
    EXPECT_EQ("4 beacons from 3 files; 1 without a reception time left out",
              window->summary()->text().toStdString());
    EXPECT_FALSE(window->progress()->isVisible());
    // Battery Volt is the only channel ticked after reading, so it is the only channel drawn.
    EXPECT_EQ((std::vector<int>{2}), window->tickedChannels());
    EXPECT_TRUE(window->channelBox(2)->isChecked());
    EXPECT_EQ("Battery Volt (mV)", window->channelBox(2)->text().toStdString());
    EXPECT_EQ(kFirst - kMargin, chart().view().from);
    EXPECT_EQ(kLast + kMargin, chart().view().to);

    const HistoryChartLayout layout = chart().chartLayout();
    EXPECT_EQ((std::vector<std::string_view>{"mV"}), layout.units);
    // The left axis rounds outward, so it must at least enclose the 3900 to 4100 mV of the data.
    EXPECT_LE(layout.axes[0].low, 3900);
    EXPECT_GE(layout.axes[0].high, 4100);
    // The plot rectangle must lie wholly inside the widget, or drawing and hover columns would
    // leave the visible area.
    EXPECT_TRUE(QRect(QPoint(0, 0), chart().size()).contains(ToQRect(layout.plot)));
}

// Twenty long folder names push the path well past any list width at the window's shown size.
TEST_F(HistoryWindowTest, LongPathsAreElidedInTheMiddleWithTheFullPathAsTip) {
    std::string path = logs.folder.string();
    for (int i = 0; i < 20; ++i) {
        path += "/a-folder-with-a-rather-long-name-" + std::to_string(i);
    }
    path += "/day.kss";
    // addSources appends to the list rather than replacing it, and it starts a new reading.
    window->addSources({path});
    test::WaitForReading(*window);
    EXPECT_EQ((std::vector<std::string>{logs.folder.string(), path}), window->sources());

    HistorySourceList& list = *window->sourceList();
    ASSERT_EQ(2, list.count());
    // The folder fits as it is.
    EXPECT_EQ(logs.folder.string(), list.item(0)->text().toStdString());
    EXPECT_EQ(logs.folder.string(), list.item(0)->toolTip().toStdString());
    // The long path keeps its beginning and its end with the file name, an ellipsis between
    // them, and fits the list's width.
    const QListWidgetItem& item = *list.item(1);
    const QString text = item.text();
    // U+2026 is the single-character horizontal ellipsis; the text before it must be a prefix of
    // the path and the text after it a suffix.
    const qsizetype ellipsis = text.indexOf(QChar(0x2026));
    ASSERT_GT(ellipsis, 0) << text.toStdString();
    EXPECT_TRUE(ToQString(path).startsWith(text.left(ellipsis))) << text.toStdString();
    EXPECT_TRUE(ToQString(path).endsWith(text.mid(ellipsis + 1))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("/day.kss"))) << text.toStdString();
    // More than four characters of the beginning survive, so the elision keeps a real head rather
    // than only the file name.
    EXPECT_GT(ellipsis, 4);
    // The elided text must fit the viewport, not the outer widget, since a frame and a scroll bar
    // take width.
    EXPECT_LE(list.fontMetrics().horizontalAdvance(text), list.viewport()->width());
    EXPECT_EQ(path, item.toolTip().toStdString());
    // The full path is kept on the item itself, so code that needs it does not parse the elided
    // text.
    EXPECT_EQ(path, HistorySourceList::pathOf(item));

    // A list wide enough shows the whole path.
    list.resize(list.fontMetrics().horizontalAdvance(ToQString(path)) + 100, list.height());
    EXPECT_EQ(path, list.item(1)->text().toStdString());
}

TEST_F(HistoryWindowTest, AddFolderTakesTheFolderSoThatReadingAgainListsItAnew) {
    // A second folder holding one beacon of 4200 mV, newer than every beacon in the first folder,
    // so it is appended last.
    const TempFolder added;
    added.write("pass.kss", test::TextTimestamp("2022-01-26 14:00:00.000") +
                                KissFramed(KissBeacon(WithVolt(4200))));
    // The fixed dialogs answer with dialogs.folder and count the questions in asked, so no real
    // dialog opens.
    test::FixedHistoryDialogs dialogs;
    dialogs.folder = added.string();
    window->setDialogs(&dialogs);

    window->findChild<QPushButton*>("HistoryAddFolder")->click();
    test::WaitForReading(*window);
    EXPECT_EQ(1, dialogs.asked);
    EXPECT_EQ((std::vector<std::string>{logs.folder.string(), added.string()}), window->sources());
    EXPECT_EQ((std::vector<double>{3900, 3950, 4000, 4100, 4200}),
              test::UnitValues(window->data().values[2]));

    // A log that comes into the folder later is read with it.
    added.write("later.kss", test::TextTimestamp("2022-01-26 15:00:00.000") +
                                 KissFramed(KissBeacon(WithVolt(4300))));
    // Read Again lists every source folder anew, so a file written after the first reading is
    // picked up.
    window->findChild<QPushButton*>("HistoryReadAgain")->click();
    test::WaitForReading(*window);
    EXPECT_EQ((std::vector<double>{3900, 3950, 4000, 4100, 4200, 4300}),
              test::UnitValues(window->data().values[2]));

    // A cancelled dialog adds nothing and reads nothing again.
    dialogs.folder.clear();
    window->findChild<QPushButton*>("HistoryAddFolder")->click();
    // Checked right after the click: a cancelled add must not start a reading at all.
    EXPECT_FALSE(window->reading());
    EXPECT_EQ(2U, window->sources().size());
    // dialogs is a local that dies at the end of this test while the window lives on in the
    // fixture, so the window's pointer to it is cleared first.
    window->setDialogs(nullptr);
}

// The chart has one axis per unit and at most two units. Ticking a channel of a third unit unticks
// the channels of the unit ticked first, here mV of channel 2.
TEST_F(HistoryWindowTest, ATickedThirdUnitClearsTheUnitTickedFirst) {
    window->setChannelTicked(3, true);  // mA beside mV
    EXPECT_EQ((std::vector<std::string_view>{"mV", "mA"}), chart().chartLayout().units);
    window->setChannelTicked(4, true);  // mA again
    window->setChannelTicked(6, true);  // C: the mV channel goes
    EXPECT_EQ((std::vector<int>{3, 4, 6}), window->tickedChannels());
    EXPECT_FALSE(window->channelBox(2)->isChecked());
    const HistoryChartLayout layout = chart().chartLayout();
    EXPECT_EQ((std::vector<std::string_view>{"mA", "C"}), layout.units);
    // The C channel goes on the second, right-hand axis, because mA already holds the first.
    EXPECT_EQ(1U, layout.axisOf(6));
    // Tenths of a degree: -0.5 and 25.3 on the right axis.
    EXPECT_LE(layout.axes[1].low, -0.5);
    EXPECT_GE(layout.axes[1].high, 25.3);
    // Unticking one of the two mA channels keeps the mA axis for the other.
    window->setChannelTicked(3, false);
    EXPECT_EQ((std::vector<int>{4, 6}), window->tickedChannels());
}

TEST_F(HistoryWindowTest, TheWheelZoomsAroundThePointerAndTheBandShowsItsSpan) {
    const HistoryChartLayout before = chart().chartLayout();
    // A quarter of the way across, so the zoom is checked away from the plot's centre, where any
    // zoom would keep the time in place.
    const double column = before.plot.left + before.plot.width * 0.25;
    const std::int64_t under = before.timeAt(column, chart().view());

    // Two notches in: the time under the pointer stays there, the span shrinks to 0.64.
    QWheelEvent wheel(QPointF(column, ToQRect(before.plot).center().y()), QPointF(), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&chart(), &wheel);
    const HistoryView zoomed = chart().view();
    // The 2 ms tolerance absorbs rounding of the view's integer milliseconds.
    EXPECT_NEAR(0.64 * static_cast<double>(kLast - kFirst + 2 * kMargin),
                static_cast<double>(zoomed.to - zoomed.from), 2.0);
    EXPECT_NEAR(static_cast<double>(under),
                static_cast<double>(chart().chartLayout().timeAt(column, zoomed)), 2.0);

    // A drag to the right by a tenth of the plot shows earlier times.
    const QRect plot = ToQRect(chart().chartLayout().plot);
    const QPoint start = plot.center();
    // Dragging to the right moves the contents right, so the view's start moves earlier by a tenth
    // of the span.
    const QPoint end = start + QPoint(plot.width() / 10, 0);
    QTest::mousePress(&chart(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(&chart(), end);
    QTest::mouseRelease(&chart(), Qt::LeftButton, Qt::NoModifier, end);
    const HistoryView panned = chart().view();
    // Panning keeps the span exactly. The start may be off by at most the time that one pixel
    // column covers, which is the third argument below.
    EXPECT_EQ(zoomed.to - zoomed.from, panned.to - panned.from);
    EXPECT_NEAR(static_cast<double>(zoomed.to - zoomed.from) / 10,
                static_cast<double>(zoomed.from - panned.from),
                static_cast<double>(zoomed.to - zoomed.from) / plot.width());

    // A right-button band from the first tenth to the second shows that span.
    const HistoryChartLayout layout = chart().chartLayout();
    const int a = plot.left() + plot.width() / 10;
    const int b = plot.left() + plot.width() / 5;
    // The expected times are taken from the panned view before the band is drawn, because the
    // release replaces the view.
    const std::int64_t from = layout.timeAt(a, panned);
    const std::int64_t to = layout.timeAt(b, panned);
    QTest::mousePress(&chart(), Qt::RightButton, Qt::NoModifier, QPoint(a, plot.center().y()));
    QTest::mouseMove(&chart(), QPoint(b, plot.center().y()));
    QTest::mouseRelease(&chart(), Qt::RightButton, Qt::NoModifier, QPoint(b, plot.center().y()));
    EXPECT_EQ(from, chart().view().from);
    EXPECT_EQ(to, chart().view().to);

    // The whole range is the data's first to last beacon plus the 2 % margin at each end, wherever
    // the view was.
    window->findChild<QPushButton*>("HistoryWholeRange")->click();
    EXPECT_EQ(kFirst - kMargin, chart().view().from);
    EXPECT_EQ(kLast + kMargin, chart().view().to);
}

TEST_F(HistoryWindowTest, KeysZoomPanAndShowTheWholeRange) {
    const std::int64_t span = kLast - kFirst + 2 * kMargin;
    // The plus key zooms by one notch, to 0.8 of the span, around the plot's centre.
    QTest::keyClick(&chart(), Qt::Key_Plus);
    EXPECT_NEAR(0.8 * static_cast<double>(span),
                static_cast<double>(chart().view().to - chart().view().from), 2.0);
    const HistoryView zoomed = chart().view();
    QTest::keyClick(&chart(), Qt::Key_Left);  // earlier times, by a tenth of the span
    EXPECT_NEAR(static_cast<double>(zoomed.to - zoomed.from) / 10,
                static_cast<double>(zoomed.from - chart().view().from), 2.0);
    // Right pans back by the same tenth, so the start returns exactly and not just within the
    // tolerance.
    QTest::keyClick(&chart(), Qt::Key_Right);
    EXPECT_EQ(zoomed.from, chart().view().from);
    QTest::keyClick(&chart(), Qt::Key_Minus);
    // Home shows the whole range again, whatever zoom came before it.
    QTest::keyClick(&chart(), Qt::Key_Home);
    EXPECT_EQ(kFirst - kMargin, chart().view().from);
    EXPECT_EQ(kLast + kMargin, chart().view().to);
}

TEST_F(HistoryWindowTest, ZoomAndPanStopAtTheirLimits) {
    const double column = ToQRect(chart().chartLayout().plot).center().x();
    // A wheel delta of -1e6 zooms out far past the clamp, so the span must stop exactly at
    // kLongestSpan.
    chart().wheelAt(column, -1e6);  // far beyond any span a time can hold
    EXPECT_EQ(kLongestSpan, chart().view().to - chart().view().from);
    for (int i = 0; i < 100; ++i) {
        // Panning toward earlier times a hundred times by 1e9 would pass any bound, so the start
        // must stop at its lower limit.
        chart().panBy(1e9);
    }
    EXPECT_EQ(-2208988800000, chart().view().from);  // 1900-01-01
    EXPECT_EQ(kLongestSpan, chart().view().to - chart().view().from);
    // Zooming in just as far stops exactly at kShortestSpan.
    chart().wheelAt(column, 1e6);
    EXPECT_EQ(kShortestSpan, chart().view().to - chart().view().from);
    // Even at the shortest span the layout keeps a plot area, and grab() paints it offscreen.
    EXPECT_FALSE(ToQRect(chart().chartLayout().plot).isEmpty());
    chart().grab();  // paints at both limits without trouble
}

TEST_F(HistoryWindowTest, HoverReadsTheNearestBeaconsTimeValueAndFile) {
    // Ticking TX PA Temp adds its value to the readout after Battery Volt's.
    window->setChannelTicked(6, true);
    const HistoryChartLayout layout = chart().chartLayout();
    const double x = layout.columnOf(kThird, chart().view());
    // The pointer is 3 px to the right of the beacon's column and near the top of the plot, away
    // from its line. The nearest beacon by column is still the one picked.
    QTest::mouseMove(&chart(), QPoint(static_cast<int>(std::lround(x)) + 3, layout.plot.top + 5));
    ASSERT_EQ(std::optional<std::size_t>(2), chart().hovered());
    // The readout shows the time to whole seconds, each ticked channel with its unit in German
    // number format, and the file's name. The tooltip gives the full path.
    EXPECT_EQ("26.01.2022 12:34:56 UTC   Battery Volt 4000 mV   TX PA Temp 25,3 C   a.kss",
              window->readout()->text().toStdString());
    EXPECT_EQ(logs.folder.file("a.kss"), window->readout()->toolTip().toStdString());

    // Far from every beacon (the hour between 13:00 and the folder's first is empty), and
    // outside the plot: no readout.
    const double between =
        (layout.columnOf(kThird, chart().view()) + layout.columnOf(kLast, chart().view())) / 2;
    QTest::mouseMove(&chart(),
                     QPoint(static_cast<int>(between), ToQRect(layout.plot).center().y()));
    EXPECT_FALSE(chart().hovered().has_value());
    EXPECT_TRUE(window->readout()->text().isEmpty());
    // Below the plot, even in the column of a beacon, nothing is hovered.
    QTest::mouseMove(&chart(), QPoint(static_cast<int>(x), layout.plot.bottom() + 20));
    EXPECT_FALSE(chart().hovered().has_value());
}

TEST_F(HistoryWindowTest, LiveBeaconsAreAddedAndFollowedWhileTheRightEdgeIsInView) {
    // 13:10 is after every beacon in the folder, so the live beacon becomes the newest.
    addLiveBeacon("2022-01-26 13:10:00.000", 4200, "/logs/live.kss");
    EXPECT_EQ(5U, window->data().size());
    // The whole range stays whole, with the margin of its 4199.75 s.
    EXPECT_EQ(kFirst - 83'995, chart().view().from);
    EXPECT_EQ(kLast + 10 * kMillisecondsPerMinute + 83'995, chart().view().to);
    // files holds each beacon's index into fileNames, so the last beacon's index names the live
    // log.
    EXPECT_EQ("/logs/live.kss", window->data().fileNames[window->data().files.back()]);

    // Zoomed to the left, away from the right edge: the view stays.
    chart().zoomToColumns(chart().chartLayout().plot.left, chart().chartLayout().plot.left + 100);
    const HistoryView left = chart().view();
    addLiveBeacon("2022-01-26 13:20:00.000", 4300, "/logs/live.kss");
    EXPECT_EQ(6U, window->data().size());
    EXPECT_EQ(left.from, chart().view().from);
    EXPECT_EQ(left.to, chart().view().to);

    // Zoomed to the newest beacon: the span moves with the next one.
    HistoryView right = chart().view();
    right.from = kLast;
    right.to = kLast + 20 * kMillisecondsPerMinute;
    chart().setView(right);
    // The 13:30 beacon moves the view ten minutes later and keeps its twenty-minute span.
    addLiveBeacon("2022-01-26 13:30:00.000", 4400, "/logs/live.kss");
    EXPECT_EQ(kLast + 30 * kMillisecondsPerMinute, chart().view().to);
    EXPECT_EQ(20 * kMillisecondsPerMinute, chart().view().to - chart().view().from);
}

TEST_F(HistoryWindowTest, LiveBeaconsOfTheReadingTimeAreAddedOnceItEnds) {
    // A live beacon that comes in while the reading runs is held and merged once the reading ends.
    window->readAgain();
    ASSERT_TRUE(window->reading());
    addLiveBeacon("2022-01-26 13:10:00.000", 4200, "/logs/live.kss");
    // The same beacon as one the reading finds in a.kss: not added twice.
    addLiveBeacon("2022-01-26 13:00:00.000", 4100, logs.folder.file("a.kss"));
    test::WaitForReading(*window);
    EXPECT_EQ((std::vector<double>{3900, 3950, 4000, 4100, 4200}),
              test::UnitValues(window->data().values[2]));
}

TEST_F(HistoryWindowTest, SavesTheVisibleChartAndBeaconsButNeverOverAnInput) {
    const TempFolder out;
    HistoryView view = chart().view();
    // One millisecond after b.KSS's beacon, so that beacon lies outside the view. The end kThird
    // itself is included, as the second row shows.
    view.from = kFirst + 1;  // leaves b.KSS's beacon out
    view.to = kThird;
    chart().setView(view);

    // The CSV holds every channel, not just the ticked one, and only the beacons inside the view.
    // It uses the German formats' semicolons and decimal commas, CRLF line ends and a trailing
    // separator.
    ASSERT_TRUE(window->saveCsv(out.file("visible.csv")));
    EXPECT_EQ(
        "time;OBC Reboots;Reboot Cause;Battery Volt;Bat Solar Curr;System Curr;Battery Temp;"
        "TX PA Temp;TX Packets;RX Packets;\r\n"
        "2022-01-26 12:30:00.000;17;3;3950;120;-250;21;-0,5;1234567;7654321;\r\n"
        "2022-01-26 12:34:56.789;17;3;4000;120;-250;21;25,3;1234567;7654321;\r\n",
        ReadBytes(out.file("visible.csv")));

    // The PNG is the chart as drawn, pixel for pixel the widget's size.
    ASSERT_TRUE(window->savePng(out.file("chart.png")));
    const QImage picture(QString::fromStdString(out.file("chart.png")));
    EXPECT_EQ(chart().size(), picture.size());

    // A link to an input is the input: nothing is written, and the summary says why.
    const std::string input = logs.folder.file("a.kss");
    const std::string before = ReadBytes(input);
    // The link points at an input log, so writing through it would replace the input; both saves
    // must refuse and leave its bytes as they were.
    std::filesystem::create_symlink(input, out.file("link.png"));
    EXPECT_FALSE(window->savePng(out.file("link.png")));
    EXPECT_FALSE(window->saveCsv(input));
    EXPECT_EQ(before, ReadBytes(input));
    EXPECT_NE(std::string::npos,
              window->summary()->text().toStdString().find("it is the input " + input));
}

TEST_F(HistoryWindowTest, SavesNeverReplaceTheMainWindowsFilesOrTheDailyLog) {
    const TempFolder out;
    // Set after the window was made; the fixture's callback reads state at save time, so these
    // paths now count as inputs.
    state.OpenedFiles = {out.write("opened.kss", "opened")};
    state.DailyLogPath = out.write("daily.kss", "daily");
    for (const std::string& path : {state.OpenedFiles[0], state.DailyLogPath}) {
        // Labels any failure with the path being checked in this round of the loop.
        SCOPED_TRACE(path);
        const std::string before = ReadBytes(path);
        EXPECT_FALSE(window->saveCsv(path));
        EXPECT_FALSE(window->savePng(path));
        EXPECT_EQ(before, ReadBytes(path));
        EXPECT_NE(std::string::npos, window->summary()->text().toStdString().find(
                                         path + " was not written: it is the input " + path));
    }
    // A path that is no input still saves, so the refusals above are not a general failure.
    EXPECT_TRUE(window->saveCsv(out.file("other.csv")));
}

TEST(HistoryWindowClose, EscapeClosesTheWindowFromTheMainWindowsCtrlH) {
    test::TestApplication();
    const LogFolder logs;
    TelemetryState state;
    const RegionalFormats regional = RegionalFormats::Posix();
    // The main window, built with the Posix formats, which makes the history through its own
    // shortcut and menu.
    Form1 form(state, regional, kClock);
    form.Form_Load(PortablePaths(logs.folder.string()));
    form.show();
    form.activateWindow();
    // Window activation is asynchronous, so the test waits for it before sending keys to the form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }));

    // Ctrl+H opens the history window and makes it active, so the wait below can check activation.
    QTest::keyClick(&form, Qt::Key_H, Qt::ControlModifier);
    HistoryWindow* history = form.history();
    ASSERT_NE(nullptr, history);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == history; }));
    test::WaitForReading(*history);
    // The chart's own keys still reach it; Escape closes the window.
    history->chart()->setFocus();
    QTest::keyClick(history->chart(), Qt::Key_Home);
    EXPECT_TRUE(history->isVisible());
    QTest::keyClick(history->chart(), Qt::Key_Escape);
    EXPECT_FALSE(history->isVisible());
    // The closed window is deleted later, so posted deferred deletes are run here. After that the
    // form's pointer to it must be null, not dangling.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(nullptr, form.history());
    EXPECT_TRUE(form.isVisible());
}

TEST(HistoryWindowClose, ClosingWhileReadingEndsTheReading) {
    test::TestApplication();
    const TempFolder folder;
    std::string log;
    // Twenty thousand beacons per file in eight files keep the background reading busy long enough
    // to still be running right after construction.
    for (int i = 0; i < 20000; ++i) {
        log += test::NumericTimestamp(1643200496789 + i * 1000) +
               KissFramed(KissBeacon(WithVolt(4000)));
    }
    for (int f = 0; f < 8; ++f) {
        folder.write("day" + std::to_string(f) + ".kss", log);
    }
    const RegionalFormats regional;
    // No input-name callback is given, so this window works without a shared state.
    auto window = std::make_unique<HistoryWindow>(nullptr, regional, kClock,
                                                  std::vector<std::string>{folder.string()});
    EXPECT_TRUE(window->reading());
    // Destroying the window during the reading is the case under test; the test fails if this
    // hangs or crashes.
    window.reset();  // cancels and waits for the worker; nothing is left running
}

TEST(HistoryMenu, FileHistoryOpensOneWindowOnTheLogFolderAndTheOpenedFiles) {
    test::TestApplication();
    const LogFolder logs;
    TelemetryState state;
    const RegionalFormats regional = RegionalFormats::Posix();
    Form1 form(state, regional, kClock);
    ProgramPaths paths = PortablePaths(logs.folder.string());
    form.Form_Load(paths);
    // Set after Form_Load, before the menu runs, so the history picks up this opened file as a
    // source.
    state.OpenedFiles = {logs.folder.file("c.csv")};

    form.MnuHistory()->trigger();
    HistoryWindow* history = form.history();
    ASSERT_NE(nullptr, history);
    EXPECT_TRUE(history->isVisible());
    std::vector<std::string> expected;
    // The log folder is listed first only when it is set and exists as a directory, then each
    // opened file after it.
    if (!form.logFolder().empty() && std::filesystem::is_directory(form.logFolder())) {
        expected.push_back(form.logFolder());
    }
    expected.push_back(logs.folder.file("c.csv"));
    EXPECT_EQ(expected, history->sources());
    // A second trigger brings back the same window rather than making another.
    form.MnuHistory()->trigger();
    EXPECT_EQ(history, form.history());
    test::WaitForReading(*history);
    // The main window's daily log, not read by the history, is not replaced by a save there.
    const TempFolder out;
    // The daily log is set after the history was made; a save must still refuse it, because the
    // check asks the shared state at save time.
    state.DailyLogPath = out.write("daily.kss", "daily");
    EXPECT_FALSE(history->saveCsv(state.DailyLogPath));
    EXPECT_EQ("daily", ReadBytes(state.DailyLogPath));
    history->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(nullptr, form.history());
}

TEST(HistoryMenu, LiveBeaconsReachTheOpenHistory) {
    test::TestApplication();
    const TempFolder program;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The port is taken from the server once it listens on port 0, so the main window's live
    // client connects to this test's server.
    program.write("conf.ini", "TCP_SERVER = 127.0.0.1\r\nTCP_PORT = " +
                                  std::to_string(server.serverPort()) + "\r\nLOG_PATH = logs\r\n");
    TelemetryState state;
    const RegionalFormats regional = RegionalFormats::Posix();
    test::DroppedMessages dropped;
    Form1 form(state, regional, kClock, &dropped);
    form.Form_Load(PortablePaths(program.string()));
    form.openHistory();
    HistoryWindow* history = form.history();
    ASSERT_NE(nullptr, history);
    test::WaitForReading(*history);
    // The log folder named in conf.ini holds no logs yet, so the history starts empty.
    EXPECT_EQ(0U, history->data().size());

    // Check5 starts the live client; the second click at the end stops it.
    form.Check5()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    QTcpSocket* peer = server.nextPendingConnection();
    // Two frames in one write, to be split and decoded one by one.
    peer->write(QByteArray::fromStdString(KissFramed(KissBeacon(WithVolt(4000))) +
                                          KissFramed(KissBeacon(WithVolt(4100)))));
    peer->flush();
    // Both beacons reach the open history without a Read Again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->data().size() == 2; }, 10000));
    EXPECT_EQ((std::vector<double>{4000, 4100}), test::UnitValues(history->data().values[2]));
    // The fixed clock reads 13:00 an hour east of UTC.
    EXPECT_EQ(1797163200000, history->data().times[0]);
    // Both live beacons go to the main window's daily log, its single file name here.
    EXPECT_EQ((std::vector<std::string>{state.DailyLogPath}), history->data().fileNames);
    form.Check5()->click();
}

}  // namespace
}  // namespace zephyra
