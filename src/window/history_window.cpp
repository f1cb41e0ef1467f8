// The history window: the set of files on the left, the chart on the right, the reader's
// progress shown by a timer, the summary below.
#include "window/history_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "core/history_plot.h"
#include "core/text.h"
#include "files/file_io.h"
#include "reports/history_csv.h"
#include "window/history_export.h"
#include "window/history_painter.h"
#include "window/history_summary.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

// The reader only stores counters, so the window polls them at this interval instead of waiting
// for a signal.
constexpr int kProgressIntervalMs = 100;
// The ChannelTable index that is ticked when the window opens.
constexpr int kDefaultChannel = 2;
// One week in minutes (10080), which is the upper end of the gap spin box.
constexpr int kLongestGapMinutes = 7 * 24 * 60;

// The dialogs used unless setDialogs puts other HistoryDialogs in their place; a null pointer
// there brings these back.
class QtHistoryDialogs final : public HistoryDialogs {
public:
    std::vector<std::string> filesToAdd(QWidget* parent) override {
        std::vector<std::string> paths;
        const QStringList names = QFileDialog::getOpenFileNames(
            parent, QStringLiteral("Add files"), QString(),
            QStringLiteral("KISS logs and SatNOGS exports (*.kss *.csv);;All files (*)"));
        for (const QString& name : names) {
            paths.push_back(name.toStdString());
        }
        return paths;
    }
    std::string folderToAdd(QWidget* parent) override {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Add folder"))
            .toStdString();
    }
    std::string fileToSave(QWidget* parent, const QString& title, const QString& filter,
                           const QString& suffix) override {
        QString name = QFileDialog::getSaveFileName(parent, title, QString(), filter);
        // A suffix is added only when the name has none. For example, "chart" becomes "chart.png",
        // while "chart.jpeg" stays as it is. An empty name from a cancelled dialog stays empty,
        // and the callers skip it.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
            name += QLatin1Char('.') + suffix;
        }
        return name.toStdString();
    }
};

}  // namespace

HistoryWindow::HistoryWindow(ProtectedOutputCheck isProtectedOutput,
                             const RegionalFormats& regional, const Clock& clock,
                             std::vector<std::string> sources, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_isProtectedOutput(std::move(isProtectedOutput)),
      m_regional(regional),
      m_clock(clock),
      m_reader(kHistoryWindowLimit),
      m_qtDialogs(std::make_unique<QtHistoryDialogs>()),
      m_dialogs(m_qtDialogs.get()) {
    setObjectName("History");
    setWindowTitle(QStringLiteral("History"));
    // Escape closes the window; a reading under way is cancelled with it.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    // Set before buildControls, which gives m_data to the chart view.
    m_data.limit = kHistoryWindowLimit;
    buildControls();
    for (const std::string& path : sources) {
        m_list->addPath(path);
    }
    HistoryView view = m_chart->view();
    view.formats = m_regional;
    m_chart->setView(view);
    // Goes through the box's `toggled` signal to channelClicked, which updates m_ticked and the
    // chart.
    setChannelTicked(kDefaultChannel, true);
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &HistoryWindow::showProgress);
    // These connections are made before the first read below, so its `started` reaches
    // readingStarted after the timer is set up.
    connect(&m_reader, &HistoryReader::started, this, &HistoryWindow::readingStarted);
    connect(&m_reader, &HistoryReader::finished, this, &HistoryWindow::readingFinished);
    resize(1100, 640);
    // The first reading starts at once, with the paths that the list has accepted; empty and
    // repeated paths are left out.
    m_reader.read(this->sources());
}

HistoryWindow::~HistoryWindow() = default;

// Widgets created here without a parent get one when their layouts are put on this window.
void HistoryWindow::buildControls() {
    auto* files = new QGroupBox(QStringLiteral("Files and folders"));
    m_list = new HistorySourceList;
    m_list->setObjectName("HistorySources");
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* addFiles = new QPushButton(QStringLiteral("Add files..."));
    auto* addFolder = new QPushButton(QStringLiteral("Add folder..."));
    auto* remove = new QPushButton(QStringLiteral("Remove"));
    auto* read = new QPushButton(QStringLiteral("Read again"));
    addFiles->setObjectName("HistoryAddFiles");
    addFolder->setObjectName("HistoryAddFolder");
    remove->setObjectName("HistoryRemove");
    read->setObjectName("HistoryReadAgain");
    connect(addFiles, &QPushButton::clicked, this, &HistoryWindow::addFilesClicked);
    connect(addFolder, &QPushButton::clicked, this, &HistoryWindow::addFolderClicked);
    connect(remove, &QPushButton::clicked, this, &HistoryWindow::removeClicked);
    connect(read, &QPushButton::clicked, this, &HistoryWindow::readAgain);
    auto* fileButtons = new QGridLayout;
    fileButtons->addWidget(addFiles, 0, 0);
    fileButtons->addWidget(addFolder, 0, 1);
    fileButtons->addWidget(remove, 1, 0);
    fileButtons->addWidget(read, 1, 1);
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(m_list);
    filesLayout->addLayout(fileButtons);

    auto* channels = new QGroupBox(QStringLiteral("Channels"));
    auto* channelsLayout = new QVBoxLayout(channels);
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(c)];
        QString caption = ToQString(info.caption);
        if (!info.unit.empty()) {
            caption += QStringLiteral(" (") + ToQString(info.unit) + QLatin1Char(')');
        }
        auto* box = new QCheckBox(caption);
        box->setObjectName(QStringLiteral("HistoryChannel%1").arg(c));
        // Each box captures its own index `c`, so one slot serves every channel.
        connect(box, &QCheckBox::toggled, this,
                [this, c](bool ticked) { channelClicked(c, ticked); });
        channelsLayout->addWidget(box);
        m_channelBoxes[static_cast<std::size_t>(c)] = box;
    }

    m_gap = new QSpinBox;
    m_gap->setObjectName("HistoryGap");
    // The range is set before the value, so a default longer than the spin box's own default
    // maximum is not clamped.
    m_gap->setRange(1, kLongestGapMinutes);
    m_gap->setValue(static_cast<int>(kDefaultGapMilliseconds / kMillisecondsPerMinute));
    m_gap->setSuffix(QStringLiteral(" min"));
    auto* gapRow = new QHBoxLayout;
    gapRow->addWidget(new QLabel(QStringLiteral("Break the line after")));
    gapRow->addWidget(m_gap);

    auto* whole = new QPushButton(QStringLiteral("Whole range"));
    auto* savePng = new QPushButton(QStringLiteral("Save PNG..."));
    auto* saveCsv = new QPushButton(QStringLiteral("Save CSV..."));
    whole->setObjectName("HistoryWholeRange");

    auto* side = new QVBoxLayout;
    side->addWidget(files, 1);
    side->addWidget(channels);
    side->addLayout(gapRow);
    side->addWidget(whole);
    side->addWidget(savePng);
    side->addWidget(saveCsv);

    m_chart = new HistoryChartView(m_data, m_clock);
    m_chart->setAccessibleName(QStringLiteral("History chart"));
    m_readout = new QLabel;
    m_readout->setObjectName("HistoryReadout");
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_readout->setMinimumHeight(m_readout->fontMetrics().height() + 4);
    m_summary = new QLabel;
    m_summary->setObjectName("HistorySummary");
    m_summary->setWordWrap(true);
    m_progress = new QProgressBar;
    m_progress->setObjectName("HistoryProgress");
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName("HistoryCancel");
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_summary, 1);
    statusRow->addWidget(m_progress);
    statusRow->addWidget(m_cancel);

    auto* main = new QVBoxLayout;
    main->addWidget(m_chart, 1);
    main->addWidget(m_readout);
    main->addLayout(statusRow);

    auto* top = new QHBoxLayout(this);
    top->addLayout(side);
    top->addLayout(main, 1);

    connect(m_gap, &QSpinBox::valueChanged, this,
            [this](int minutes) { m_chart->setGap(minutes * kMillisecondsPerMinute); });
    connect(whole, &QPushButton::clicked, m_chart, &HistoryChartView::showWholeRange);
    connect(savePng, &QPushButton::clicked, this, &HistoryWindow::saveChartAs);
    connect(saveCsv, &QPushButton::clicked, this, &HistoryWindow::saveCsvAs);
    connect(m_cancel, &QPushButton::clicked, this, &HistoryWindow::cancelReading);
    connect(m_chart, &HistoryChartView::readoutChanged, this, [this](const QString& text) {
        m_readout->setText(text);
        // The whole path of the beacon's file, where the readout has room for its name only.
        const std::optional<std::size_t> index = m_chart->hovered();
        QString path;
        if (index && *index < m_data.files.size() &&
            m_data.files[*index] < m_data.fileNames.size()) {
            path = ToQString(m_data.fileNames[m_data.files[*index]]);
        }
        m_readout->setToolTip(path);
    });
}

std::vector<std::string> HistoryWindow::sources() const {
    return m_list->paths();
}

void HistoryWindow::addSources(const std::vector<std::string>& paths) {
    bool added = false;
    for (const std::string& path : paths) {
        // addPath is called first, so every path is offered even after one has been added. Empty
        // and listed paths return false.
        added = m_list->addPath(path) || added;
    }
    // A reading happens only when the set of paths has changed.
    if (added) {
        readAgain();
    }
}

// With a reading under way, the reader cancels it and reads these paths when it has ended.
void HistoryWindow::readAgain() {
    m_reader.read(sources());
}

void HistoryWindow::cancelReading() {
    m_reader.cancel();
}

void HistoryWindow::readingStarted() {
    // A range of 0 to 0 shows a busy bar until showProgress knows the file total.
    m_progress->setRange(0, 0);
    m_progress->setVisible(true);
    m_cancel->setVisible(true);
    m_summary->setText(QStringLiteral("Reading..."));
    // The last save's note belongs to the data being replaced, so it is dropped.
    m_note.clear();
    m_progressTimer.start();
}

void HistoryWindow::showProgress() {
    if (!m_reader.reading()) {
        return;
    }
    const HistoryReadProgress progress = m_reader.progress();
    const auto total = static_cast<int>(progress.total);
    const auto done = static_cast<int>(progress.done);
    // A total of 0 would give the busy range 0 to 0, so the range is kept at least 0 to 1. The
    // value is clamped into it, so that a count of 3 done out of 0 shows 1 of 1.
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(std::min(done, std::max(total, 1)));
    m_summary->setText(
        ToQString(ReadingProgressText(progress.done, progress.total, progress.beacons)));
}

void HistoryWindow::readingFinished() {
    HistoryReading reading = m_reader.takeReading();
    m_progressTimer.stop();
    m_progress->setVisible(false);
    m_cancel->setVisible(false);
    try {
        m_data = std::move(reading.result.data);
        // m_data is replaced whole by the reading's data, so the window's limit is set again.
        m_data.limit = kHistoryWindowLimit;
        m_problems = std::move(reading.result.problems);
        m_cancelled = reading.result.cancelled;
        if (!reading.failure.empty()) {
            // The empty path makes the summary show this reason on its own line in the tip.
            m_problems.emplace_back("", reading.failure);
        }
        // Live beacons of the reading time, unless the reading found them in the daily log.
        MergeLiveBeacons(m_data, m_pending);
    } catch (const std::bad_alloc&) {
        // Any allocation failure while taking over or merging leaves an empty chart with a single
        // problem.
        m_data = HistoryData{};
        m_data.limit = kHistoryWindowLimit;
        m_problems.assign(1, {"", "memory ran out while reading; nothing is shown"});
    }
    // Live beacons that came during the reading are released in every case, because they have been
    // merged or are lost with the data.
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_chart->setData(m_data);
    // The new data is given to the chart before the whole range is shown, so the range is that of
    // the new data.
    m_chart->showWholeRange();
    showSummary();
    emit readingDone();
}

void HistoryWindow::showSummary() {
    const HistorySummaryText summary =
        HistorySummary(m_data, m_problems, m_cancelled, m_note, kHistoryWindowLimit);
    m_summary->setText(ToQString(summary.text));
    m_summary->setToolTip(ToQString(summary.tip));
}

void HistoryWindow::channelClicked(int channel, bool ticked) {
    if (ticked) {
        m_ticked = WithChannelTicked(m_ticked, channel);
    } else {
        std::erase(m_ticked, channel);
    }
    showTicked();
}

void HistoryWindow::setChannelTicked(int channel, bool ticked) {
    // Indices outside ChannelTable are ignored, and setting a box to the state it already has
    // sends no `toggled`.
    if (IsChannel(channel)) {
        channelBox(channel)->setChecked(ticked);
    }
}

// The boxes are set from m_ticked with their signals blocked, so setChecked does not call
// channelClicked again.
void HistoryWindow::showTicked() {
    for (int c = 0; c < kChannelCount; ++c) {
        QCheckBox* box = channelBox(c);
        const QSignalBlocker blocker(box);
        box->setChecked(std::find(m_ticked.begin(), m_ticked.end(), c) != m_ticked.end());
    }
    m_chart->setChannels(m_ticked);
}

void HistoryWindow::addLiveBeacon(const Beacon& beacon, const ReceptionTime& receivedAt,
                                  const std::string& logPath) {
    const auto time = ReceptionInstant(receivedAt);
    // A beacon without a usable reception time is only counted, so the summary can report it.
    if (!time) {
        ++m_data.untimed;
        return;
    }
    // A running reading replaces m_data at its end, so the beacon waits in m_pending, which
    // MergeLiveBeacons takes in readingFinished. Beacons beyond kHistoryWindowLimit that are
    // waiting are dropped.
    if (m_reader.reading()) {
        if (m_pending.size() < kHistoryWindowLimit) {
            m_pending.push_back({*time, beacon.raw, logPath});
        }
        return;
    }
    const LiveInsert insert = AddLiveBeacon(m_data, {*time, beacon.raw, logPath});
    if (insert.indicesMoved) {
        // setData is needed only when the beacons' indices have moved; otherwise the chart only
        // follows the new beacon.
        m_chart->setData(m_data);  // the hovered index is no longer valid
    }
    m_chart->followNewBeacons(insert.previousLast);
    showSummary();
}

bool HistoryWindow::refusesOutput(const std::string& path) {
    // An output path that names one of the read inputs is refused. The protected-output check is
    // consulted only when the path names no input and a check was given.
    std::string input = InputNamedBy(path, m_data.fileNames);
    if (input.empty() && m_isProtectedOutput && m_isProtectedOutput(path)) {
        input = path;
    }
    if (input.empty()) {
        return false;
    }
    m_note = path + " was not written: it is the input " + input;
    showSummary();
    return true;
}

bool HistoryWindow::savePng(const std::string& path) {
    if (refusesOutput(path)) {
        return false;
    }
    std::string png;
    std::string reason;
    // Allocation can fail while making or encoding a large picture, and the note then reports it
    // like any other reason.
    try {
        if (HistoryChartPng(m_data, m_chart->view(), m_chart->size(), png, reason)) {
            reason = WriteFileAtomically(path, png).reason;
        }
    } catch (const std::bad_alloc&) {
        reason = "memory ran out";
    }
    m_note = reason.empty() ? path + " has been written" : path + " was not written: " + reason;
    showSummary();
    return reason.empty();
}

bool HistoryWindow::saveCsv(const std::string& path) {
    if (refusesOutput(path)) {
        return false;
    }
    const HistoryView& view = m_chart->view();
    // Only the beacons between the view's `from` and `to` are written.
    const std::string reason =
        WriteHistoryCsv(path, m_data.times, m_data.values, view.from, view.to, m_regional);
    m_note = reason.empty() ? path + " has been written" : path + " was not written: " + reason;
    showSummary();
    return reason.empty();
}

void HistoryWindow::setDialogs(HistoryDialogs* dialogs) {
    // A null pointer restores the Qt dialogs, so m_dialogs is never null.
    m_dialogs = dialogs != nullptr ? dialogs : m_qtDialogs.get();
}

void HistoryWindow::saveChartAs() {
    const std::string path =
        m_dialogs->fileToSave(this, QStringLiteral("Save the chart"),
                              QStringLiteral("PNG pictures (*.png)"), QStringLiteral("png"));
    if (!path.empty()) {
        savePng(path);
    }
}

void HistoryWindow::saveCsvAs() {
    const std::string path =
        m_dialogs->fileToSave(this, QStringLiteral("Save the visible beacons"),
                              QStringLiteral("CSV tables (*.csv)"), QStringLiteral("csv"));
    if (!path.empty()) {
        saveCsv(path);
    }
}

void HistoryWindow::addFilesClicked() {
    addSources(m_dialogs->filesToAdd(this));
}

void HistoryWindow::addFolderClicked() {
    const std::string folder = m_dialogs->folderToAdd(this);
    if (!folder.empty()) {
        addSources({folder});
    }
}

void HistoryWindow::removeClicked() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    for (QListWidgetItem* item : selected) {
        // Deleting an item takes it out of the list, and the remaining paths are read again.
        delete item;
    }
    readAgain();
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    // The window closes at once, and the reading stops soon after it sees the cancel flag.
    cancelReading();
    event->accept();
}

}  // namespace zephyra
