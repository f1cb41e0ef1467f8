// The live client on the user-interface thread: QTcpSocket arrivals go to the receive path,
// the timer shows the connection state.
#include "sources/qt/live_client.h"

#include <new>

#include <charconv>

namespace zephyra {

int SocketStateCode(QAbstractSocket::SocketState state, bool peerClosed, bool failed) {
    switch (state) {
        case QAbstractSocket::UnconnectedState:
            if (failed) {
                return kStateError;
            }
            return peerClosed ? kStatePeerClosing : kStateClosed;
        case QAbstractSocket::HostLookupState:
            return kStateResolving;
        case QAbstractSocket::ConnectingState:
            return kStateConnecting;
        case QAbstractSocket::ConnectedState:
            return kStateConnected;
        case QAbstractSocket::BoundState:
            return kStateOpen;
        case QAbstractSocket::ListeningState:
            return kStateListening;
        case QAbstractSocket::ClosingState:
            return kStatePeerClosing;
    }
    return kStateError;
}

LinkFailure LinkFailureOf(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return LinkFailure::Refused;
        case QAbstractSocket::HostNotFoundError:
            return LinkFailure::HostNotFound;
        case QAbstractSocket::SocketTimeoutError:
            return LinkFailure::TimedOut;
        default:
            return LinkFailure::Other;
    }
}

LiveClient::LiveClient(const SourceContext& sources, LiveView& view, std::string logFolder,
                       QObject* parent)
    : QObject(parent),
      m_state(sources.state),
      m_clock(sources.clock),
      m_window(sources.window),
      m_view(view),
      m_receiver(sources, std::move(logFolder)),
      m_socket(this),
      m_timer(this),
      m_retryTimer(this) {
    connect(&m_socket, &QTcpSocket::readyRead, this, &LiveClient::onReadyRead);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &LiveClient::onErrorOccurred);
    connect(&m_socket, &QAbstractSocket::connected, this, &LiveClient::onConnected);
    // Qt reports the end of a connection and its error in either order: both look for a retry.
    connect(&m_socket, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState) { planRetry(); });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &LiveClient::reconnect);
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveClient::Timer1_Timer);
    m_timer.start();
}

LiveClient::~LiveClient() {
    // The socket's last state change, while it is torn down, must not reach the half-gone client.
    disconnect(&m_socket, nullptr, this, nullptr);
}

void LiveClient::setServer(std::string host, std::optional<std::int64_t> port) {
    m_host = std::move(host);
    if (port && *port >= 1 && *port <= 65535) {
        m_port = static_cast<std::uint16_t>(*port);
    } else {
        m_port.reset();
    }
}

void LiveClient::changeServer(std::string host, std::optional<std::int64_t> port) {
    const std::string oldHost = m_host;
    const std::optional<std::uint16_t> oldPort = m_port;
    setServer(std::move(host), port);
    if (m_host == oldHost && m_port == oldPort) {
        return;
    }
    m_link.peerChanged(peerText());
    if (!m_view.isClientTicked()) {
        return;
    }
    if (m_host.empty() || !m_port) {
        m_view.setClientTicked(false);
        switchOff();
        m_window.setStatusText(m_host.empty()
                                   ? "TCP client stopped: no TCP_SERVER in conf.ini"
                                   : "TCP client stopped: no valid TCP_PORT in conf.ini");
        return;
    }
    // The old connection ends by our hand: no automatic attempt follows from it.
    m_peerClosed = false;
    m_failed = false;
    m_retryTimer.stop();
    reconnect();
}

void LiveClient::Check5_Click() {
    if (m_view.isClientTicked()) {
        switchOn();
    } else {
        switchOff();
    }
}

void LiveClient::switchOn() {
    if (m_host.empty() || !m_port) {
        m_window.setStatusText(m_host.empty()
                                   ? "TCP client not started: no TCP_SERVER in conf.ini"
                                   : "TCP client not started: no valid TCP_PORT in conf.ini");
        m_view.setClientTicked(false);
        return;
    }
    forgetConnection();
    m_socket.connectToHost(QString::fromStdString(m_host), *m_port);
    if (!m_timer.isActive()) {
        m_timer.start();
    }
    m_state.resetStore();
    m_state.FrameLog.clear();
    m_window.frameLogReset();
    m_link.switchedOn(peerText(), UtcMilliseconds(m_clock), m_receiver.counts());
    updateLink(true);
}

void LiveClient::switchOff() {
    forgetConnection();
    m_view.setConnectionCaption(Winsock_State());
    m_timer.stop();
    m_link.switchedOff();
    updateLink(true);
}

void LiveClient::forgetConnection() {
    m_socket.abort();
    m_retryTimer.stop();
    m_link.retryDone();
    m_link.disconnected();
    m_peerClosed = false;
    m_failed = false;
    m_receiver.reset();
}

void LiveClient::onConnected() {
    m_link.connected(UtcMilliseconds(m_clock), m_receiver.counts());
}

void LiveClient::planRetry() {
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    m_link.disconnected();
    if (m_retryTimer.isActive()) {
        return;
    }
    const std::optional<std::int64_t> delay =
        ReconnectDelayMs(m_link.options(), m_peerClosed || m_failed, m_view.isClientTicked());
    if (!delay) {
        return;
    }
    // Whatever the old connection left unread still belongs to it.
    if (m_socket.bytesAvailable() > 0) {
        onReadyRead();
    }
    m_link.retryPlanned(UtcMilliseconds(m_clock) + *delay);
    m_retryTimer.start(static_cast<int>(*delay));
}

void LiveClient::reconnect() {
    m_link.retryDone();
    if (!m_view.isClientTicked() || m_host.empty() || !m_port) {
        return;
    }
    // The unfinished frame of the old connection is never glued to the new one's bytes; the
    // records, RecordCount, the frame log and the daily log carry on.
    m_socket.abort();
    m_peerClosed = false;
    m_failed = false;
    m_receiver.reset();
    m_socket.connectToHost(QString::fromStdString(m_host), *m_port);
}

void LiveClient::Timer1_Timer() {
    m_view.setConnectionCaption(Winsock_State());
    updateLink(true);
}

void LiveClient::updateLink(bool withToolTip) {
    const std::int64_t now = UtcMilliseconds(m_clock);
    const std::string notice = m_link.observe(now, m_receiver.counts());
    if (!notice.empty()) {
        m_window.setStatusText(notice);
    }
    if (withToolTip) {
        m_view.setLinkToolTip(m_link.toolTip(now, m_receiver.counts()));
    }
}

std::string LiveClient::peerText() const {
    std::string text = m_host + ":";
    if (m_port) {
        char digits[8];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, *m_port).ptr);
    }
    return text;
}

int LiveClient::stateCode() const {
    return SocketStateCode(m_socket.state(), m_peerClosed, m_failed);
}

std::string_view LiveClient::Winsock_State() {
    const SocketStateRow* row = FindSocketState(stateCode());
    if (row == nullptr) {
        return {};
    }
    m_view.setLampColour(row->lamp.toQColor());
    return row->text;
}

void LiveClient::onReadyRead() {
    try {
        const QByteArray data = m_socket.readAll();
        m_receiver.receive(
            std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    } catch (const std::bad_alloc&) {
        // The arrival is lost; the link and the program go on.
        m_window.setStatusText("memory ran out while receiving from " + m_host +
                               "; the frames of that arrival are lost");
    }
    updateLink(false);
}

void LiveClient::onErrorOccurred(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) {
        m_peerClosed = true;
    } else {
        m_failed = true;
        // The lamp says "Error"; the status line and the tooltip say why.
        try {
            std::string reason = LinkFailureText(LinkFailureOf(error), m_host, m_port.value_or(0),
                                                 m_socket.errorString().toStdString());
            m_window.setStatusText(reason);
            m_link.failed(std::move(reason));
        } catch (const std::bad_alloc&) {
            // The state display still shows the error.
        }
    }
    planRetry();
}

}  // namespace zephyra
