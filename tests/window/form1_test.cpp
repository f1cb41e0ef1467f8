// The main window: layout, start state, channel selection, record navigation, the pair
// gesture, the frame-log view, start-up from conf.ini, the about box and ending the program.
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "core/decoder.h"
#include "sources/file_selection.h"
#include "support/event_loop_wait.h"
#include "support/live_test_support.h"
#include "support/named_rows.h"
#include "support/test_files.h"
#include "support/window_test_support.h"
#include "window/channel_chart.h"
#include "window/info.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

const QColor kWhite(255, 255, 255);
const QColor kLightYellow(255, 255, 192);

// Integer division truncates toward zero, so a size that is not a multiple of 15 loses its
// remainder. Every figure used here divides exactly: Label2's 1920, 120, 4215, 255 twips become
// 128, 8, 281, 17 pixels.
QRect pixelsOfTwips(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Converts to std::string so EXPECT_EQ can compare against plain string literals and print both
// sides readably when a check fails.
std::string text(const QString& s) {
    return s.toStdString();
}

// ---- Layout ----

TEST_F(WindowTest, ItemsStandAtTheirPlaces) {
    // One row per single widget: its name for SCOPED_TRACE, the widget, and the expected rectangle
    // in twips.
    struct Row {
        const char* name;
        QWidget* widget;
        QRect twips;
    };
    // QWidget::geometry() is relative to the parent widget, so each rectangle is in its parent's
    // coordinates, not necessarily the client area's. Text5 and List3 at x 12120 and 14640 twips
    // land at 808 and 976 pixels, beyond the 702-pixel client width.
    const std::vector<Row> rows = {
        {"Check5", form->Check5(), QRect(120, 120, 1215, 255)},
        {"Shape10", form->Shape10(), QRect(1560, 180, 255, 135)},
        {"Label2", form->Label2(), QRect(1920, 120, 4215, 255)},
        {"Label5", form->Label5(), QRect(6000, 120, 4455, 255)},
        {"Label3", form->Label3(), QRect(3360, 1560, 3135, 255)},
        {"Label4", form->Label4(), QRect(6720, 1560, 3615, 255)},
        {"Frame1", form->Frame1(), QRect(120, 1800, 10335, 4935)},
        {"MSChart1", form->MSChart1(), QRect(120, 240, 10095, 4575)},
        {"Check1", form->Check1(), QRect(9840, 4560, 375, 255)},
        {"Command1", form->Command1(), QRect(120, 6840, 495, 315)},
        {"Text4", form->Text4(), QRect(720, 6840, 7335, 285)},
        {"Text2", form->Text2(), QRect(8040, 6840, 975, 285)},
        {"HScroll1", form->HScroll1(), QRect(9120, 6840, 1335, 375)},
        {"Text5", form->Text5(), QRect(12120, 8040, 9975, 3015)},
        {"List3", form->List3(), QRect(14640, 1560, 1575, 450)},
        {"Picture2", form->Picture2(), QRect(14640, 3120, 1095, 615)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect& t = row.twips;
        // Twips are converted to pixels before comparing, so a position that is off by less than
        // one pixel's worth of twips still passes.
        EXPECT_EQ(pixelsOfTwips(t.x(), t.y(), t.width(), t.height()), row.widget->geometry());
    }

    // The nine channels form a three-by-three grid: index % 3 picks the column and index / 3 the
    // row. Channel 5, for example, sits in row 1 (top 840 twips, 56 px) and column 2 (option left
    // 7080 twips, 472 px).
    const int optionLeft[] = {120, 3600, 7080};
    const int valueLeft[] = {2040, 5520, 9000};
    const int unitLeft[] = {2880, 6360, 9840};
    const int rowTop[] = {600, 840, 1080};
    // The three arrays hold three entries each, so this indexing stays in range only while
    // kChannelCount is at most nine.
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE("channel " + std::to_string(i));
        const int top = rowTop[i / 3];
        EXPECT_EQ(pixelsOfTwips(optionLeft[i % 3], top, 1815, 255), form->Option1(i)->geometry());
        EXPECT_EQ(pixelsOfTwips(valueLeft[i % 3], top, 735, 285), form->Text1(i)->geometry());
        EXPECT_EQ(pixelsOfTwips(unitLeft[i % 3], top, 495, 255), form->Label1(i)->geometry());
    }
}

TEST_F(WindowTest, ClientAreaHasFixedSizeBelowMenuBar) {
    // The client area's size and the menu bar's geometry are only settled once the window is shown
    // and exposed, hence the wait before measuring.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // 702 by 486 pixels is also the size of Picture2's image after showing, checked in
    // StartUpAppliesConfIniFromProgramFolder.
    EXPECT_EQ(QSize(702, 486), form->clientArea()->size());
    // QRect::bottom() is top + height - 1, so the client area must start at the pixel just below
    // the menu bar's last row.
    EXPECT_EQ(form->menuBar()->geometry().bottom() + 1, form->clientArea()->y());
    // Equal minimum and maximum sizes leave the window with no room to be resized, which matches
    // the missing maximize button.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ("ZEPHYRA-5 Telemetry Decoder (ZEPHYRA-5 decoder project)", text(form->windowTitle()));
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(QColor(240, 240, 240), form->clientArea()->palette().color(QPalette::Window));

    // Of the three hidden items, the frame log and the file list lie right of the visible
    // area; the screenshot buffer lies over the whole client area and is never shown.
    for (QWidget* hidden :
         {static_cast<QWidget*>(form->Text5()), static_cast<QWidget*>(form->List3())}) {
        // x >= client width puts the widget wholly outside the visible area without hiding it, so
        // it keeps its contents and geometry.
        EXPECT_GE(hidden->x(), form->clientArea()->width()) << text(hidden->objectName());
    }
    // Once shown, Picture2 covers the client rectangle rather than the twips rectangle that
    // ItemsStandAtTheirPlaces checks on the unshown window.
    EXPECT_EQ(form->clientArea()->rect(), form->Picture2()->geometry());
    EXPECT_TRUE(form->Picture2()->isHidden());
}

TEST_F(WindowTest, ItemsHaveTheirColoursFontsAndAlignments) {
    EXPECT_EQ(QColor(0, 0, 255), form->Label5()->palette().color(QPalette::WindowText));
    EXPECT_TRUE(form->Label5()->font().bold());
    EXPECT_TRUE(form->Label5()->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(QColor(128, 128, 128), form->Label2()->palette().color(QPalette::WindowText));
    EXPECT_TRUE(form->Label4()->font().bold());
    EXPECT_TRUE(form->Label4()->alignment().testFlag(Qt::AlignRight));
    EXPECT_TRUE(form->Label3()->alignment().testFlag(Qt::AlignLeft));

    // Frame1's bold 13-pixel font and the chart's 11-pixel font are checked as pixel sizes, so
    // they do not depend on the screen's DPI.
    EXPECT_TRUE(form->Frame1()->font().bold());
    EXPECT_EQ(13, form->Frame1()->font().pixelSize());
    EXPECT_EQ(11, form->MSChart1()->font().pixelSize());
    EXPECT_FALSE(form->Check1()->font().bold());
    EXPECT_EQ("graphical value", text(form->MSChart1()->toolTip()));

    // Text4 and Text2 are display-only lines. Their base colour is the same 240, 240, 240 as the
    // window, so without a frame they read as text on the background.
    for (QLineEdit* box : {form->Text4(), form->Text2()}) {
        SCOPED_TRACE(text(box->objectName()));
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_FALSE(box->hasFrame());
        EXPECT_EQ(QColor(240, 240, 240), box->palette().color(QPalette::Base));
    }
    EXPECT_EQ(QColor(128, 128, 128), form->Text4()->palette().color(QPalette::Text));
    EXPECT_TRUE(form->Text2()->alignment().testFlag(Qt::AlignRight));
    // The channel value boxes stay editable; TypedTextStaysUntilNextRecordIsShown relies on this.
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_FALSE(form->Text1(i)->isReadOnly()) << i;
    }
    EXPECT_EQ(11, form->Text5()->font().pixelSize());
    // A requested font family may be replaced by another when matched. QFontInfo reports the font
    // actually chosen, so either the request or the match being fixed-pitch passes.
    EXPECT_TRUE(form->Text5()->font().fixedPitch() ||
                QFontInfo(form->Text5()->font()).fixedPitch());
}

TEST_F(WindowTest, MenusHoldTheirCommands) {
    const QList<QAction*> bar = form->menuBar()->actions();
    // Only three entries sit on the bar. Info is a plain action rather than a menu, so triggering
    // it acts at once with no popup.
    ASSERT_EQ(3, bar.size());
    EXPECT_EQ(form->MnuFile()->menuAction(), bar[0]);
    EXPECT_EQ(form->MnuSettings()->menuAction(), bar[1]);
    EXPECT_EQ(form->MnuInfo(), bar[2]);
    EXPECT_EQ(nullptr, form->MnuInfo()->menu());

    // The captions as they read, the "&" of each mnemonic left out, the Alt key of the
    // mnemonic and the shortcut.
    struct Row {
        // The action whose text, mnemonic and shortcut are checked; for a menu this is its
        // menuAction().
        QAction* action;
        const char* caption;
        const char* mnemonic;
        const char* shortcut;
    };
    // File's first entry and the "TLM File" menu's second entry both use Alt+T. They live in
    // different menus, so each letter acts only inside its own open menu.
    const std::vector<Row> rows = {
        {form->MnuFile()->menuAction(), "File", "Alt+F", ""},
        {form->MnuOpenKISSFile(), "Open KISS File", "Alt+O", "Ctrl+O"},
        {form->MnuOpenServerLog(), "Open SatNOGS CSV", "Alt+S", "Ctrl+Shift+O"},
        {form->MnuHistory(), "History...", "Alt+H", "Ctrl+H"},
        {form->MnuFileSettings(), "Settings...", "Alt+E", ""},
        {form->MenuFileExit(), "Exit", "Alt+X", "Ctrl+Q"},
        {form->MnuSettings()->menuAction(), "TLM File", "Alt+T", ""},
        {form->WriteCSVFile(), "Write CSV File", "Alt+C", ""},
        {form->WriteTLMFile(), "Write TLM File", "Alt+T", ""},
        {form->MnuInfo(), "Info", "Alt+I", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        // QString::remove changes the string it is called on, so a copy of text() is made first.
        // "&Open KISS File" reads as "Open KISS File".
        EXPECT_EQ(row.caption, text(QString(row.action->text()).remove('&')));
        // QKeySequence::mnemonic turns the letter after "&" into Alt plus that letter. An empty
        // string in the shortcut column means the action has no shortcut.
        EXPECT_EQ(row.mnemonic, text(QKeySequence::mnemonic(row.action->text()).toString()));
        EXPECT_EQ(row.shortcut, text(row.action->shortcut().toString()));
    }
    // The order of actions in each menu is part of the check, not only their presence.
    EXPECT_EQ((QList<QAction*>{form->MnuOpenKISSFile(), form->MnuOpenServerLog(),
                               form->MnuHistory(), form->MnuFileSettings(), form->MenuFileExit()}),
              form->MnuFile()->actions());
    EXPECT_EQ((QList<QAction*>{form->WriteCSVFile(), form->WriteTLMFile()}),
              form->MnuSettings()->actions());
}

/// A file dialog that is cancelled at once and counts its showings.
class CancelledDialog : public FileDialog {
public:
    // Returns a default-constructed result at once, so no real dialog ever opens; `shown` lets a
    // test count how many commands asked for a file.
    FileDialogResult showOpen(const FileDialogRequest&) override {
        ++shown;
        return {};
    }
    int shown = 0;
};

/// Waits until `window` is the application's active window, where its shortcuts apply.
bool BecomesActive(QWidget* window) {
    // activateWindow() only asks for activation, which the window system may grant later. qWaitFor
    // polls until the window is active and returns false if its default timeout passes first.
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

/// Shows the window and makes it the active one.
void ShowActive(QWidget& window) {
    window.show();
    ASSERT_TRUE(BecomesActive(&window));
}

TEST_F(WindowTest, ShortcutsRunTheMenuCommands) {
    CancelledDialog dialog;
    // Stack-owned dialog; the form is pointed back to nullptr at the end so it does not keep a
    // pointer to the dialog after this scope ends.
    form->setFileDialog(&dialog);
    ShowActive(*form);
    struct Row {
        const char* name;
        QAction* action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"OpenKissFile", form->MnuOpenKISSFile(), Qt::Key_O, Qt::ControlModifier},
        {"OpenSatnogsCsv", form->MnuOpenServerLog(), Qt::Key_O,
         Qt::ControlModifier | Qt::ShiftModifier},
        {"History", form->MnuHistory(), Qt::Key_H, Qt::ControlModifier},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy triggered(row.action, &QAction::triggered);
        // Each command may take activation away from the form, first the dialog and then the
        // history window, and shortcuts only reach the active window, so it is re-activated before
        // every key.
        ShowActive(*form);
        QTest::keyClick(form.get(), row.key, row.modifiers);
        EXPECT_EQ(1, triggered.count());
    }
    // Only the two open commands ask the dialog for a file; History opens its own window instead
    // of a file dialog.
    EXPECT_EQ(2, dialog.shown);
    ASSERT_NE(nullptr, form->history());
    EXPECT_TRUE(form->history()->isVisible());
    // Lets the history window finish its reading through the support helper before the test
    // detaches the dialog and ends.
    test::WaitForReading(*form->history());
    form->setFileDialog(nullptr);
}

TEST_F(WindowTest, AltOpensTheMenusAndTheirLettersRunTheCommands) {
    CancelledDialog dialog;
    form->setFileDialog(&dialog);
    ShowActive(*form);

    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
    // The menu pops up asynchronously after Alt+F, so the test waits for it before sending the
    // next key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MnuFile()->isVisible(); }));
    QSignalSpy opened(form->MnuOpenKISSFile(), &QAction::triggered);
    // The plain letter goes to the open menu rather than to the form; without the menu it would
    // not trigger the command.
    QTest::keyClick(form->MnuFile(), Qt::Key_O);
    EXPECT_EQ(1, opened.count());
    EXPECT_EQ(1, dialog.shown);

    ShowActive(*form);
    // Alt+T opens the "TLM File" menu; Escape then closes it without running either of its
    // commands.
    QTest::keyClick(form.get(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MnuSettings()->isVisible(); }));
    QTest::keyClick(form->MnuSettings(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->MnuSettings()->isVisible(); }));

    ShowActive(*form);
    QTest::keyClick(form.get(), Qt::Key_I, Qt::AltModifier);
    ASSERT_NE(nullptr, form->info());
    EXPECT_TRUE(form->info()->isVisible());
    form->setFileDialog(nullptr);
}

TEST_F(WindowTest, EscapeClosesTheAboutBox) {
    ShowActive(*form);
    form->openInfo();
    // The about box must be active for Escape to reach it; the form itself must stay open
    // afterwards.
    ASSERT_TRUE(BecomesActive(form->info()));
    QTest::keyClick(form->info(), Qt::Key_Escape);
    EXPECT_FALSE(form->info()->isVisible());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WindowTest, BarBoxSaysWhatItDoes) {
    EXPECT_EQ("Bars when ticked, a line when cleared", text(form->Check1()->toolTip()));
}

// ---- Start state and captions ----

TEST_F(WindowTest, StartsWithCaptionsUnitsAndNothingSelected) {
    // Captions and units are indexed by channel. The counts (reboots, cause, packets) have no
    // unit, so their Label1 stays empty.
    const char* captions[] = {"OBC Reboots",    "Reboot Cause", "Battery Volt",
                              "Bat Solar Curr", "System Curr",  "Battery Temp",
                              "TX PA Temp",     "TX Packets",   "RX Packets"};
    const char* units[] = {"", "", "mV", "mA", "mA", "C", "C", "", ""};
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(captions[i], text(form->Option1(i)->text()));
        EXPECT_EQ(units[i], text(form->Label1(i)->text()));
        EXPECT_FALSE(form->Option1(i)->isChecked());
        EXPECT_EQ("", text(form->Text1(i)->text()));
        // White is the unselected box colour; a selected channel's box turns light yellow
        // (kLightYellow).
        EXPECT_EQ(kWhite, form->Text1(i)->palette().color(QPalette::Base));
    }
    // SelectedChannel starts at 0 even though no selector is checked, so the stored selection and
    // the checked selector can differ.
    EXPECT_EQ(0, state.SelectedChannel);
    EXPECT_EQ("", text(form->Frame1()->title()));
    for (QLineEdit* empty : {form->Text2(), form->Text4()}) {
        EXPECT_EQ("", text(empty->text())) << text(empty->objectName());
    }
    for (QLabel* empty : {form->Label2(), form->Label3(), form->Label4(), form->Label5()}) {
        EXPECT_EQ("", text(empty->text())) << text(empty->objectName());
    }
    // Records are numbered from 1, so the scroll bar starts at and cannot go below 1.
    EXPECT_EQ(1, form->HScroll1()->recordPosition());
    EXPECT_EQ(1, form->HScroll1()->value());
    EXPECT_EQ(1, form->HScroll1()->minimum());
    EXPECT_TRUE(form->Check1()->isChecked());
    EXPECT_EQ("B", text(form->Check1()->text()));
    EXPECT_FALSE(form->Check5()->isChecked());
    EXPECT_EQ("TCP client", text(form->Check5()->text()));
    EXPECT_EQ(QColor(192, 192, 192), form->Shape10()->fillColour());
    EXPECT_EQ("S", text(form->Command1()->text()));
    EXPECT_FALSE(form->Command1()->isHidden());
    // dataVersion counts chart draws. 0 means the chart was never drawn, and the arrow-key test
    // expects it to rise by one for each selection.
    EXPECT_EQ(0, form->MSChart1()->dataVersion());
}

TEST_F(WindowTest, CaptionsAreRestoredWithoutTouchingEmptyUnits) {
    form->Option1(2)->setText("changed");
    form->Label1(2)->setText("x");
    form->Label1(0)->setText("typed");
    // InitChannelLabels rewrites every caption, but only the units that have text. Label1(0)
    // belongs to a unitless channel, so the typed text survives.
    form->InitChannelLabels();
    EXPECT_EQ("Battery Volt", text(form->Option1(2)->text()));
    EXPECT_EQ("mV", text(form->Label1(2)->text()));
    EXPECT_EQ("typed", text(form->Label1(0)->text()));
}

// ---- Channel selection ----

TEST_F(WindowTest, FrameCaptionNamesChannelWithItsUnit) {
    // The unit is appended in parentheses only for channels that have one, e.g. "Battery Volt"
    // with "mV" gives "Battery Volt (mV)".
    const char* expected[] = {"OBC Reboots",         "Reboot Cause",     "Battery Volt (mV)",
                              "Bat Solar Curr (mA)", "System Curr (mA)", "Battery Temp (C)",
                              "TX PA Temp (C)",      "TX Packets",       "RX Packets"};
    FillRecords(state, 3);
    for (int i = 0; i < kChannelCount; ++i) {
        form->Option1_Click(i);
        EXPECT_EQ(expected[i], text(form->Frame1()->title()));
        EXPECT_EQ(i, state.SelectedChannel);
    }
}

TEST_F(WindowTest, SelectionHighlightsItsBoxAndClearsOtherSelectors) {
    FillRecords(state, 3);
    // Selector 2 is checked beforehand so the test can see that clicking channel 5 clears it.
    form->markChannelSelected(2);
    form->Option1_Click(5);
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(i);
        // The click highlights only its own value box. It also does not check selector 5, which
        // was unchecked before the click.
        EXPECT_EQ(i == 5 ? kLightYellow : kWhite, form->Text1(i)->palette().color(QPalette::Base));
        // The routine clears the others and leaves its own selector as it was.
        EXPECT_FALSE(form->Option1(i)->isChecked());
    }

    // With selector 5 already checked, the click leaves it checked rather than toggling it off.
    form->markChannelSelected(5);
    form->Option1_Click(5);
    EXPECT_TRUE(form->Option1(5)->isChecked());
}

TEST_F(WindowTest, SelectionKeepsPositionAndShowsRecordOne) {
    FillRecords(state, 120);
    form->setScrollMaximum(120);
    // Setting the value fires the scroll bar's change handling, which loads record 7 into the
    // panel.
    form->HScroll1()->setValue(7);  // as the user would
    ASSERT_EQ(recordValues(7), panelValues());

    // The selection redraws the chart and loads record 1 into the panel, while the scroll position
    // and Text2 stay at 7.
    form->Option1_Click(5);
    EXPECT_EQ("#7 / 120", text(form->Text2()->text()));
    EXPECT_EQ(recordValues(1), panelValues());
    EXPECT_EQ("RX Time: " + RxTimeOfRecord(1), text(form->Label4()->text()));
    EXPECT_EQ("OBC Time: " + state.RecordStore[1].ObcTime, text(form->Label3()->text()));
    // The chart has one row per stored record; legend column 1 names the selected channel.
    EXPECT_EQ(120, form->MSChart1()->rowCount());
    EXPECT_EQ("Battery Temp", text(form->MSChart1()->legendText(1)));

    // Moving the scroll bar afterwards shows the record at the new position again, so the panel
    // and Text2 agree once more.
    form->HScroll1()->setValue(9);
    EXPECT_EQ("#9 / 120", text(form->Text2()->text()));
    EXPECT_EQ(recordValues(9), panelValues());
    EXPECT_EQ("RX Time: " + RxTimeOfRecord(9), text(form->Label4()->text()));
}

TEST_F(WindowTest, SelectionWithoutRecordsShowsEmptyRangeAndNoRecord) {
    FillRecords(state, 20);
    // resetStore empties the store after it held 20 records, so the selection runs with
    // RecordCount 0.
    state.resetStore();
    form->Option1_Click(2);
    // With no records the position text reads "#1 / 0", the chart is not drawn, the scroll bar is
    // disabled and no message is raised.
    EXPECT_EQ("#1 / 0", text(form->Text2()->text()));
    EXPECT_EQ(std::vector<std::string>(kChannelCount, ""), panelValues());
    EXPECT_EQ("", text(form->Label4()->text()));
    EXPECT_EQ(0, form->MSChart1()->dataVersion());
    EXPECT_FALSE(form->HScroll1()->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, MaximumBelowPositionRunsChangeHandlingInsideTheSetter) {
    FillRecords(state, 50);
    form->setScrollMaximum(50);
    form->HScroll1()->setValue(30);
    // The store is emptied while the scroll bar still stands at 30 of 50.
    state.resetStore();

    // The first beacon after the reset: the decoder sets the maximum to 1, which moves the
    // position and shows record 1 before the decoder fills it.
    state.FrameBuffer.fill(0);
    const std::string_view name = kSatelliteName;
    std::copy(name.begin(), name.end(), state.FrameBuffer.begin() + kNameOffset);
    state.FrameBuffer[kObcClockOffset + 3] = 1;
    state.FrameBuffer[27] = 0x10;  // battery volt 16
    state.RxTimeText = "new time";
    // Decoding raises RecordCount to 1 and sets the scroll maximum to 1. That clamps the value
    // from 30 to 1, and the scroll bar's change handling shows record 1 inside the setter, before
    // the decoder has written the new values.
    DecodeBeacon(form->coreContext());

    EXPECT_EQ("#1 / 1", text(form->Text2()->text()));
    EXPECT_EQ(1, form->HScroll1()->value());
    EXPECT_EQ(recordValues(1), panelValues());  // the old texts of record 1
    // The decoded value has reached the store even though the panel still shows the texts that
    // were there before decoding.
    EXPECT_EQ("16", state.RecordStore[1].Values[2]);
    EXPECT_EQ("ZEPHYRA-5", text(form->Label5()->text()));
}

TEST_F(WindowTest, ClickingSelectorRunsSelectionAndKeepsItSelected) {
    FillRecords(state, 4);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Two clicks on the same selector must leave it checked; a second click does not clear it.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(form->Option1(2), Qt::LeftButton);
        EXPECT_TRUE(form->Option1(2)->isChecked());
        EXPECT_EQ(2, state.SelectedChannel);
        EXPECT_EQ("Battery Volt (mV)", text(form->Frame1()->title()));
    }
    // Clicking another selector unchecks the first, so at most one selector is checked.
    QTest::mouseClick(form->Option1(7), Qt::LeftButton);
    EXPECT_TRUE(form->Option1(7)->isChecked());
    EXPECT_FALSE(form->Option1(2)->isChecked());
}

TEST_F(WindowTest, ShowRecordIgnoresNumbersOutsideTheStore) {
    FillRecords(state, 3);
    form->ShowRecord(2);
    // 0, negative numbers and numbers above 1000 are ignored, so the panel keeps record 2.
    for (const int outside : {0, 1001, -1}) {
        form->ShowRecord(outside);
        EXPECT_EQ(recordValues(2), panelValues()) << outside;
    }
    // A slot beyond RecordCount shows what it holds.
    form->ShowRecord(1000);
    EXPECT_EQ(std::vector<std::string>(kChannelCount, ""), panelValues());
}

TEST_F(WindowTest, TypedTextStaysUntilNextRecordIsShown) {
    FillRecords(state, 5);
    form->Option1_Click(0);
    // end(false) moves the cursor to the end without selecting, so the typed digits are appended
    // rather than replacing the value.
    form->Text1(3)->end(false);
    QTest::keyClicks(form->Text1(3), "99");
    EXPECT_EQ(ValueOfRecord(1, 3) + "99", text(form->Text1(3)->text()));
    // Typed text is not written back to the store: showing record 2 replaces it with the stored
    // value.
    form->HScroll1()->setValue(2);
    EXPECT_EQ(ValueOfRecord(2, 3), text(form->Text1(3)->text()));
}

// A ten-digit count, wider than its value box.
constexpr const char* kTenDigits = "4294967295";

TEST_F(WindowTest, ValueBoxCarriesItsWholeValueAsToolTip) {
    FillRecords(state, 2);
    // "4294967295" is the widest a 32-bit unsigned count prints, too wide for a value box.
    state.RecordStore[2].Values[7] = kTenDigits;
    form->ShowRecord(2);
    EXPECT_EQ(kTenDigits, text(form->Text1(7)->toolTip()));
    // A value that fits also gets a tooltip, so the tip always mirrors the box's text.
    EXPECT_EQ(ValueOfRecord(2, 8), text(form->Text1(8)->toolTip()));

    // What the user types is the value too; cleared boxes have no tip.
    form->Text1(8)->end(false);
    QTest::keyClicks(form->Text1(8), "7");
    EXPECT_EQ(ValueOfRecord(2, 8) + "7", text(form->Text1(8)->toolTip()));
    // clearValueBoxes empties both the text and the tip of every box.
    form->clearValueBoxes();
    EXPECT_EQ("", text(form->Text1(7)->toolTip()));
}

TEST_F(WindowTest, FocusedValueBoxShowsItsWholeValueAndReturnsToItsStart) {
    FillRecords(state, 2);
    state.RecordStore[2].Values[7] = kTenDigits;
    form->show();
    // Focus only reaches widgets of an active window, so the test waits for activation before
    // setting it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->ShowRecord(2);
    ValueBox* const box = form->Text1(7);
    // Guards the premise: the ten digits must be wider than the box, or the tip and cursor checks
    // below would prove nothing.
    ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->width());
    EXPECT_EQ(0, box->cursorPosition());

    // Reached with the Tab key: the whole value below the box, the cursor at its end.
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_TRUE(box->wholeTextTip()->isVisible());
    EXPECT_EQ(kTenDigits, text(box->wholeTextTip()->text()));
    // The tip's top-left corner is the box's bottom-left corner in screen coordinates, so it opens
    // just below the box.
    EXPECT_EQ(box->mapToGlobal(QPoint(0, box->height())), box->wholeTextTip()->pos());
    // The cursor moves to the end (position 10), so the box scrolls to show the value's last
    // digits.
    EXPECT_EQ(10, box->cursorPosition());

    // Left: the box shows the start again and its tip is gone; a value that fits has none.
    ValueBox* const fits = form->Text1(8);
    fits->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(fits->hasFocus());
    // Losing focus puts the cursor back at 0, so the box shows the start of the value again.
    EXPECT_EQ(0, box->cursorPosition());
    EXPECT_FALSE(box->wholeTextTip()->isVisible());
    EXPECT_FALSE(fits->wholeTextTip()->isVisible());

    // Typed wider than the box while it has the focus: the tip follows.
    fits->end(false);
    // Eight extra digits make the typed value wider than the box, so the tip appears while typing,
    // without a new focus change.
    QTest::keyClicks(fits, "12345678");
    EXPECT_TRUE(fits->wholeTextTip()->isVisible());
    EXPECT_EQ(ValueOfRecord(2, 8) + "12345678", text(fits->wholeTextTip()->text()));
}

// One arrow-key case: the channel holding focus, the key pressed and the channel expected
// afterwards.
struct ArrowRow {
    const char* name;
    int from;
    Qt::Key key;
    int to;  // `from` when the key leads nowhere
};

class ArrowKeyTest : public WindowTest, public ::testing::WithParamInterface<ArrowRow> {};

// Arrow keys step through the channels in index order, not by the grid: Right and Down add one,
// Left and Up subtract one, and each stops at 0 or 8. Down from 5 therefore goes to 6, not to 8 in
// the row below.
TEST_P(ArrowKeyTest, MovesTheSelectionInChannelOrder) {
    const ArrowRow& row = GetParam();
    const char* frameCaptions[] = {"OBC Reboots",         "Reboot Cause",     "Battery Volt (mV)",
                                   "Bat Solar Curr (mA)", "System Curr (mA)", "Battery Temp (C)",
                                   "TX PA Temp (C)",      "TX Packets",       "RX Packets"};
    FillRecords(state, 4);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ChannelOptionButton* const from = form->Option1(row.from);
    from->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(from->hasFocus());
    // Marks and selects the starting channel first, so only the key's effect changes the state
    // checked afterwards.
    form->markChannelSelected(row.from);
    form->Option1_Click(row.from);
    // The draw count is taken after the first selection, so the later comparison counts only the
    // draw caused by the key.
    const int drawn = form->MSChart1()->dataVersion();

    QTest::keyClick(from, row.key);
    EXPECT_EQ(row.to, state.SelectedChannel);
    EXPECT_EQ(frameCaptions[row.to], text(form->Frame1()->title()));
    // Focus moves along with the selection, so repeated keys keep walking from the new channel.
    EXPECT_TRUE(form->Option1(row.to)->hasFocus());
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(i == row.to, form->Option1(i)->isChecked()) << i;
    }
    // The selection redraws the chart like a click; a key that leads nowhere draws nothing.
    EXPECT_EQ(row.to == row.from ? drawn : drawn + 1, form->MSChart1()->dataVersion());
}

INSTANTIATE_TEST_SUITE_P(Window, ArrowKeyTest,
                         ::testing::Values(ArrowRow{"RightToNext", 0, Qt::Key_Right, 1},
                                           ArrowRow{"DownToNext", 0, Qt::Key_Down, 1},
                                           ArrowRow{"LeftToPrevious", 4, Qt::Key_Left, 3},
                                           ArrowRow{"UpToPrevious", 4, Qt::Key_Up, 3},
                                           ArrowRow{"RightIntoNextRow", 2, Qt::Key_Right, 3},
                                           ArrowRow{"DownIntoNextRow", 5, Qt::Key_Down, 6},
                                           ArrowRow{"LeftIntoRowAbove", 3, Qt::Key_Left, 2},
                                           ArrowRow{"RightStopsAtLast", 8, Qt::Key_Right, 8},
                                           ArrowRow{"DownStopsAtLast", 8, Qt::Key_Down, 8},
                                           ArrowRow{"LeftStopsAtFirst", 0, Qt::Key_Left, 0},
                                           ArrowRow{"UpStopsAtFirst", 0, Qt::Key_Up, 0}),
                         RowName());

TEST_F(WindowTest, MarkingAndClearingFromCode) {
    // markChannelSelected only checks a selector. It neither draws the chart nor changes
    // SelectedChannel's panel.
    form->markChannelSelected(0);
    EXPECT_TRUE(form->Option1(0)->isChecked());
    EXPECT_EQ(0, form->MSChart1()->dataVersion());  // marking alone draws nothing
    form->markChannelSelected(4);
    EXPECT_FALSE(form->Option1(0)->isChecked());
    EXPECT_TRUE(form->Option1(4)->isChecked());

    FillRecords(state, 2);
    form->ShowRecord(1);
    // clearValueBoxes empties the panel without changing the record position or the store.
    form->clearValueBoxes();
    EXPECT_EQ(std::vector<std::string>(kChannelCount, ""), panelValues());
}

// ---- The pair gesture ----

enum class Drawn { Single, PairCurrents, PairTemperatures, Nothing };

// One gesture case: the 16-bit states the fake key source returns for Shift and the right mouse
// button, the clicked channel and the expected chart (Drawn).
struct GestureRow {
    const char* name;
    std::uint16_t shift;
    std::uint16_t rightButton;
    int channel;
    Drawn drawn;
};

class PairGestureTest : public WindowTest, public ::testing::WithParamInterface<GestureRow> {};

TEST_P(PairGestureTest, ChartsPairOnlyForNewlyPressedKey) {
    const GestureRow& row = GetParam();
    FillRecords(state, 12);
    form->setScrollMaximum(12);
    form->HScroll1()->setValue(4);
    // Shift and the right button are read through the fixture's fake source. 0x8001 means down and
    // pressed since the last query, 0x8000 held from before, 0x0001 pressed and already released,
    // as KeyStateTrackerTest shows.
    keys.states = {{kVirtualKeyShift, row.shift}, {kVirtualKeyRightButton, row.rightButton}};

    form->Option1_Click(row.channel);

    // Every click reads Shift and then the right button, both of them, even when Shift alone was
    // already newly pressed.
    EXPECT_EQ((std::vector<int>{kVirtualKeyShift, kVirtualKeyRightButton}), keys.queries);
    // The clicked channel's box is highlighted in every case, including those that draw nothing.
    EXPECT_EQ(kLightYellow, form->Text1(row.channel)->palette().color(QPalette::Base));
    const ChartWidget* chart = form->MSChart1();
    switch (row.drawn) {
        case Drawn::Single:
            EXPECT_EQ(1, chart->columnCount());
            EXPECT_EQ(form->Option1(row.channel)->text(), chart->legendText(1));
            break;
        case Drawn::PairCurrents:
        case Drawn::PairTemperatures: {
            const bool currents = row.drawn == Drawn::PairCurrents;
            EXPECT_EQ(2, chart->columnCount());
            EXPECT_EQ(currents ? "Bat Solar Curr" : "Battery Temp", text(chart->legendText(1)));
            EXPECT_EQ(currents ? "System Curr" : "TX PA Temp", text(chart->legendText(2)));
            // Chart row r holds record r, and column 2 the partner channel: channel 4 for currents
            // and channel 6 for temperatures.
            EXPECT_EQ(ValueOfRecord(5, currents ? 4 : 6), chart->cellText(5, 2));
            break;
        }
        case Drawn::Nothing:
            EXPECT_EQ(0, chart->dataVersion());
            break;
    }
    // A redraw leaves record 1 in the panel; without one the scroll position's record stays.
    EXPECT_EQ(recordValues(row.drawn == Drawn::Nothing ? 4 : 1), panelValues());
    EXPECT_EQ("#4 / 12", text(form->Text2()->text()));
}

// Only 0x8001 (down and newly pressed) starts a pair. Either key pairs 3 with 4 and 5 with 6. The
// same gesture on a channel without a partner (2, 7) draws no chart at all, while a key held or
// released before draws the single channel.
INSTANTIATE_TEST_SUITE_P(
    Window, PairGestureTest,
    ::testing::Values(
        GestureRow{"ShiftNewlyPressedOnSystemCurr", 0x8001, 0, 4, Drawn::PairCurrents},
        GestureRow{"ShiftNewlyPressedOnBatSolarCurr", 0x8001, 0, 3, Drawn::PairCurrents},
        GestureRow{"RightButtonNewlyPressedOnBatteryTemp", 0, 0x8001, 5, Drawn::PairTemperatures},
        GestureRow{"BothNewlyPressedOnTxPaTemp", 0x8001, 0x8001, 6, Drawn::PairTemperatures},
        GestureRow{"ShiftHeldFromBefore", 0x8000, 0, 4, Drawn::Single},
        GestureRow{"ShiftPressedAndReleased", 0x0001, 0, 4, Drawn::Single},
        GestureRow{"NoKeyDown", 0, 0, 5, Drawn::Single},
        GestureRow{"ShiftNewlyPressedOnTxPackets", 0x8001, 0, 7, Drawn::Nothing},
        GestureRow{"RightButtonNewlyPressedOnBatteryVolt", 0, 0x8001, 2, Drawn::Nothing}),
    RowName());

TEST_F(WindowTest, PairGestureFrameCaptionNamesSelectedChannel) {
    FillRecords(state, 3);
    // Only Shift is set; the right button is left absent from the fake source's states.
    keys.states = {{kVirtualKeyShift, 0x8001}};
    // The gesture draws the current pair, yet the frame caption and SelectedChannel still name the
    // clicked channel 4.
    form->Option1_Click(4);
    EXPECT_EQ("System Curr (mA)", text(form->Frame1()->title()));
    EXPECT_EQ(4, state.SelectedChannel);
}

TEST_F(WindowTest, ApplicationKeyEventsDriveThePairGesture) {
    // With no outside source the window answers key-state queries from the key and mouse events it
    // sees itself.
    form->setKeyStateSource(nullptr);  // the window's own key-state tracking
    FillRecords(state, 6);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    // The Shift press is recorded before the click, so the first click finds it newly pressed and
    // charts the current pair.
    QTest::keyPress(form.get(), Qt::Key_Shift);
    QTest::mouseClick(form->Option1(4), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(2, form->MSChart1()->columnCount());

    // Still held: no longer newly pressed.
    QTest::mouseClick(form->Option1(3), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(1, form->MSChart1()->columnCount());
    QTest::keyRelease(form.get(), Qt::Key_Shift);

    // A right-button press held across a left click on channel 5 counts as newly pressed, so 5 is
    // charted with its partner 6.
    QTest::mousePress(form->Option1(5), Qt::RightButton);
    QTest::mouseClick(form->Option1(5), Qt::LeftButton);
    QTest::mouseRelease(form->Option1(5), Qt::RightButton);
    EXPECT_EQ(2, form->MSChart1()->columnCount());
    EXPECT_EQ("TX PA Temp", text(form->MSChart1()->legendText(2)));
}

TEST(KeyStateTrackerTest, QueryReportsDownAndPressedSinceLastQuery) {
    // One scripted step, either an action on the tracker or a query with its expected 16-bit
    // answer.
    struct Step {
        const char* action;  // "press", "repeat", "release", "query", "releaseAll"
        int key;
        std::uint16_t expected;  // for queries
    };
    // 0x8000 means down now and 0x0001 pressed since the last query. A query clears 0x0001, an
    // autorepeat press does not set it again, and a release or releaseAll clears the down bit but
    // leaves a pending 0x0001 for the next query. A key never seen (65) reads 0.
    const std::vector<Step> steps = {
        {"query", kVirtualKeyShift, 0x0000},
        {"press", kVirtualKeyShift, 0},
        {"query", kVirtualKeyShift, 0x8001},
        {"query", kVirtualKeyShift, 0x8000},
        {"repeat", kVirtualKeyShift, 0},
        {"query", kVirtualKeyShift, 0x8000},
        {"query", kVirtualKeyRightButton, 0},
        {"release", kVirtualKeyShift, 0},
        {"query", kVirtualKeyShift, 0x0000},
        {"press", kVirtualKeyRightButton, 0},
        {"release", kVirtualKeyRightButton, 0},
        {"query", kVirtualKeyRightButton, 0x0001},
        {"query", kVirtualKeyRightButton, 0},
        {"press", kVirtualKeyShift, 0},
        {"releaseAll", 0, 0},
        {"query", kVirtualKeyShift, 0x0001},
        {"query", 65, 0},
    };
    KeyStateTracker tracker;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + step.action);
        // A std::string copy lets the action be compared with == instead of strcmp.
        const std::string action = step.action;
        if (action == "press") {
            tracker.press(step.key);
        } else if (action == "repeat") {
            tracker.press(step.key, true);
        } else if (action == "release") {
            tracker.release(step.key);
        } else if (action == "releaseAll") {
            tracker.releaseAll();
        } else {
            EXPECT_EQ(step.expected, tracker.GetAsyncKeyState(step.key));
        }
    }
}

// ---- Frame log, status texts and the door for the sources ----

TEST_F(WindowTest, FrameLogReachesText5OnceAtNextTurnOfEventLoop) {
    // Refreshes are counted relative to their value at the start, since creating the window may
    // already have refreshed the view.
    const int before = form->frameLogViewRefreshes();
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "line " + std::to_string(i);
        // Each line is appended to state.FrameLog at once, while Text5 is left untouched until the
        // event loop turns.
        form->appendFrameLogLine(line + "\r\n");
        expected += line + "\n";
    }
    // The log keeps CR LF and the view shows LF only, so 200 lines make the log 200 bytes longer
    // than `expected`.
    EXPECT_EQ(expected.size() + 200, state.FrameLog.size());  // each line ends in CR LF
    EXPECT_EQ("", text(form->Text5()->toPlainText()));

    QCoreApplication::processEvents();
    // All 200 appends lead to a single refresh on the next turn of the event loop, not one refresh
    // per line.
    EXPECT_EQ(before + 1, form->frameLogViewRefreshes());
    EXPECT_EQ(expected, text(form->Text5()->toPlainText()));

    form->appendFrameLogLine("more\r\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(expected + "more\n", text(form->Text5()->toPlainText()));

    // Emptied by a source: the view follows.
    state.FrameLog = "fresh\r\n";
    // After a source replaces the log, frameLogReset makes the next refresh rebuild the view from
    // the new contents rather than appending.
    form->frameLogReset();
    QCoreApplication::processEvents();
    EXPECT_EQ("fresh\n", text(form->Text5()->toPlainText()));
}

TEST_F(WindowTest, Text5HoldsOnlyTheNewestLinesOfAHugeLog) {
    // Each line is about 100 bytes ("line ", up to five digits, a space, 90 x's, CR LF), so 40000
    // lines far exceed kFrameLogViewBytes.
    const std::string padding(90, 'x');
    for (int i = 0; i < 40000; ++i) {
        form->appendFrameLogLine("line " + std::to_string(i) + " " + padding + "\r\n");
    }
    QCoreApplication::processEvents();
    const std::string shown = text(form->Text5()->toPlainText());
    // The view holds the newest part of the log, no more than kFrameLogViewBytes and more than
    // half of it, and it starts at a line boundary.
    EXPECT_LE(shown.size(), kFrameLogViewBytes);
    EXPECT_GT(shown.size(), kFrameLogViewBytes / 2);
    EXPECT_EQ(0u, shown.find("line "));  // whole lines only
    EXPECT_NE(std::string::npos, shown.find("line 39999 " + padding + "\n"));
    EXPECT_EQ(std::string::npos, shown.find("line 0 "));
}

TEST_F(WindowTest, FrameLogStaysBoundedAndText5FollowsItAcrossTrims) {
    const std::string padding(90, 'x');
    // 100000 lines of about 100 bytes force the log to drop its oldest lines repeatedly while the
    // view is refreshed every 1000 lines.
    for (int i = 0; i < 100000; ++i) {
        form->appendFrameLogLine("line " + std::to_string(i) + " " + padding + "\r\n");
        if (i % 1000 == 999) {
            QCoreApplication::processEvents();  // refreshes while the log drops its oldest lines
        }
    }
    // The log stays within twice kFrameLogKeepBytes, with 200 bytes allowed for the line that
    // crosses the limit; dropped() shows that trimming took place.
    EXPECT_LE(state.FrameLog.size(), 2 * kFrameLogKeepBytes + 200);
    EXPECT_GT(state.FrameLog.dropped(), 0u);
    const std::string shown = text(form->Text5()->toPlainText());
    EXPECT_TRUE(shown.ends_with("line 99998 " + padding + "\nline 99999 " + padding + "\n"));
    // Line by line, the view holds consecutive lines: nothing lost or doubled at a trim.
    std::size_t at = 0;
    int previous = -1;
    while (at < shown.size()) {
        const std::size_t end = shown.find('\n', at);
        const int number = std::stoi(shown.substr(at + 5, shown.find(' ', at + 5) - at - 5));
        if (previous >= 0) {
            // Each line must carry the previous number plus one, so a line lost or repeated at a
            // trim stops the loop at once.
            ASSERT_EQ(previous + 1, number);
        }
        previous = number;
        at = end + 1;
    }
}

TEST_F(WindowTest, ClosingTheWindowTellsARunningCommandToEnd) {
    // closing() is false until the window is closed; a running command reads it to know it should
    // end.
    EXPECT_FALSE(form->closing());
    form->show();
    form->close();
    EXPECT_TRUE(form->closing());
}

TEST_F(WindowTest, SourceDoorWritesItsItems) {
    // These setters are what the sources use to write status, position, name, lamp colour and
    // messages without touching the widgets themselves.
    form->setStatusText("C:\\data\\pass.txt");
    form->setPositionText("#100 / 250");
    form->setNameLabel("ZEPHYRA-5");
    form->setLampColour(QColor(0, 255, 0));
    form->showMessage("Es wurden zu viele Dateien ausgewählt!");
    EXPECT_EQ("C:\\data\\pass.txt", text(form->Text4()->text()));
    EXPECT_EQ("#100 / 250", text(form->Text2()->text()));
    EXPECT_EQ("ZEPHYRA-5", text(form->Label5()->text()));
    EXPECT_EQ(QColor(0, 255, 0), form->Shape10()->fillColour());
    // showMessage does not open a box here; the fixture collects the text in `messages`.
    EXPECT_EQ(std::vector<std::string>{"Es wurden zu viele Dateien ausgewählt!"}, messages);

    form->setPointerBusy(true);
    // Two busy calls are undone by one call with false, so busy is an on/off state rather than a
    // count of nested override cursors.
    form->setPointerBusy(true);
    ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(Qt::WaitCursor, QGuiApplication::overrideCursor()->shape());
    form->setPointerBusy(false);
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}

TEST_F(WindowTest, StatusLineShowsALongTextFromItsStart) {
    const std::string message = "230 bytes could not be added to /home/user/passes/" +
                                std::string(150, 'p') + ".kss: the disk is full";
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QLineEdit* const box = form->Text4();
    form->setStatusText(message);
    // grab() paints the widget, which lays out the text and scrolls it the way a real paint would,
    // before the cursor rectangle is queried.
    box->grab();  // lays the text out as painting does
    EXPECT_EQ(message, text(box->text()));
    // The cursor stays at 0 after setStatusText, so the box shows the text's start rather than its
    // end.
    EXPECT_EQ(0, box->cursorPosition());
    // The cursor, and so the text's first character, stands at the box's left edge.
    EXPECT_LT(box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), box->width() / 4);
}

// ---- Start-up ----

/// A conf.ini full of mistakes: the status line names the first and counts the rest, its tip
/// names a hundred, one to a line, and counts the rest; the next status text takes the tip away.
TEST_F(WindowTest, StartUpNamesTheFirstProblemAndTheTipAHundred) {
    // Each start-up test writes its own conf.ini into a fresh temporary folder and passes that
    // folder to Form_Load as the program folder.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string file;
    std::string tip;
    // 105 lines carry invalid ports. The first goes into the status line; the tip lists problems 1
    // to 100 one per line and ends "5 more problems" with no trailing newline.
    for (int n = 1; n <= 105; ++n) {
        file += "TCP_PORT=p" + std::to_string(n) + "\r\n";
        if (n <= 100) {
            tip += "conf.ini: TCP_PORT \"p" + std::to_string(n) +
                   "\" is not a port number 1..65535; no port is set\n";
        }
    }
    tip += "conf.ini: 5 more problems";
    QFile confIni(folder.filePath("conf.ini"));
    ASSERT_TRUE(confIni.open(QIODevice::WriteOnly));
    confIni.write(file.data(), static_cast<qint64>(file.size()));
    confIni.close();

    form->Form_Load(folder.path());

    // The status line names problem 1 and counts the other 104.
    EXPECT_EQ(
        "conf.ini: TCP_PORT \"p1\" is not a port number 1..65535; no port is set; 104 more "
        "problems (see the tip)",
        text(form->Text4()->text()));
    EXPECT_EQ(tip, ShownToolTip(*form->Text4()));

    // A new status text replaces the old one and removes the problem tip.
    form->setStatusText("day.kss has been read");
    EXPECT_EQ("", ShownToolTip(*form->Text4()));
}

/// A value that looks like markup is shown in the tip as it was written.
TEST_F(WindowTest, StartUpTipShowsMarkupAsWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile confIni(folder.filePath("conf.ini"));
    ASSERT_TRUE(confIni.open(QIODevice::WriteOnly));
    // A port written as markup must fail as an invalid port and be shown literally, not rendered
    // as bold text.
    confIni.write("TCP_PORT=<b>80</b>\r\n");
    confIni.close();

    form->Form_Load(folder.path());

    const std::string problem =
        "conf.ini: TCP_PORT \"<b>80</b>\" is not a port number 1..65535; no port is set";
    EXPECT_EQ(problem, text(form->Text4()->text()));
    // Status line and tip read the same when there is a single problem, since no count is added.
    EXPECT_EQ(problem, ShownToolTip(*form->Text4()));
}

TEST_F(WindowTest, StartUpAppliesConfIniFromProgramFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("conf.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file mixes a comment line, spaces around "=", lowercase keys and CR LF, LF and lone CR
    // line endings, all of which are accepted.
    file.write(
        "# settings\r\nIMAGE_PATH = /home/ana/Shots/\r\ntcp_port=8001\n"
        "tcp_server = localhost\rSCREENSHOT=no\r\n");
    file.close();
    // A blanked caption shows that Form_Load also restores the channel captions.
    form->Option1(0)->setText("");

    form->Form_Load(folder.path());

    EXPECT_EQ("OBC Reboots", text(form->Option1(0)->text()));
    EXPECT_EQ("/home/ana/Shots/", state.ImagePath);
    // The TCP host is upper-cased ("localhost" becomes "LOCALHOST") and named together with the
    // port in Label2.
    EXPECT_EQ("[LOCALHOST:8001]", text(form->Label2()->text()));
    // SCREENSHOT=no hides the "S" button.
    EXPECT_TRUE(form->Command1()->isHidden());
    EXPECT_EQ(std::optional<std::string>("LOCALHOST"), form->startupSettings().link.tcpHost);
    EXPECT_EQ(std::optional<std::uint16_t>(8001), form->startupSettings().link.tcpPort);
    EXPECT_TRUE(form->Picture2()->isHidden());
    // Picture2 keeps its image, and it only gets the client area's size once the window is shown.
    EXPECT_TRUE(form->Picture2()->persistentImage());

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->clientArea()->rect(), form->Picture2()->geometry());
    EXPECT_EQ(QSize(702, 486), form->Picture2()->image().size());
    EXPECT_TRUE(form->Picture2()->isHidden());
}

TEST_F(WindowTest, LiveLinkSettingsReconnectAndPutTheToolTipOnLampAndLabel) {
    QTcpServer server;
    // Port 0 lets the system choose a free port; serverPort() then supplies it to conf.ini.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("conf.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QString("TCP_SERVER=127.0.0.1\r\nTCP_PORT=%1\r\nTCP_RECONNECT=1\r\nTCP_QUIET=600\r\n")
            .arg(server.serverPort())
            .toLatin1());
    file.close();
    form->Form_Load(folder.path());

    // Ticking "TCP client" starts the connection; the server sees it as a pending connection.
    form->Check5()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    QTcpSocket* peer = server.nextPendingConnection();
    // Timer1 tells how the link is doing on both the label and the lamp.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->Label2()->toolTip().contains("connected since 2022-01-26 11:00:00 UTC");
        },
        10000));
    // The lamp carries the same tip as Label2.
    EXPECT_EQ(form->Label2()->toolTip(), form->Shape10()->toolTip());

    // The server drops the link: the client is back without a click.
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    EXPECT_TRUE(form->Check5()->isChecked());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Shape10()->toolTip().contains("\nreconnects: 1\n"); }, 10000));

    // Unticking closes the link, and the tip then begins with host, port and "TCP client off".
    form->Check5()->click();
    EXPECT_EQ("Closed", text(form->Label2()->text()));
    EXPECT_TRUE(form->Label2()->toolTip().startsWith(
        QString("127.0.0.1:%1: TCP client off\n").arg(server.serverPort())));
}

TEST_F(WindowTest, StartUpWithASerialTncNamesItInTheLabel) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("conf.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A KISS serial port (lowercase key, spaces around "=") is named in Label2 instead of the TCP
    // host and port, and the live client uses the serial line.
    file.write(
        "TCP_SERVER=localhost\r\nTCP_PORT=8001\r\nkiss_serial = /dev/ttyACM0\r\n"
        "KISS_BAUD=115200\r\n");
    file.close();

    form->Form_Load(folder.path());
    EXPECT_EQ("[/dev/ttyACM0 @ 115200]", text(form->Label2()->text()));
    EXPECT_TRUE(form->station()->liveClient().usesSerial());
    EXPECT_EQ(std::optional<std::string>("/dev/ttyACM0"), form->startupSettings().link.kissSerial);
}

/// Where the user leaves the record position before a live beacon, with or without
/// FOLLOW_NEWEST, and the position the beacon leaves.
struct LiveBeaconCase {
    // One live case: an extra conf.ini line, the record the user scrolls to after three beacons,
    // and Text2's expected text after the fourth.
    const char* name;
    const char* confLine;  ///< an extra conf.ini line
    int userPosition;      ///< set with three records stored
    const char* positionText;
};

class LiveBeaconTest : public WindowTest, public ::testing::WithParamInterface<LiveBeaconCase> {
protected:
    /// Starts the window on a conf.ini naming the test's server, ticks "TCP client" and takes
    /// the connection.
    void connectLive(const std::string& confLine) {
        // Any ASSERT failure here only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(folder.isValid());
        QFile file(folder.filePath("conf.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An empty extra line becomes a blank line in conf.ini, which leaves FOLLOW_NEWEST unset.
        file.write(QString("TCP_SERVER=127.0.0.1\r\nTCP_PORT=%1\r\n%2\r\n")
                       .arg(server.serverPort())
                       .arg(QString::fromStdString(confLine))
                       .toLatin1());
        file.close();
        form->Form_Load(folder.path());
        form->Check5()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
        peer = server.nextPendingConnection();
    }

    /// Sends beacons `first`..`last` (numbered in "TX Packets") in one write and waits until
    /// the window has stored them.
    void sendBeacons(std::uint32_t first, std::uint32_t last) {
        // All frames go out in one write, so the window may get several beacons in a single read
        // and must split them by their KISS framing.
        std::string wire;
        for (std::uint32_t n = first; n <= last; ++n) {
            wire += KissFramed(NumberedKissBeacon(n));
        }
        peer->write(wire.data(), static_cast<qint64>(wire.size()));
        // Records are numbered from 1 and beacons here start at 1, so RecordCount reaching `last`
        // means every sent beacon is stored.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return state.RecordCount == static_cast<std::int32_t>(last); }, 10000));
    }

    /// The record number that Text2 names ("#n / m").
    int namedRecord() const {
        // Reads n from "#n / m": for "#12 / 40" the first space is at 3, so mid(1, 2) gives "12".
        const QString position = form->Text2()->text();
        return position.mid(1, position.indexOf(' ') - 1).toInt();
    }

    /// The panel's values and reception time are those of record `r`.
    void expectPanelShows(int r) const {
        // NumberedValues gives the texts that beacon r decodes to, so they serve as record r's
        // expected panel.
        std::vector<std::string> values;
        for (const std::string& value : NumberedValues(static_cast<std::uint32_t>(r))) {
            values.push_back(value);
        }
        EXPECT_EQ(values, panelValues());
        EXPECT_EQ("RX Time: " + state.RecordStore[r].RxTime, text(form->Label4()->text()));
    }

    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QTemporaryDir folder;
};

TEST_P(LiveBeaconTest, PanelShowsTheRecordThatText2Names) {
    const LiveBeaconCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectLive(c.confLine));
    ASSERT_NO_FATAL_FAILURE(sendBeacons(1, 3));
    // Setting the value runs the window's change handling, as a user's scroll would, and the panel
    // then shows that record.
    form->HScroll1()->setValue(c.userPosition);  // as the user would
    ASSERT_NO_FATAL_FAILURE(expectPanelShows(c.userPosition));

    ASSERT_NO_FATAL_FAILURE(sendBeacons(4, 4));
    // The position follows the new beacon only when FOLLOW_NEWEST is on and the user stood at the
    // newest record; otherwise it stays. The key and its value are read regardless of case and
    // spaces.
    EXPECT_EQ(c.positionText, text(form->Text2()->text()));
    // Whichever record Text2 names, the panel must show exactly that record.
    expectPanelShows(namedRecord());
    // The channel is charted over every record, the new one included.
    EXPECT_EQ(4, form->MSChart1()->rowCount());
}

INSTANTIATE_TEST_SUITE_P(
    Window, LiveBeaconTest,
    ::testing::Values(LiveBeaconCase{"EarlierRecordStays", "", 2, "#2 / 4"},
                      LiveBeaconCase{"NewestRecordStaysWithoutFollowing", "", 3, "#3 / 4"},
                      LiveBeaconCase{"NewestRecordIsFollowed", "FOLLOW_NEWEST=YES", 3, "#4 / 4"},
                      LiveBeaconCase{"EarlierRecordStaysWhenFollowing", "follow_newest = yes", 2,
                                     "#2 / 4"},
                      LiveBeaconCase{"FollowingSwitchedOff", "FOLLOW_NEWEST=NO", 3, "#3 / 4"}),
    RowName());

TEST_F(WindowTest, StartUpWithoutConfIniKeepsDefaults) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A folder without conf.ini is not an error: no message is raised and the defaults stay.
    form->Form_Load(folder.path());
    // The image path defaults to the program folder followed by "/".
    EXPECT_EQ(folder.path().toStdString() + "/", state.ImagePath);
    EXPECT_EQ("", text(form->Label2()->text()));
    EXPECT_FALSE(form->Command1()->isHidden());
    EXPECT_FALSE(form->startupSettings().link.tcpHost.has_value());
    EXPECT_FALSE(form->startupSettings().link.tcpPort.has_value());
    EXPECT_TRUE(messages.empty());
}

// ---- About box ----

TEST_F(WindowTest, InfoOpensOneModelessAboutBox) {
    form->show();
    // Triggering twice must not create a second about box; findChildren counts the Info children
    // of the form.
    form->MnuInfo()->trigger();
    form->MnuInfo()->trigger();
    EXPECT_EQ(1, form->findChildren<Info*>().size());
    Info* info = form->info();
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->isVisible());
    // The about box is modeless, so the main window stays usable while it is open.
    EXPECT_FALSE(info->isModal());
    EXPECT_EQ("Info", text(info->windowTitle()));
    EXPECT_EQ(QSize(566, 292), info->size());
    EXPECT_EQ("Version 0.1    (26 Jan 2022)", text(info->Label2()->text()));
    EXPECT_EQ("ZEPHYRA-5 Telemetry Decoder", text(info->Label1()->text()));
    const std::string disclaimer = text(info->Label11()->text());
    EXPECT_EQ(0u, disclaimer.find("THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS"));
    EXPECT_TRUE(
        disclaimer.ends_with("IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE."));
    EXPECT_EQ(QColor(128, 128, 128), info->Label11()->palette().color(QPalette::WindowText));
    EXPECT_TRUE(info->Label4()->font().underline());
    EXPECT_EQ(QColor(0, 0, 255), info->Label5()->palette().color(QPalette::WindowText));

    // Closed and opened again: the same box, loaded afresh.
    info->close();
    info->Label2()->setText("");
    form->MnuInfo()->trigger();
    EXPECT_EQ(info, form->info());
    EXPECT_EQ("Version 0.1    (26 Jan 2022)", text(info->Label2()->text()));
}

// ---- Ending the program ----

struct EndRow {
    // One way of ending the program, applied to the shown window.
    const char* name;
    void (*end)(Form1&);
};

class EndProgramTest : public WindowTest, public ::testing::WithParamInterface<EndRow> {};

TEST_P(EndProgramTest, EndsEventLoopAtOnce) {
    form->show();
    // The about box is opened first, so ending must work while a second window is still open.
    form->openInfo();
    // The zero-delay timer fires only once exec() is running, so the ending command acts inside a
    // live event loop.
    QTimer::singleShot(0, form.get(), [this] { GetParam().end(*form); });
    // A guard against a window that does not end the loop; the test then fails on the code.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    // exec() returns 0 only when the window ends the loop; the guard's exit code 99 makes the test
    // fail instead of hanging.
    EXPECT_EQ(0, QCoreApplication::exec());
}

INSTANTIATE_TEST_SUITE_P(Window, EndProgramTest,
                         ::testing::Values(EndRow{"FileExit",
                                                  [](Form1& f) { f.MenuFileExit()->trigger(); }},
                                           EndRow{"CloseWindow", [](Form1& f) { f.close(); }},
                                           EndRow{"CtrlQ",
                                                  [](Form1& f) {
                                                      // Ctrl+Q is sent only if the form becomes active.
                                                      // Otherwise nothing ends the loop and the guard's 99
                                                      // fails the test.
                                                      if (BecomesActive(&f)) {
                                                          QTest::keyClick(&f, Qt::Key_Q,
                                                                          Qt::ControlModifier);
                                                      }
                                                  }}),
                         RowName());

}  // namespace
}  // namespace zephyra::test
