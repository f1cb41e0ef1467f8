// The history window: the set of files on the left, the chart on the right, the reading on a
// worker thread whose progress a timer shows.
#include "window/history_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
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

#include "core/file_io.h"
#include "core/history_plot.h"
#include "core/text.h"
#include "window/history_export.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

constexpr int kProgressIntervalMs = 100;
constexpr int kDefaultChannel = 2;
constexpr int kLongestGapMinutes = 7 * 24 * 60;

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
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
            name += QLatin1Char('.') + suffix;
        }
        return name.toStdString();
    }
};

QString countText(std::uint64_t count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

}  // namespace

struct HistoryWindow::ReadJob {
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<std::uint64_t> beacons{0};
    HistoryReadResult result;
    /// Why the reading failed as a whole; empty when it did not.
    std::string failure;
    /// The set changed while reading: read it again when this reading ends.
    bool restart = false;
    QThread* thread = nullptr;
};

HistoryWindow::HistoryWindow(const TelemetryState& state, const RegionalFormats& regional,
                             const Clock& clock, std::vector<std::string> sources, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_state(state),
      m_regional(regional),
      m_clock(clock),
      m_qtDialogs(std::make_unique<QtHistoryDialogs>()),
      m_dialogs(m_qtDialogs.get()) {
    setObjectName("History");
    setWindowTitle(QStringLiteral("History"));
    // Escape closes the window; a reading under way is cancelled with it.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    m_data.limit = kHistoryWindowLimit;
    buildControls();
    for (const std::string& path : sources) {
        if (!path.empty() && m_list->findItems(ToQString(path), Qt::MatchExactly).isEmpty()) {
            m_list->addItem(ToQString(path));
        }
    }
    HistoryView view = m_chart->view();
    view.formats = m_regional;
    m_chart->setView(view);
    setChannelTicked(kDefaultChannel, true);
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &HistoryWindow::showProgress);
    resize(1100, 640);
    startReading();
}

HistoryWindow::~HistoryWindow() {
    if (m_job) {
        m_job->cancel = true;
        disconnect(m_job->thread, nullptr, this, nullptr);
        m_job->thread->wait();
        delete m_job->thread;
    }
}

void HistoryWindow::buildControls() {
    auto* files = new QGroupBox(QStringLiteral("Files and folders"));
    m_list = new QListWidget;
    m_list->setObjectName("HistorySources");
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* addFiles = new QPushButton(QStringLiteral("Add files..."));
    auto* addFolder = new QPushButton(QStringLiteral("Add folder..."));
    auto* remove = new QPushButton(QStringLiteral("Remove"));
    auto* read = new QPushButton(QStringLiteral("Read again"));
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
        connect(box, &QCheckBox::toggled, this,
                [this, c](bool ticked) { channelClicked(c, ticked); });
        channelsLayout->addWidget(box);
        m_channelBoxes[static_cast<std::size_t>(c)] = box;
    }

    m_gap = new QSpinBox;
    m_gap->setObjectName("HistoryGap");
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

    m_chart = new HistoryChartView(m_data);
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
    std::vector<std::string> paths;
    for (int i = 0; i < m_list->count(); ++i) {
        paths.push_back(m_list->item(i)->text().toStdString());
    }
    return paths;
}

void HistoryWindow::addSources(const std::vector<std::string>& paths) {
    bool added = false;
    for (const std::string& path : paths) {
        if (!path.empty() && m_list->findItems(ToQString(path), Qt::MatchExactly).isEmpty()) {
            m_list->addItem(ToQString(path));
            added = true;
        }
    }
    if (added) {
        readAgain();
    }
}

void HistoryWindow::readAgain() {
    if (m_job) {
        m_job->restart = true;
        m_job->cancel = true;
        return;
    }
    startReading();
}

void HistoryWindow::cancelReading() {
    if (m_job) {
        m_job->cancel = true;
    }
}

void HistoryWindow::waitForReading() {
    while (m_job) {
        m_job->thread->wait();
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
}

void HistoryWindow::startReading() {
    auto job = std::make_unique<ReadJob>();
    ReadJob* j = job.get();
    HistoryReadOptions options;
    options.limit = kHistoryWindowLimit;
    options.cancel = &j->cancel;
    options.progress = [j](std::size_t done, std::size_t total, std::uint64_t beacons) {
        j->done.store(done, std::memory_order_relaxed);
        j->total.store(total, std::memory_order_relaxed);
        j->beacons.store(beacons, std::memory_order_relaxed);
    };
    j->thread = QThread::create([j, paths = sources(), options = std::move(options)] {
        // Nothing may leave the thread: an exception there would end the program.
        try {
            j->result = ReadHistory(paths, options);
        } catch (const std::bad_alloc&) {
            j->result = {};
            j->failure = "memory ran out while reading; nothing is shown";
        } catch (const std::exception& error) {
            j->result = {};
            j->failure = std::string("reading failed (") + error.what() + "); nothing is shown";
        } catch (...) {
            j->result = {};
            j->failure = "reading failed; nothing is shown";
        }
    });
    connect(j->thread, &QThread::finished, this, &HistoryWindow::readingFinished);
    m_job = std::move(job);
    m_progress->setRange(0, 0);
    m_progress->setVisible(true);
    m_cancel->setVisible(true);
    m_summary->setText(QStringLiteral("Reading..."));
    m_note.clear();
    j->thread->start();
    m_progressTimer.start();
}

void HistoryWindow::showProgress() {
    if (!m_job) {
        return;
    }
    const auto total = static_cast<int>(m_job->total.load(std::memory_order_relaxed));
    const auto done = static_cast<int>(m_job->done.load(std::memory_order_relaxed));
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(std::min(done, std::max(total, 1)));
    m_summary->setText(
        QStringLiteral("Reading... %1 of %2 files, %3")
            .arg(done)
            .arg(total)
            .arg(countText(m_job->beacons.load(std::memory_order_relaxed), "beacon", "beacons")));
}

void HistoryWindow::readingFinished() {
    std::unique_ptr<ReadJob> job = std::move(m_job);
    job->thread->wait();
    delete job->thread;
    m_progressTimer.stop();
    m_progress->setVisible(false);
    m_cancel->setVisible(false);
    if (job->restart) {
        startReading();
        return;
    }
    try {
        m_data = std::move(job->result.data);
        m_data.limit = kHistoryWindowLimit;
        m_problems = std::move(job->result.problems);
        m_cancelled = job->result.cancelled;
        if (!job->failure.empty()) {
            m_problems.emplace_back("", job->failure);
        }
        // Live beacons of the reading time, unless the reading found them in the daily log.
        for (const PendingBeacon& beacon : m_pending) {
            const auto [first, last] =
                std::equal_range(m_data.times.begin(), m_data.times.end(), beacon.time);
            const bool known = std::any_of(first, last, [&](const std::int64_t& at) {
                const auto i = static_cast<std::size_t>(&at - m_data.times.data());
                for (std::size_t c = 0; c < m_data.values.size(); ++c) {
                    if (m_data.values[c].raw(i) != beacon.raw[c]) {
                        return false;
                    }
                }
                return true;
            });
            if (!known) {
                InsertByTime(m_data, beacon.time, beacon.raw, liveFileIndex(beacon.logPath));
            }
        }
    } catch (const std::bad_alloc&) {
        m_data = HistoryData{};
        m_data.limit = kHistoryWindowLimit;
        m_problems.assign(1, {"", "memory ran out while reading; nothing is shown"});
    }
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_chart->setData(m_data);
    m_chart->showWholeRange();
    showSummary();
    emit readingDone();
}

void HistoryWindow::showSummary() {
    std::size_t filesRead = m_data.fileNames.size();
    QString text = countText(m_data.size(), "beacon", "beacons") + QStringLiteral(" from ") +
                   countText(filesRead, "file", "files");
    if (m_data.untimed > 0) {
        text += QStringLiteral("; ") + QString::number(m_data.untimed) +
                QStringLiteral(" without a reception time left out");
    }
    if (m_data.overLimit > 0) {
        text += QStringLiteral("; %1 left out beyond the limit of %2 beacons")
                    .arg(m_data.overLimit)
                    .arg(kHistoryWindowLimit);
    }
    if (m_cancelled) {
        text += QStringLiteral("; reading cancelled");
    }
    QString problems;
    for (const auto& [path, reason] : m_problems) {
        problems += (path.empty() ? QString() : ToQString(path) + QStringLiteral(": ")) +
                    ToQString(reason) + QLatin1Char('\n');
    }
    if (!m_problems.empty()) {
        text += QStringLiteral("; ") + countText(m_problems.size(), "problem", "problems") +
                QStringLiteral(" (see the tip)");
    }
    if (!m_note.empty()) {
        text += QStringLiteral(". ") + ToQString(m_note);
    }
    m_summary->setText(text);
    m_summary->setToolTip(problems.trimmed());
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
    if (IsChannel(channel)) {
        channelBox(channel)->setChecked(ticked);
    }
}

void HistoryWindow::showTicked() {
    for (int c = 0; c < kChannelCount; ++c) {
        QCheckBox* box = channelBox(c);
        const QSignalBlocker blocker(box);
        box->setChecked(std::find(m_ticked.begin(), m_ticked.end(), c) != m_ticked.end());
    }
    m_chart->setChannels(m_ticked);
}

std::uint32_t HistoryWindow::liveFileIndex(const std::string& logPath) {
    const auto found = std::find(m_data.fileNames.begin(), m_data.fileNames.end(), logPath);
    if (found != m_data.fileNames.end()) {
        return static_cast<std::uint32_t>(found - m_data.fileNames.begin());
    }
    m_data.fileNames.push_back(logPath);
    return static_cast<std::uint32_t>(m_data.fileNames.size() - 1);
}

void HistoryWindow::addLiveBeacon(const Beacon& beacon, const ReceptionTime& receivedAt,
                                  const std::string& logPath) {
    const auto time = ReceptionInstant(receivedAt);
    if (!time) {
        ++m_data.untimed;
        return;
    }
    if (m_job) {
        if (m_pending.size() < kHistoryWindowLimit) {
            m_pending.push_back({*time, beacon.raw, logPath});
        }
        return;
    }
    const std::optional<std::int64_t> previousLast =
        m_data.times.empty() ? std::nullopt : std::optional<std::int64_t>(m_data.times.back());
    const std::size_t before = m_data.size();
    const std::size_t index = InsertByTime(m_data, *time, beacon.raw, liveFileIndex(logPath));
    if (index + 1 != m_data.size() || m_data.size() <= before) {
        m_chart->setData(m_data);  // indices moved: the hovered one is no longer valid
    }
    m_chart->followNewBeacons(previousLast);
    showSummary();
}

bool HistoryWindow::refusesOutput(const std::string& path) {
    std::string input = InputNamedBy(path, m_data.fileNames);
    // The main window's files and the daily log.
    if (input.empty() && m_state.namesInputFile(path)) {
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
    const std::string reason = WriteHistoryCsv(path, m_data, view.from, view.to, m_regional);
    m_note = reason.empty() ? path + " has been written" : path + " was not written: " + reason;
    showSummary();
    return reason.empty();
}

void HistoryWindow::setDialogs(HistoryDialogs* dialogs) {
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
        delete item;
    }
    readAgain();
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    cancelReading();
    event->accept();
}

}  // namespace zephyra
