// The history window: every beacon of a set of KISS logs, SatNOGS exports and folders on a
// time axis, read on a worker thread, with live beacons added as they arrive. It holds the
// widgets; the reader, the live merge, the summary and the chart's layout do the work. It
// keeps no setting; the main window opens one at a time.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/regional.h"
#include "core/telemetry_state.h"
#include "sources/history.h"
#include "window/history_chart_view.h"
#include "window/history_live.h"
#include "window/history_reader.h"
#include "window/history_source_list.h"

namespace zephyra {

/// The most beacons the window keeps (about 85 bytes each with all nine channels).
inline constexpr std::size_t kHistoryWindowLimit = 5'000'000;

/// Asks the user for paths; replaced in tests.
class HistoryDialogs {
public:
    virtual ~HistoryDialogs() = default;
    virtual std::vector<std::string> filesToAdd(QWidget* parent) = 0;
    virtual std::string folderToAdd(QWidget* parent) = 0;
    /// The file to save to, with `filter` ("PNG picture (*.png)"); empty when cancelled.
    virtual std::string fileToSave(QWidget* parent, const QString& title, const QString& filter,
                                   const QString& suffix) = 0;
};

/// Whether a save must not write `path`, besides the files the history read: the main window's
/// files and the daily log.
using ProtectedOutputCheck = std::function<bool(const std::string& path)>;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    /// `regional` and `clock` must outlive the window; `isProtectedOutput` keeps the files it
    /// names from being replaced. Reading starts at once with `sources` (files and folders).
    HistoryWindow(ProtectedOutputCheck isProtectedOutput, const RegionalFormats& regional,
                  const Clock& clock, std::vector<std::string> sources, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    /// Takes a beacon the live client decoded, received at `receivedAt`; `logPath` is the daily
    /// log it goes to.
    void addLiveBeacon(const Beacon& beacon, const ReceptionTime& receivedAt,
                       const std::string& logPath);

    /// Adds files or folders to the set and reads the set again.
    void addSources(const std::vector<std::string>& paths);
    /// Reads the set again; a reading under way is cancelled first.
    void readAgain();
    /// Stops the reading under way; what was read so far is shown.
    void cancelReading();
    bool reading() const { return m_reader.reading(); }

    /// Ticks or clears the box of `channel`, as a click does.
    void setChannelTicked(int channel, bool ticked);
    /// The channels ticked, in the order they were ticked.
    const std::vector<int>& tickedChannels() const { return m_ticked; }

    /// Saves the visible chart as a PNG, or the visible beacons as CSV, to `path`; false with
    /// the reason in the summary line when nothing was written.
    bool savePng(const std::string& path);
    bool saveCsv(const std::string& path);

    /// The file dialogs of the open and save buttons; null returns to Qt's.
    void setDialogs(HistoryDialogs* dialogs);

    const HistoryData& data() const { return m_data; }
    std::vector<std::string> sources() const;
    HistoryChartView* chart() const { return m_chart; }
    HistorySourceList* sourceList() const { return m_list; }
    QCheckBox* channelBox(int channel) const {
        return m_channelBoxes.at(static_cast<std::size_t>(channel));
    }
    QLabel* summary() const { return m_summary; }
    QLabel* readout() const { return m_readout; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QSpinBox* gapMinutes() const { return m_gap; }

signals:
    /// A reading has ended and its beacons are shown.
    void readingDone();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void readingStarted();
    void readingFinished();
    void showProgress();
    void channelClicked(int channel, bool ticked);
    void showTicked();
    void showSummary();
    /// Every file a save must not replace: the files read, the main window's and the daily log.
    bool refusesOutput(const std::string& path);
    void saveChartAs();
    void saveCsvAs();
    void addFilesClicked();
    void addFolderClicked();
    void removeClicked();

    ProtectedOutputCheck m_isProtectedOutput;
    const RegionalFormats& m_regional;
    const Clock& m_clock;
    HistoryData m_data;
    std::vector<int> m_ticked;
    HistoryReader m_reader;
    /// Live beacons that arrived while reading; added when it ends.
    std::vector<LiveBeacon> m_pending;
    std::vector<std::pair<std::string, std::string>> m_problems;
    bool m_cancelled = false;
    std::string m_note;  ///< the result of the last save, shown after the counts

    std::unique_ptr<HistoryDialogs> m_qtDialogs;
    HistoryDialogs* m_dialogs;

    HistorySourceList* m_list;
    std::array<QCheckBox*, kChannelCount> m_channelBoxes{};
    QSpinBox* m_gap;
    HistoryChartView* m_chart;
    QLabel* m_summary;
    QLabel* m_readout;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QTimer m_progressTimer;
};

}  // namespace zephyra
