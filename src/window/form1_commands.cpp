// Wiring of Form1's menus and buttons to the commands.
#include "window/form1_commands.h"

#include <QCoreApplication>

#include "window/form1.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

/// The serial port of `link` for the live client; none when the link is the TCP server.
std::optional<SerialLinkSettings> serialLinkOf(const LiveLinkSettings& link) {
    // A link without a serial port gives the live client no serial settings; it then uses the TCP
    // host and port passed to it separately.
    if (!link.usesSerial()) {
        return std::nullopt;
    }
    return SerialLinkSettings{*link.kissSerial, link.kissBaud, link.kissInit, link.kissInitDelayMs,
                              link.kissExit};
}

}  // namespace

// Members are built in declaration order: m_dialog points at m_qtDialog, and m_open takes
// m_dialog, so tests can swap the dialog later. m_forwarding comes last, after m_linkToolTip, so
// its change callback can run showLinkToolTip safely. The window is the QObject parent, so Qt
// deletes these commands with it.
Form1Commands::Form1Commands(Form1& window)
    : QObject(&window),
      m_window(window),
      m_qtDialog(&window),
      m_dialog(&m_qtDialog),
      m_open(window.sourceContext(), m_dialog),
      m_reports(window.state(), static_cast<ReportView&>(*this)),
      m_forwarding(
          window.sourceContext().clock,
          [this](std::string_view text) { m_window.setStatusText(text); },
          [this] { showLinkToolTip(); }) {
    // While an open command runs (it yields to the event loop), neither can start again. When
    // it ends, List3 shows the files it read.
    m_open.setBusyHandler([this](bool busy) {
        // Both open menus go off together so that neither open command can start again while one
        // yields to the event loop.
        m_window.MnuOpenKISSFile()->setEnabled(!busy);
        m_window.MnuOpenServerLog()->setEnabled(!busy);
        if (!busy) {
            m_window.showOpenedFiles(m_open.List3());
        }
    });
    connect(window.MnuOpenKISSFile(), &QAction::triggered, this,
            [this] { m_open.openKissFiles(); });
    connect(window.MnuOpenServerLog(), &QAction::triggered, this,
            [this] { m_open.openSatnogsCsv(); });
    connect(window.WriteCSVFile(), &QAction::triggered, this,
            [this] { m_reports.WriteCSVFile_Click(); });
    connect(window.WriteTLMFile(), &QAction::triggered, this,
            [this] { m_reports.WriteTLMFile_Click(); });
    connect(window.Command1(), &QPushButton::clicked, this, [this] { Command1_Click(); });
    // `clicked`, not `toggled`: ticking the box from code must not switch the client.
    connect(window.Check5(), &QCheckBox::clicked, this, [this] {
        // Before startLiveClient there is no client to switch, so the user's tick is undone at
        // once.
        if (m_live) {
            m_live->Check5_Click();
        } else {
            m_window.Check5()->setChecked(false);
        }
    });
}

// Members are destroyed in reverse declaration order: m_forwarding and its callbacks into m_window
// go first, then the live client, then the open commands before the dialog switch they hold.
Form1Commands::~Form1Commands() = default;

// Each call makes a new LiveClient, replacing any earlier one, with this object as its LiveView.
// Server, serial port, link options and newest-file following are set before the beacon observer.
void Form1Commands::startLiveClient(const StartupSettings& settings, const std::string& logFolder) {
    LiveView& view = *this;
    m_live = std::make_unique<LiveClient>(m_window.sourceContext(), view, logFolder);
    // Copies the port into the std::int64_t optional that setServer takes; a missing port stays
    // empty.
    std::optional<std::int64_t> port;
    if (settings.link.tcpPort) {
        port = *settings.link.tcpPort;
    }
    // A missing host is passed as the empty string.
    m_live->setServer(settings.link.tcpHost.value_or(""), port);
    m_live->setSerial(serialLinkOf(settings.link));
    m_live->setLinkOptions({settings.link.tcpReconnectSeconds, settings.link.tcpQuietSeconds});
    m_live->setFollowNewest(settings.followNewest);
    // The history window is optional: history() may be null, and then the beacon only goes to
    // forwarding.
    m_live->setBeaconObserver([this](const Beacon& beacon, const ReceptionTime& time,
                                     std::string_view frame, const std::string& logPath) {
        if (HistoryWindow* history = m_window.history()) {
            history->addLiveBeacon(beacon, time, logPath);
        }
        // Only live beacons come here: files opened from disk are never forwarded.
        if (time.instant) {
            m_forwarding.forward(frame, *time.instant);
        }
    });
}

std::string Form1Commands::applyForwardingSettings(const ForwardingSettings& settings,
                                                   const std::string& logFolder) {
    return m_forwarding.apply(settings, logFolder);
}

void Form1Commands::applyLinkSettings(const StartupSettings& settings) {
    // Does nothing until startLiveClient has made the client.
    if (!m_live) {
        return;
    }
    m_live->setLinkOptions({settings.link.tcpReconnectSeconds, settings.link.tcpQuietSeconds});
    std::optional<std::int64_t> port;
    if (settings.link.tcpPort) {
        port = *settings.link.tcpPort;
    }
    m_live->changeLink(settings.link.tcpHost.value_or(""), port, serialLinkOf(settings.link));
}

void Form1Commands::setFileDialog(FileDialog* dialog) {
    // DialogSwitch passes each showOpen to `current`, so the reference m_open holds stays valid
    // when the dialog changes.
    m_dialog.current = dialog != nullptr ? dialog : &m_qtDialog;
}

void Form1Commands::Command1_Click() {
    // Passes this object as the ScreenshotHost, so the capture can hide Check1 and Command1, read
    // the client area and show messages.
    CaptureScreenshot(m_window.state(), *this);
}

// The ReportView getters read the window's widget texts for the channel index given.
std::string Form1Commands::channelCaption(int channel) const {
    return m_window.Option1(channel)->text().toStdString();
}

std::string Form1Commands::unitCaption(int channel) const {
    return m_window.Label1(channel)->text().toStdString();
}

std::string Form1Commands::valueText(int channel) const {
    return m_window.Text1(channel)->text().toStdString();
}

std::string Form1Commands::obcTimeCaption() const {
    return m_window.Label3()->text().toStdString();
}

std::string Form1Commands::rxTimeCaption() const {
    return m_window.Label4()->text().toStdString();
}

int Form1Commands::scrollMaximum() const {
    // Before any beacon or channel selection the bar's start maximum stands for no records.
    const ScrollModel& bar = m_window.HScroll1()->model();
    return bar.hasStartMaximum() ? 0 : bar.maximum();
}

void Form1Commands::setStatusText(std::string_view text) {
    m_window.setStatusText(text);
}

void Form1Commands::setCaptureButtonsVisible(bool visible) {
    m_window.Check1()->setVisible(visible);
    m_window.Command1()->setVisible(visible);
}

QWidget& Form1Commands::clientArea() {
    return *m_window.clientArea();
}

void Form1Commands::showMessage(std::string_view text) {
    m_window.showMessage(text);
}

void Form1Commands::showMessage(std::string_view title, std::string_view text) {
    m_window.showMessage(title, text);
}

void Form1Commands::setConnectionCaption(std::string_view text) {
    m_window.Label2()->setText(ToQString(text));
}

void Form1Commands::setLampColour(const QColor& colour) {
    m_window.setLampColour(colour);
}

bool Form1Commands::isClientTicked() const {
    return m_window.Check5()->isChecked();
}

// setChecked emits toggled, not clicked, so ticking from here never feeds back into Check5_Click.
void Form1Commands::setClientTicked(bool ticked) {
    m_window.Check5()->setChecked(ticked);
}

void Form1Commands::setLinkToolTip(std::string_view text) {
    // Stored so that it can be joined again with the forwarder's lines whenever those change.
    m_linkToolTip = text;
    showLinkToolTip();
}

void Form1Commands::showLinkToolTip() {
    // With a client text "A" and forwarder lines "B", the tip is "A\nB". With an empty client text
    // it is just "B", with no leading newline.
    std::string text = m_linkToolTip;
    const std::string forwarding = m_forwarding.toolTipText();
    if (!forwarding.empty()) {
        text += text.empty() ? "" : "\n";
        text += forwarding;
    }
    const QString tip = ToQString(text);
    // The lamp shape and the connection caption share one tooltip.
    m_window.Shape10()->setToolTip(tip);
    m_window.Label2()->setToolTip(tip);
}

}  // namespace zephyra
