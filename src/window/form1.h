// The main window `Form1`: the live client's switch and lamp, the channel panel with the two
// times of the shown record, the channel chart, the status line, the record position and
// scroll bar, and the menus. It is the window the core and the frame sources talk to.
//
// The items keep the design's names; what each one is:
//   Check5            the "TCP client" box that switches the live client on and off
//   Shape10           the connection lamp
//   Label2            the live client's connection state ("[HOST:PORT]", or "[DEVICE @ BAUD]" for
//                     a serial TNC, at start)
//   Label5            the satellite name of the last beacon
//   Option1(i)        the channel selectors, captioned with the channel names
//   Text1(i)          the channel value boxes;  Label1(i) their units
//   Label3, Label4    "OBC Time: …" and "RX Time: …" of the shown record
//   Frame1            the chart frame, captioned with the selected channel and its unit
//   MSChart1          the chart
//   Check1            the "B" box: bars when ticked, a line when not
//   Command1          the "S" button: a screenshot of the client area
//   Text4             the status line
//   Text2             the position box, "#n / m"
//   HScroll1          the record scroll bar
//   Text5             the hidden frame log
//   List3             the hidden list of the files last chosen to open
//   Picture2          the hidden screenshot buffer
//   MnuFile           the "File" menu (Alt+F): MnuOpenKISSFile "Open KISS File" (Ctrl+O),
//                     MnuOpenServerLog "Open SatNOGS CSV" (Ctrl+Shift+O), MnuHistory
//                     "History..." (Ctrl+H), MnuFileSettings "Settings..." (Alt+E in the
//                     menu), MenuFileExit "Exit" (Ctrl+Q)
//   MnuSettings       the "TLM File" menu (Alt+T): WriteCSVFile "Write CSV File", WriteTLMFile
//                     "Write TLM File"
//   MnuInfo           "Info" (Alt+I), the about box
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/conf_ini.h"
#include "config/program_paths.h"
#include "core/clock.h"
#include "core/decoder.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "reports/report_commands.h"
#include "sources/live_window_sink.h"
#include "sources/open_commands.h"
#include "sources/qt/file_dialog_qt.h"
#include "sources/source_window.h"
#include "station/qt/station.h"
#include "window/chart_widget.h"
#include "window/frame_log_view.h"
#include "window/history_window.h"
#include "window/info.h"
#include "window/key_state.h"
#include "window/record_scroll_bar.h"
#include "window/screenshot.h"
#include "window/settings_dialog.h"
#include "window/window_items.h"

namespace zephyra {

/// The main window. It is a view of the station that start-up makes (the live link, the daily
/// log, the forwarding) and of the files its open commands read; the menus and buttons run the
/// commands (open, reports, screenshot, history, settings).
class Form1 : public QMainWindow,
              public SourceWindow,
              private ReportView,
              private StationView,
              private LiveBeaconSink {
    Q_OBJECT
public:
    /// `state`, `regional` and `clock` must outlive the window, and so must `messages`, where
    /// the window's messages go; without one they are shown in message boxes.
    Form1(TelemetryState& state, const RegionalFormats& regional, const Clock& clock,
          MessagePort* messages = nullptr, QWidget* parent = nullptr);
    ~Form1() override;

    /// The state, the window and the regional formats, for the window's store.
    CoreContext coreContext() { return {m_state, *this, m_regional}; }
    /// The same with the clock, for the frame sources and the open commands.
    SourceContext sourceContext() { return {m_state, *this, m_regional, m_clock}; }
    TelemetryState& state() { return m_state; }

    // Start-up.
    /// Channel captions, default screenshot folder, conf.ini, the screenshot buffer: in this
    /// order, once, before the window is first shown. conf.ini is read from the program's
    /// folder when one stands there (portable), else from the user's configuration folder
    /// (installed), where the first start writes the commented example.
    void Form_Load();
    /// The same in portable mode, with conf.ini (and the default screenshot folder) in
    /// `programFolder`.
    void Form_Load(const QString& programFolder);
    /// The same with the folders of `paths`.
    void Form_Load(const ProgramPaths& paths);
    /// The folders start-up used.
    const ProgramPaths& programPaths() const { return m_paths; }
    /// The folder of the daily logs.
    const std::string& logFolder() const { return m_folders.logFolder; }
    /// The live client's server and port and the other settings start-up read.
    const StartupSettings& startupSettings() const { return m_startup; }
    /// Moves the window to the middle of its screen.
    void centreOnScreen();

    // The panel's routines.
    void InitChannelLabels() override;
    void Option1_Click(int Index) override;
    void HScroll1_Change() override;
    void ShowRecord(int RecordNumber);
    void PlotChannel(int Channel);
    void PlotChannelPair(int First, int Second);

    // WindowPort and SourceWindow.
    void setNameLabel(std::string_view name) override;
    void setScrollMaximum(int maximum) override;
    void appendFrameLogLine(std::string_view line) override;
    void showMessage(std::string_view text) override;
    /// An information message box with `title`, or the message handler when one is set.
    void showMessage(std::string_view title, std::string_view text) override;
    void setPointerBusy(bool busy) override;
    void yieldToEventLoop() override;
    bool closing() const override { return m_closing; }
    void setPositionText(std::string_view text) override;
    /// Shows `text` in the status line; its tip is cleared.
    void setStatusText(std::string_view text) override;
    void clearValueBoxes() override;
    void markChannelSelected(int channel) override;
    int recordPosition() const override;
    void setRecordPosition(int position) override;
    void frameLogReset() override;

    /// The connection lamp's fill colour.
    void setLampColour(const QColor& colour) override;
    /// Opens the about box, or brings the open one to the front.
    void openInfo();
    /// Opens the history window on the daily-log folder and the files opened last, or brings
    /// the open one to the front.
    void openHistory();
    /// Opens File, Settings..., or brings the open one to the front.
    void openSettings();
    /// The settings dialog while it is open, else null.
    SettingsDialog* settingsDialog() const { return m_settingsDialog; }
    /// Takes the settings of a conf.ini that the settings dialog has written (`bytes`): the
    /// live link's server or serial port, reconnect wait and quiet time apply at once (a
    /// changed link while connected is reached as by a reconnect), the forwarding is made again
    /// from the forwarding settings, and the status line says where the settings went.
    void applySavedSettings(const std::string& bytes);
    /// The history window while it is open, else null.
    HistoryWindow* history() const { return m_history; }
    /// The about box once opened, else null.
    Info* info() const { return m_info; }

    /// Where the pair gesture reads the key states; null returns to the application's own.
    void setKeyStateSource(KeyStateSource* source);
    /// The station that start-up made; null before.
    Station* station() { return m_station.get(); }
    const Station* station() const { return m_station.get(); }
    /// The open commands behind File, Open KISS File and Open SatNOGS CSV.
    OpenCommands& openCommands() { return m_open; }
    /// Replaces the file dialog of the open commands; null returns to the Qt dialog.
    void setFileDialog(FileDialog* dialog);
    /// The click on "S": a screenshot of the client area.
    void Command1_Click();
    /// How often Text5 was refreshed from the frame log.
    int frameLogViewRefreshes() const { return m_frameLogView->refreshes(); }
    /// Shows the paths the open commands read last in List3, in their order.
    void showOpenedFiles(const std::vector<std::string>& paths);

    // Items.
    QWidget* clientArea() const { return m_client; }
    QCheckBox* Check5() const { return m_check5; }
    Lamp* Shape10() const { return m_shape10; }
    QLabel* Label2() const { return m_label2; }
    QLabel* Label5() const { return m_label5; }
    ChannelOptionButton* Option1(int i) const { return m_option1.at(static_cast<std::size_t>(i)); }
    ValueBox* Text1(int i) const { return m_text1.at(static_cast<std::size_t>(i)); }
    QLabel* Label1(int i) const { return m_label1.at(static_cast<std::size_t>(i)); }
    QLabel* Label3() const { return m_label3; }
    QLabel* Label4() const { return m_label4; }
    QGroupBox* Frame1() const { return m_frame1; }
    ChartWidget* MSChart1() const { return m_chart; }
    QCheckBox* Check1() const { return m_check1; }
    QPushButton* Command1() const { return m_command1; }
    QLineEdit* Text4() const { return m_text4; }
    QLineEdit* Text2() const { return m_text2; }
    RecordScrollBar* HScroll1() const { return m_hscroll1; }
    QPlainTextEdit* Text5() const { return m_text5; }
    FileListBox* List3() const { return m_list3; }
    PictureBox* Picture2() const { return m_picture2; }

    QMenu* MnuFile() const { return m_mnuFile; }
    QAction* MnuOpenKISSFile() const { return m_mnuOpenKissFile; }
    QAction* MnuOpenServerLog() const { return m_mnuOpenServerLog; }
    QAction* MnuHistory() const { return m_mnuHistory; }
    QAction* MnuFileSettings() const { return m_mnuFileSettings; }
    QAction* MenuFileExit() const { return m_menuFileExit; }
    QMenu* MnuSettings() const { return m_mnuSettings; }
    QAction* WriteCSVFile() const { return m_writeCsvFile; }
    QAction* WriteTLMFile() const { return m_writeTlmFile; }
    QAction* MnuInfo() const { return m_mnuInfo; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildTopRow();
    void buildPanel();
    void buildChart();
    void buildBottomRow();
    void buildHiddenItems();
    void buildMenus();
    void placePicture2();
    bool pairGesture();
    QString optionCaption(int channel) const;
    /// Shows `status` followed by the first of `problems` and how many more there are (with the
    /// `unnamed` ones), the whole list, one to a line, as the status line's tip.
    void showStatusWithProblems(std::string status, const std::vector<std::string>& problems,
                                std::size_t unnamed);
    /// Makes the station over the daily-log folder with the link and forwarding of the start-up;
    /// gives the forwarding's text for the status line, or the empty text.
    std::string startStation();
    /// The menus and buttons to their commands.
    void connectCommands();

    // ReportView: the panel's texts for the reports.
    std::string channelCaption(int channel) const override;
    std::string unitCaption(int channel) const override;
    std::string valueText(int channel) const override;
    std::string obcTimeCaption() const override;
    std::string rxTimeCaption() const override;
    int scrollMaximum() const override;
    // StationView: the link's caption, lamp, box and tooltip.
    void setConnectionCaption(std::string_view text) override;
    bool isClientTicked() const override;
    void setClientTicked(bool ticked) override;
    void setLinkToolTip(std::string_view text) override;
    // LiveBeaconSink: live beacons for the history window while it is open.
    void takeLiveBeacon(const ReceivedBeacon& beacon) override;

    /// The screenshot's view of the window: the capture buttons, the client area, the status
    /// line and the messages.
    class ScreenshotView final : public ScreenshotHost {
    public:
        explicit ScreenshotView(Form1& window) : m_window(window) {}
        void setCaptureButtonsVisible(bool visible) override;
        QWidget& clientArea() override { return *m_window.m_client; }
        void setStatusText(std::string_view text) override { m_window.setStatusText(text); }
        void showMessage(std::string_view text) override { m_window.showMessage(text); }
        void showMessage(std::string_view title, std::string_view text) override {
            m_window.showMessage(title, text);
        }

    private:
        Form1& m_window;
    };

    /// The file dialog in use, so that it can be swapped after the open commands exist.
    class DialogSwitch final : public FileDialog {
    public:
        explicit DialogSwitch(FileDialog* dialog) : current(dialog) {}
        FileDialogResult showOpen(const FileDialogRequest& request) override {
            return current->showOpen(request);
        }
        FileDialog* current;
    };

    TelemetryState& m_state;
    const RegionalFormats& m_regional;
    const Clock& m_clock;
    StartupSettings m_startup;
    ProgramPaths m_paths;
    StartupFolders m_folders;

    KeyStateFilter* m_keyFilter;
    KeyStateSource* m_keySource;
    MessagePort* m_messages;
    bool m_pointerBusy = false;
    bool m_closing = false;

    QWidget* m_client;
    QCheckBox* m_check5;
    Lamp* m_shape10;
    QLabel* m_label2;
    QLabel* m_label5;
    std::array<ChannelOptionButton*, kChannelCount> m_option1{};
    std::array<ValueBox*, kChannelCount> m_text1{};
    std::array<QLabel*, kChannelCount> m_label1{};
    QLabel* m_label3;
    QLabel* m_label4;
    QGroupBox* m_frame1;
    ChartWidget* m_chart;
    QCheckBox* m_check1;
    QPushButton* m_command1;
    QLineEdit* m_text4;
    QLineEdit* m_text2;
    RecordScrollBar* m_hscroll1;
    QPlainTextEdit* m_text5;
    FileListBox* m_list3;
    PictureBox* m_picture2;

    QMenu* m_mnuFile;
    QAction* m_mnuOpenKissFile;
    QAction* m_mnuOpenServerLog;
    QAction* m_mnuHistory;
    QAction* m_mnuFileSettings;
    QAction* m_menuFileExit;
    QMenu* m_mnuSettings;
    QAction* m_writeCsvFile;
    QAction* m_writeTlmFile;
    QAction* m_mnuInfo;

    std::unique_ptr<FrameLogView> m_frameLogView;
    QPointer<Info> m_info;
    QPointer<HistoryWindow> m_history;
    QPointer<SettingsDialog> m_settingsDialog;

    FileDialogQt m_qtDialog;
    DialogSwitch m_dialog;
    OpenCommands m_open;
    ReportCommands m_reports;
    ScreenshotView m_screenshotView;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<LiveWindowSink> m_liveShown;  ///< the live frames in the panel and chart
};

}  // namespace zephyra
