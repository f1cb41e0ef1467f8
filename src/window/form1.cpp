// The main window: layout, channel panel, record navigation and the door for core and sources.
#include "window/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTextDocument>

#include "config/first_start.h"
#include "config/qt/program_paths_qt.h"
#include "config/startup_settings.h"
#include "core/text.h"
#include "reports/report_texts.h"
#include "window/artwork.h"
#include "window/channel_chart.h"
#include "window/fonts.h"
#include "window/info.h"
#include "window/qt_helpers.h"
#include "window/twips.h"

namespace zephyra {

namespace {

// The form's grey is also the background of the status boxes, so they look like labels. The pale
// yellow marks the value box of the selected channel.
const QColor kFormBackground(240, 240, 240);
const QColor kGreyText(128, 128, 128);
const QColor kBlueText(0, 0, 255);
const QColor kValueBox(255, 255, 255);
const QColor kSelectedValueBox(255, 255, 192);

// Left edges of the panel's three columns and top edges of its three rows, in twips.
constexpr std::array<int, 3> kOptionLeft{120, 3600, 7080};
// Channel i sits in column i % 3 and row i / 3. Channel 4, for example, takes column 1 and row 1:
// its value box goes at 5520 twips across, 840 down. Each table has three rows, so this placement
// holds for at most nine channels.
constexpr std::array<int, 3> kValueLeft{2040, 5520, 9000};
constexpr std::array<int, 3> kUnitLeft{2880, 6360, 9840};
constexpr std::array<int, 3> kRowTop{600, 840, 1080};

// Returns the same pointer, so a naming call can be chained.
template <typename Object>
Object* named(Object* object, const QString& name) {
    object->setObjectName(name);
    return object;
}

// Names a widget and sets its geometry in one call. The geometry is relative to the widget's
// parent.
template <typename Widget>
Widget* place(Widget* widget, const QString& name, const QRect& geometry) {
    named(widget, name)->setGeometry(geometry);
    return widget;
}

/// A text box without border that only shows text: grey background, `text` colour.
QLineEdit* statusBox(QWidget* parent, const QColor& text) {
    // Read-only and frameless, with the form's background as its base, so it reads like a label
    // while its text can still be selected.
    auto* box = new QLineEdit(parent);
    box->setFrame(false);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::ClickFocus);  // the text can be selected and copied
    SetPaletteColour(*box, QPalette::Base, kFormBackground);
    SetPaletteColour(*box, QPalette::Text, text);
    return box;
}

}  // namespace

// Widgets are built first and menus after them. connectCommands runs last because it wires the
// menu actions and the open command that the builders made. The key filter is installed on the
// whole application, so it sees key events for every window.
Form1::Form1(TelemetryState& state, const RegionalFormats& regional, const Clock& clock,
             MessagePort* messages, QWidget* parent)
    : QMainWindow(parent),
      m_state(state),
      m_regional(regional),
      m_clock(clock),
      m_keyFilter(new KeyStateFilter(this)),
      m_keySource(m_keyFilter),
      m_messages(messages),
      m_qtDialog(this),
      m_dialog(&m_qtDialog),
      m_open(sourceContext(), m_dialog),
      m_reports(m_state, static_cast<ReportView&>(*this)),
      m_screenshotView(*this) {
    setWindowTitle(QString::fromStdString(WindowTitle()));
    setWindowIcon(ApplicationIcon());
    // Fixed single border: a minimize button, no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(ClassicFont(FontFace::Sans, kPixels8Point));
    SetPaletteColour(*this, QPalette::Window, kFormBackground);

    m_client = new QWidget(this);
    m_client->setObjectName("clientArea");
    m_client->setFixedSize(TwipsRect(0, 0, 10530, 7290).size());
    m_client->setAutoFillBackground(true);
    setCentralWidget(m_client);

    buildTopRow();
    buildPanel();
    buildChart();
    buildBottomRow();
    buildHiddenItems();
    buildMenus();
    // The window takes the size of the fixed client area plus the menu bar, and the user cannot
    // resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    qApp->installEventFilter(m_keyFilter);
    connectCommands();
}

Form1::~Form1() {
    // The station goes first, while the window it reports to is whole; the window's store of
    // live frames before it, since it listens to the station's daily log.
    if (m_station && m_liveShown) {
        m_station->removeFrameSink(*m_liveShown);
    }
    m_liveShown.reset();
    m_station.reset();
    // The application may already be gone when the window is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(m_keyFilter);
    }
    // Restores the override cursor of a busy pointer that was never cleared, keeping Qt's cursor
    // stack balanced.
    if (m_pointerBusy) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void Form1::buildTopRow() {
    // TwipsRect turns twips into pixels. Geometry here is relative to the client area.
    m_check5 =
        place(new QCheckBox("TCP client", m_client), "Check5", TwipsRect(120, 120, 1215, 255));
    m_shape10 = place(new Lamp(m_client), "Shape10", TwipsRect(1560, 180, 255, 135));
    m_label2 = place(new QLabel(m_client), "Label2", TwipsRect(1920, 120, 4215, 255));
    SetPaletteColour(*m_label2, QPalette::WindowText, kGreyText);
    m_label5 = place(new QLabel(m_client), "Label5", TwipsRect(6000, 120, 4455, 255));
    m_label5->setFont(ClassicFont(FontFace::Sans, kPixels8Point, true));
    m_label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetPaletteColour(*m_label5, QPalette::WindowText, kBlueText);
    // Plain text only, so a received name or caption that looks like markup is shown as typed
    // instead of being rendered as rich text.
    for (QLabel* label : {m_label2, m_label5}) {
        label->setTextFormat(Qt::PlainText);
    }
}

void Form1::buildPanel() {
    for (int i = 0; i < kChannelCount; ++i) {
        const auto column = static_cast<std::size_t>(i % 3);
        // kRowTop has three entries, so i / 3 must stay below 3.
        const int top = kRowTop[static_cast<std::size_t>(i / 3)];
        const auto index = static_cast<std::size_t>(i);

        auto* option = place(new ChannelOptionButton(m_client), QString("Option1_%1").arg(i),
                             TwipsRect(kOptionLeft[column], top, 1815, 255));
        // `i` is captured by value, so each selector reports its own channel.
        connect(option, &QAbstractButton::clicked, this, [this, i] { Option1_Click(i); });
        m_option1[index] = option;

        auto* value = place(new ValueBox(m_client), QString("Text1_%1").arg(i),
                            TwipsRect(kValueLeft[column], top, 735, 285));
        SetPaletteColour(*value, QPalette::Base, kValueBox);
        m_text1[index] = value;

        auto* unit = place(new QLabel(m_client), QString("Label1_%1").arg(i),
                           TwipsRect(kUnitLeft[column], top, 495, 255));
        unit->setTextFormat(Qt::PlainText);
        m_label1[index] = unit;
    }
    // The arrow keys step through the selectors in channel order.
    for (std::size_t i = 0; i < m_option1.size(); ++i) {
        m_option1[i]->setNeighbours(i > 0 ? m_option1[i - 1] : nullptr,
                                    i + 1 < m_option1.size() ? m_option1[i + 1] : nullptr);
    }

    m_label3 = place(new QLabel(m_client), "Label3", TwipsRect(3360, 1560, 3135, 255));
    m_label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label4 = place(new QLabel(m_client), "Label4", TwipsRect(6720, 1560, 3615, 255));
    m_label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label4->setFont(ClassicFont(FontFace::Sans, kPixels8Point, true));
    for (QLabel* label : {m_label3, m_label4}) {
        label->setTextFormat(Qt::PlainText);
    }
}

void Form1::buildChart() {
    m_frame1 = place(new QGroupBox(m_client), "Frame1", TwipsRect(120, 1800, 10335, 4935));
    m_frame1->setFont(ClassicFont(FontFace::Sans, kPixels10Point, true));

    m_chart =
        place(new ChartWidget(m_regional, m_frame1), "MSChart1", TwipsRect(120, 240, 10095, 4575));
    m_chart->setFont(ClassicFont(FontFace::Sans, kPixels8Point));
    m_chart->setToolTip("graphical value");

    // "B" lies over the chart's lower right corner.
    m_check1 = place(new QCheckBox("B", m_frame1), "Check1", TwipsRect(9840, 4560, 375, 255));
    m_check1->setFont(ClassicFont(FontFace::Sans, kPixels8Point));
    // Fills its own background, so the chart does not show through around the box.
    m_check1->setAutoFillBackground(true);
    m_check1->setStyleSheet("QCheckBox { spacing: 2px; }");  // room for the "B" beside its box
    m_check1->setChecked(true);
    m_check1->setToolTip("Bars when ticked, a line when cleared");
    // Keeps the box above the chart in the stacking order.
    m_check1->raise();
    // Plots the selected channel again, as bars or as a line according to the box.
    connect(m_check1, &QAbstractButton::clicked, this,
            [this] { PlotChannel(m_state.SelectedChannel); });
}

void Form1::buildBottomRow() {
    m_command1 = place(new QPushButton("S", m_client), "Command1", TwipsRect(120, 6840, 495, 315));
    m_text4 = place(statusBox(m_client, kGreyText), "Text4", TwipsRect(720, 6840, 7335, 285));
    // The application palette's window-text colour for QMenu widgets.
    const QColor menuText = QApplication::palette("QMenu").color(QPalette::WindowText);
    m_text2 = place(statusBox(m_client, menuText), "Text2", TwipsRect(8040, 6840, 975, 285));
    m_text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_hscroll1 = place(new RecordScrollBar(m_client), "HScroll1", TwipsRect(9120, 6840, 1335, 375));
    // Runs on each change of position, writing the position text and showing that record.
    m_hscroll1->setChangeHandler([this] { HScroll1_Change(); });
}

void Form1::buildHiddenItems() {
    // Right of the client area's edge: never in view, never reached with the Tab key.
    m_text5 = place(new QPlainTextEdit(m_client), "Text5", TwipsRect(12120, 8040, 9975, 3015));
    m_text5->setFont(ClassicFont(FontFace::Monospace, kPixels8Point));
    m_text5->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text5->setFocusPolicy(Qt::NoFocus);
    // Keeps m_text5 in step with the frame log in the state. appendFrameLogLine and frameLogReset
    // notify it.
    m_frameLogView = std::make_unique<FrameLogView>(m_state.FrameLog, *m_text5);

    m_list3 = place(new FileListBox(m_client), "List3", TwipsRect(14640, 1560, 1575, 450));
    m_list3->setFocusPolicy(Qt::NoFocus);

    // The screenshot buffer; placePicture2 sizes it to cover the client area.
    m_picture2 = place(new PictureBox(m_client), "Picture2", TwipsRect(14640, 3120, 1095, 615));
    m_picture2->hide();
}

void Form1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setNativeMenuBar(false);  // the client area lies below the bar, in the window
    // Each "&" marks the letter that opens the menu with Alt, or runs the item in its menu; it is
    // not part of the caption shown.
    m_mnuFile = named(bar->addMenu("&File"), "MnuFile");
    m_mnuOpenKissFile = named(m_mnuFile->addAction("&Open KISS File"), "MnuOpenKISSFile");
    // Ctrl+O opens frame files; Ctrl+Shift+O opens the server log; Ctrl+H opens the history;
    // Ctrl+Q exits.
    m_mnuOpenKissFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_mnuOpenServerLog = named(m_mnuFile->addAction("Open &SatNOGS CSV"), "MnuOpenServerLog");
    m_mnuOpenServerLog->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    m_mnuHistory = named(m_mnuFile->addAction("&History..."), "MnuHistory");
    m_mnuHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_mnuFileSettings = named(m_mnuFile->addAction("S&ettings..."), "MnuFileSettings");
    m_menuFileExit = named(m_mnuFile->addAction("E&xit"), "MenuFileExit");
    m_menuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_mnuSettings = named(bar->addMenu("&TLM File"), "MnuSettings");
    m_writeCsvFile = named(m_mnuSettings->addAction("Write &CSV File"), "WriteCSVFile");
    m_writeTlmFile = named(m_mnuSettings->addAction("Write &TLM File"), "WriteTLMFile");
    // Info is an action directly on the bar, with no menu of its own.
    m_mnuInfo = named(bar->addAction("&Info"), "MnuInfo");

    // Quits the application without going through closeEvent.
    connect(m_menuFileExit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    connect(m_mnuInfo, &QAction::triggered, this, &Form1::openInfo);
    connect(m_mnuHistory, &QAction::triggered, this, &Form1::openHistory);
    connect(m_mnuFileSettings, &QAction::triggered, this, &Form1::openSettings);
}

// ---- Start-up ----

void Form1::Form_Load() {
    // Uses the program files found from the application's folder.
    Form_Load(LocateProgramFiles(QCoreApplication::applicationDirPath()));
}

void Form1::Form_Load(const QString& programFolder) {
    // A given folder is treated as a portable installation.
    Form_Load(PortablePaths(programFolder.toStdString()));
}

// Channel captions are set first, before anything can select a channel. The text returned by
// WriteExampleConfIni starts the status line.
void Form1::Form_Load(const ProgramPaths& paths) {
    InitChannelLabels();
    m_paths = paths;

    const std::string firstStart = WriteExampleConfIni(paths);
    m_startup = LoadStartupSettings(paths);
    m_folders = ResolveStartupFolders(paths, m_startup);
    // Left empty when no screenshot folder was resolved.
    m_state.ImagePath = m_folders.imagePath.value_or(std::string());
    if (paths.mode == RunMode::Installed && !paths.defaultImagePath.empty() &&
        m_state.ImagePath == paths.defaultImagePath) {
        // The installed program's screenshot folder is made at the first screenshot.
        m_state.CreatableImageFolder = paths.defaultImagePath;
    }
    if (!m_startup.serverTextHistory.empty()) {
        m_label2->setText(ToQString(m_startup.serverText));
    }
    // Without a folder for screenshots there is no screenshot button.
    m_command1->setVisible(m_startup.screenshotButton && m_folders.imagePath.has_value());

    // The screenshot buffer: hidden, keeping its own image, measured in pixels.
    m_picture2->hide();
    m_picture2->setPersistentImage(true);

    // Must follow the loading of the settings and folders: the station uses their log folder,
    // link, forwarding and newest-frame choice.
    const std::string forwardingNote = startStation();

    // What start-up did and the first setting that does nothing in the status line; every
    // such setting in its tip.
    std::string status = firstStart;
    if (!forwardingNote.empty()) {
        status += status.empty() ? "" : "; ";
        status += forwardingNote;
    }
    std::vector<std::string> problems = m_startup.problems;
    problems.insert(problems.end(), m_folders.problems.begin(), m_folders.problems.end());
    showStatusWithProblems(std::move(status), problems, m_startup.unnamedProblems);
}

// Example: status "A", problems {p1, p2} and 1 unnamed give "A; p1; " followed by
// MoreProblemsText(2) and " (see the tip)". With an empty status and no problems, nothing changes
// and the earlier text stays.
void Form1::showStatusWithProblems(std::string status, const std::vector<std::string>& problems,
                                   std::size_t unnamed) {
    if (!problems.empty()) {
        status += status.empty() ? "" : "; ";
        status += problems.front();
        if (const std::size_t more = problems.size() - 1 + unnamed; more > 0) {
            status += "; " + MoreProblemsText(more) + " (see the tip)";
        }
    }
    if (status.empty()) {
        return;
    }
    // setStatusText clears the tip, so the tip must be set after it.
    setStatusText(status);
    std::string tip;
    for (const std::string& line : ProblemLines(problems, unnamed)) {
        tip += tip.empty() ? "" : "\n";
        tip += line;
    }
    // As plain text kept to its lines, even where a value looks like markup.
    m_text4->setToolTip(tip.empty() ? QString()
                                    : Qt::convertFromPlainText(ToQString(tip), Qt::WhiteSpacePre));
}

void Form1::centreOnScreen() {
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // Activates the layout so the fixed size is in force before the frame is measured. The frame
    // size includes the title bar and borders.
    layout()->activate();
    const QRect available = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

// ---- Channel panel ----

QString Form1::optionCaption(int channel) const {
    // Empty for an index that is not a channel.
    return IsChannel(channel) ? Option1(channel)->text() : QString();
}

void Form1::InitChannelLabels() {
    for (int i = 0; i < kChannelCount; ++i) {
        // ChannelTable must have an entry for every channel index.
        const ChannelInfo& channel = ChannelTable[static_cast<std::size_t>(i)];
        Option1(i)->setText(ToQString(channel.caption));
        // Channels without a unit keep their label as it is.
        if (!channel.unit.empty()) {
            Label1(i)->setText(ToQString(channel.unit));
        }
    }
}

void Form1::Option1_Click(int Index) {
    // Set first: the bar/line box and the plotting read the selected channel from the state.
    m_state.SelectedChannel = Index;

    if (IsChannel(Index)) {
        const QString caption = Option1(Index)->text();
        const QString unit = Label1(Index)->text();
        m_frame1->setTitle(unit.isEmpty() ? caption : caption + " (" + unit + ")");
    }

    // Highlight the selected channel's box; clear the other selectors, not this one.
    for (int i = 0; i < kChannelCount; ++i) {
        if (i != Index) {
            SetPaletteColour(*Text1(i), QPalette::Base, kValueBox);
            Option1(i)->setChecked(false);
        } else {
            SetPaletteColour(*Text1(i), QPalette::Base, kSelectedValueBox);
        }
    }

    // The position box is written once, by the change routine.
    m_hscroll1->setRecordMaximum(m_state.RecordCount);
    HScroll1_Change();

    if (!pairGesture()) {
        PlotChannel(Index);
        return;
    }
    // Every pair containing the channel is plotted in turn, so the last such pair stays on the
    // chart. If no pair contains the channel, nothing is plotted.
    for (const ChannelPair& pair : kChannelPairs) {
        if (Index == pair.first || Index == pair.second) {
            PlotChannelPair(pair.first, pair.second);
        }
    }
}

bool Form1::pairGesture() {
    // Both keys are asked every time, Shift first: asking clears the "pressed since" bit.
    constexpr std::uint16_t kDownAndNewlyPressed = kKeyDownNow | kKeyPressedSinceQuery;
    const std::uint16_t shift = m_keySource->GetAsyncKeyState(kVirtualKeyShift);
    const std::uint16_t rightButton = m_keySource->GetAsyncKeyState(kVirtualKeyRightButton);
    // An exact match, not a mask test: the value must hold both bits and nothing else.
    return shift == kDownAndNewlyPressed || rightButton == kDownAndNewlyPressed;
}

void Form1::HScroll1_Change() {
    const int position = m_hscroll1->recordPosition();
    const int maximum = m_hscroll1->recordMaximum();
    setPositionText(PositionText(position, maximum));
    // With no records, only the position text is written.
    if (maximum > 0) {
        ShowRecord(position);
    }
}

void Form1::ShowRecord(int RecordNumber) {
    // Position 0 and any number that is not a store slot show nothing and leave the boxes as they
    // are.
    if (RecordNumber == 0 || !RecordStoreSlots::isSlot(RecordNumber)) {
        return;
    }
    const TelemetryRecord& record = m_state.RecordStore[RecordNumber];
    for (int i = 0; i < kChannelCount; ++i) {
        QLineEdit* box = Text1(i);
        box->setText(ToQString(record.Values[static_cast<std::size_t>(i)]));
        box->setCursorPosition(0);  // show a long value from its start
    }
    m_label3->setText("OBC Time: " + ToQString(record.ObcTime));
    m_label4->setText("RX Time: " + ToQString(record.RxTime));
}

void Form1::PlotChannel(int Channel) {
    // On success the boxes show record 1.
    if (ChartChannel(*m_chart, m_state, Channel, optionCaption(Channel), m_check1->isChecked())) {
        ShowRecord(1);
    }
}

void Form1::PlotChannelPair(int First, int Second) {
    if (ChartChannelPair(*m_chart, m_state, First, Second, optionCaption(First),
                         optionCaption(Second))) {
        ShowRecord(1);
    }
}

// ---- The door for core and sources ----

void Form1::setNameLabel(std::string_view name) {
    m_label5->setText(ToQString(name));
}

void Form1::setScrollMaximum(int maximum) {
    m_hscroll1->setRecordMaximum(maximum);
}

void Form1::appendFrameLogLine(std::string_view line) {
    // The state's log is appended first, because the view reads its new lines from that log.
    m_state.FrameLog.append(line);
    m_frameLogView->logAppended();
}

void Form1::frameLogReset() {
    m_frameLogView->logReset();
}

void Form1::showOpenedFiles(const std::vector<std::string>& paths) {
    m_list3->setEntries(paths);
}

void Form1::showMessage(std::string_view text) {
    showMessage(kProgramTitle, text);
}

void Form1::showMessage(std::string_view title, std::string_view text) {
    // A message port, when given, takes every message. Otherwise a modal box blocks until it is
    // dismissed.
    if (m_messages != nullptr) {
        m_messages->showMessage(title, text);
        return;
    }
    QMessageBox::information(this, ToQString(title), ToQString(text));
}

void Form1::setPointerBusy(bool busy) {
    // Each set is matched by exactly one restore; the destructor restores one still in force.
    if (busy == m_pointerBusy) {
        return;
    }
    m_pointerBusy = busy;
    if (busy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void Form1::yieldToEventLoop() {
    // Lets paints and clicks run during long work. closeEvent can run inside this call and set
    // m_closing.
    QCoreApplication::processEvents();
}

void Form1::setPositionText(std::string_view text) {
    m_text2->setText(ToQString(text));
}

void Form1::setStatusText(std::string_view text) {
    m_text4->setText(ToQString(text));
    m_text4->setCursorPosition(0);  // a long message reads from its start
    // Clears any tip from an earlier message. showStatusWithProblems sets a new tip after this
    // call.
    m_text4->setToolTip(QString());
}

void Form1::clearValueBoxes() {
    for (QLineEdit* box : m_text1) {
        box->clear();
    }
}

// Only ticks the boxes. setChecked does not emit `clicked`, so Option1_Click does not run and
// nothing is plotted.
void Form1::markChannelSelected(int channel) {
    if (!IsChannel(channel)) {
        return;
    }
    for (int i = 0; i < kChannelCount; ++i) {
        Option1(i)->setChecked(i == channel);
    }
}

int Form1::recordPosition() const {
    return m_hscroll1->recordPosition();
}

void Form1::setRecordPosition(int position) {
    m_hscroll1->setRecordPosition(position);
}

void Form1::setLampColour(const QColor& colour) {
    m_shape10->setFillColour(colour);
}

void Form1::setKeyStateSource(KeyStateSource* source) {
    // A null source restores the key filter installed on the application.
    m_keySource = source != nullptr ? source : m_keyFilter;
}

// ---- Windows ----

void Form1::openInfo() {
    // Made once, as a child of this window. Its texts are reloaded and it is centred again only
    // when it is hidden, so an open box keeps its place.
    if (!m_info) {
        m_info = new Info(this);
    }
    if (!m_info->isVisible()) {
        m_info->Form_Load();
        m_info->setFileLocations(FileLocationsText(m_paths, m_folders) + LiveLinkText(m_startup) +
                                 ForwardingSettingsText(m_startup.forwarding));
        if (const QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            m_info->move(available.center() - m_info->rect().center());
        }
    }
    m_info->show();
    m_info->raise();
    m_info->activateWindow();
}

void Form1::openHistory() {
    if (!m_history) {
        // Gathered only when the window is made: the log folder first, if it is a folder, then
        // each opened file once.
        std::vector<std::string> sources;
        const std::string& logFolder = m_folders.logFolder;
        if (!logFolder.empty() && QFileInfo(ToQString(logFolder)).isDir()) {
            sources.push_back(logFolder);
        }
        for (const std::string& path : m_state.OpenedFiles) {
            if (std::find(sources.begin(), sources.end(), path) == sources.end()) {
                sources.push_back(path);
            }
        }
        // A save in the history never replaces the files this window read or the daily log.
        const auto isProtectedOutput = [&state = m_state](const std::string& path) {
            return state.namesInputFile(path);
        };
        m_history =
            new HistoryWindow(isProtectedOutput, m_regional, m_clock, std::move(sources), this);
        m_history->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void Form1::openSettings() {
    // Modal, and deleted on close. A save calls applySavedSettings with the saved file contents.
    if (!m_settingsDialog) {
        m_settingsDialog = new SettingsDialog(m_paths.confIniPath, m_paths.noConfigFolder, this);
        m_settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
        m_settingsDialog->setModal(true);
        m_settingsDialog->setSavedHandler(
            [this](const std::string& bytes) { applySavedSettings(bytes); });
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void Form1::applySavedSettings(const std::string& bytes) {
    const StartupSettings saved = ParseStartupSettings(m_paths, bytes);
    // The folders and the screenshot button stay as the start-up made them.
    m_startup.link = saved.link;
    m_startup.forwarding = saved.forwarding;
    // Needs the station made by startStation in Form_Load.
    m_station->changeLink(m_startup.link);
    const std::string forwardingNote = m_station->applyForwarding(m_startup.forwarding);
    // A hidden info box gets fresh texts from openInfo when it is next shown.
    if (m_info && m_info->isVisible()) {
        m_info->setFileLocations(FileLocationsText(m_paths, m_folders) + LiveLinkText(m_startup) +
                                 ForwardingSettingsText(m_startup.forwarding));
    }
    std::string status = "Settings saved to " + m_paths.confIniPath;
    if (!forwardingNote.empty()) {
        status += "; " + forwardingNote;
    }
    showStatusWithProblems(std::move(status), saved.problems, saved.unnamedProblems);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program at once, about box, history and connection with
    // it; a running open command ends at its next yield.
    m_closing = true;
    if (m_history) {
        m_history->close();
    }
    event->accept();
    QCoreApplication::quit();
}

void Form1::placePicture2() {
    // Keeps the screenshot buffer covering the whole client area after each show and resize.
    m_picture2->setGeometry(m_client->rect());
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    placePicture2();
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placePicture2();
}

// ---- The station and the commands ----

std::string Form1::startStation() {
    // The live client's state timer runs from here on; its daily logs go to LOG_PATH, else
    // beside the program (portable) or to the user's data folder (installed).
    m_station =
        std::make_unique<Station>(m_clock, static_cast<StationView&>(*this), m_folders.logFolder);
    // Reads the station's daily log. The destructor removes this sink and deletes it before the
    // station.
    m_liveShown = std::make_unique<LiveWindowSink>(sourceContext(), m_station->dailyLog());
    m_liveShown->setFollowNewest(m_startup.followNewest);
    m_station->addFrameSink(*m_liveShown);
    m_station->addBeaconSink(*this);
    m_station->setLink(m_startup.link);
    // Live beacons go to the outbox beside the daily logs when forwarding is set up.
    return m_station->applyForwarding(m_startup.forwarding);
}

void Form1::connectCommands() {
    // While an open command runs (it yields to the event loop), neither can start again. When
    // it ends, List3 shows the files it read.
    m_open.setBusyHandler([this](bool busy) {
        m_mnuOpenKissFile->setEnabled(!busy);
        m_mnuOpenServerLog->setEnabled(!busy);
        if (!busy) {
            // When the command ends, List3 shows its files.
            showOpenedFiles(m_open.List3());
        }
    });
    connect(m_mnuOpenKissFile, &QAction::triggered, this, [this] { m_open.openKissFiles(); });
    connect(m_mnuOpenServerLog, &QAction::triggered, this, [this] { m_open.openSatnogsCsv(); });
    connect(m_writeCsvFile, &QAction::triggered, this, [this] { m_reports.WriteCSVFile_Click(); });
    connect(m_writeTlmFile, &QAction::triggered, this, [this] { m_reports.WriteTLMFile_Click(); });
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // `clicked`, not `toggled`: ticking the box from code must not switch the client.
    connect(m_check5, &QCheckBox::clicked, this, [this] {
        if (m_station) {
            m_station->liveClient().Check5_Click();
        } else {
            // Without a station there is no client to switch, so the box is unticked again.
            m_check5->setChecked(false);
        }
    });
}

void Form1::setFileDialog(FileDialog* dialog) {
    // A null dialog returns to the Qt file dialog.
    m_dialog.current = dialog != nullptr ? dialog : &m_qtDialog;
}

void Form1::Command1_Click() {
    CaptureScreenshot(m_state, m_screenshotView);
}

void Form1::takeLiveBeacon(const ReceivedBeacon& beacon) {
    if (m_history) {
        m_history->addLiveBeacon(beacon.beacon, beacon.time, beacon.logPath);
    }
}

std::string Form1::channelCaption(int channel) const {
    return Option1(channel)->text().toStdString();
}

std::string Form1::unitCaption(int channel) const {
    return Label1(channel)->text().toStdString();
}

std::string Form1::valueText(int channel) const {
    return Text1(channel)->text().toStdString();
}

std::string Form1::obcTimeCaption() const {
    return m_label3->text().toStdString();
}

std::string Form1::rxTimeCaption() const {
    return m_label4->text().toStdString();
}

int Form1::scrollMaximum() const {
    // Before any beacon or channel selection the bar's start maximum stands for no records.
    const ScrollModel& bar = m_hscroll1->model();
    return bar.hasStartMaximum() ? 0 : bar.maximum();
}

void Form1::ScreenshotView::setCaptureButtonsVisible(bool visible) {
    // The B box and the S button are hidden and shown together.
    m_window.m_check1->setVisible(visible);
    m_window.m_command1->setVisible(visible);
}

void Form1::setConnectionCaption(std::string_view text) {
    m_label2->setText(ToQString(text));
}

bool Form1::isClientTicked() const {
    return m_check5->isChecked();
}

void Form1::setClientTicked(bool ticked) {
    m_check5->setChecked(ticked);
}

void Form1::setLinkToolTip(std::string_view text) {
    // The lamp and the connection caption share the same tip.
    const QString tip = ToQString(text);
    m_shape10->setToolTip(tip);
    m_label2->setToolTip(tip);
}

}  // namespace zephyra
