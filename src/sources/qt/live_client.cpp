// The live client on the user-interface thread: QTcpSocket arrivals go to the receive path,
// the timer shows the connection state.
#include "sources/qt/live_client.h"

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

LiveClient::LiveClient(const SourceContext& sources, LiveView& view, std::string logFolder,
                       QObject* parent)
    : QObject(parent),
      m_state(sources.state),
      m_window(sources.window),
      m_view(view),
      m_receiver(sources, std::move(logFolder)),
      m_socket(this),
      m_timer(this) {
    connect(&m_socket, &QTcpSocket::readyRead, this, &LiveClient::onReadyRead);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &LiveClient::onErrorOccurred);
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveClient::Timer1_Timer);
    m_timer.start();
}

void LiveClient::setServer(std::string host, std::optional<std::int64_t> port) {
    m_host = std::move(host);
    if (port && *port >= 1 && *port <= 65535) {
        m_port = static_cast<std::uint16_t>(*port);
    } else {
        m_port.reset();
    }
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
}

void LiveClient::switchOff() {
    forgetConnection();
    m_view.setConnectionCaption(Winsock_State());
    m_timer.stop();
}

void LiveClient::forgetConnection() {
    m_socket.abort();
    m_peerClosed = false;
    m_failed = false;
    m_receiver.reset();
}

void LiveClient::Timer1_Timer() {
    m_view.setConnectionCaption(Winsock_State());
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
    const QByteArray data = m_socket.readAll();
    m_receiver.receive(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

void LiveClient::onErrorOccurred(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) {
        m_peerClosed = true;
    } else {
        m_failed = true;
    }
}

}  // namespace zephyra
