// The TCP link: socket signals become the listener's calls, socket states the state codes.
#include "sources/qt/tcp_link.h"

#include <new>

namespace zephyra {

// Unconnected is the only state that reads the flags, and a failure outranks a peer close: failed
// true with peerClosed true gives kStateError, peerClosed alone gives kStatePeerClosing, neither
// gives kStateClosed.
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
    // A state outside the listed enumerators counts as an error.
    return kStateError;
}

// Only refused, host-not-found and timeout get their own kind; every other error becomes Other.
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

// The socket holds at most kLinkReadBufferBytes unread, and Qt stops reading from the network
// until readAll drains it. Each handler uses the socket as its context, so it stops firing once
// the socket is gone.
TcpLink::TcpLink(ByteLinkListener& listener) : ByteLink(listener) {
    m_socket.setReadBufferSize(kLinkReadBufferBytes);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                     [this] { m_listener.linkBytesArrived(*this); });
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket,
                     [this](QAbstractSocket::SocketError error) { onErrorOccurred(error); });
    QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket,
                     [this] { m_listener.linkOpened(*this); });
    // Qt reports the end of a connection and its error in either order: both are passed on.
    QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &m_socket,
                     [this](QAbstractSocket::SocketState) {
                         // State changes that close() itself causes are swallowed, so a deliberate
                         // close never leads the listener to plan a retry.
                         if (!m_closing) {
                             m_listener.linkStateChanged(*this);
                         }
                     });
}

TcpLink::~TcpLink() {
    // The socket's last state change, while it is torn down, must not reach the listener.
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
}

void TcpLink::setServer(std::string host, std::optional<std::uint16_t> port) {
    m_host = std::move(host);
    m_port = port;
}

void TcpLink::open() {
    // Without a server nothing is tried and no signal follows: the link stays down.
    if (m_host.empty() || !m_port) {
        return;
    }
    // Cleared for the new attempt, so its state code does not show how the previous connection
    // ended.
    m_peerClosed = false;
    m_failed = false;
    m_socket.connectToHost(QString::fromStdString(m_host), *m_port);
}

void TcpLink::close() {
    // Set before abort(), because abort() emits its state change right away and that change must
    // not reach the listener.
    m_closing = true;
    m_peerClosed = false;
    m_failed = false;
    m_socket.abort();
    m_closing = false;
}

int TcpLink::stateCode() const {
    return SocketStateCode(m_socket.state(), m_peerClosed, m_failed);
}

bool TcpLink::isDown() const {
    // Host lookup, connecting and closing do not count as down, so no retry is planned while an
    // attempt or an ending is still under way.
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

void TcpLink::onErrorOccurred(QAbstractSocket::SocketError error) {
    // A peer that ends the connection is an ending, not a failure: no reason is sent, and the
    // state code reads peer closing.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        m_peerClosed = true;
    } else {
        m_failed = true;
        // The lamp says "Error"; the status line and the tooltip say why.
        try {
            // If building the text runs out of memory, the listener gets no reason, but m_failed
            // stays set.
            m_listener.linkFailed(*this,
                                  LinkFailureText(LinkFailureOf(error), m_host, m_port.value_or(0),
                                                  m_socket.errorString().toStdString()));
        } catch (const std::bad_alloc&) {
            // The state display still shows the error.
        }
    }
    // Sent after either branch, so the listener sees the flags set above, whichever order Qt emits
    // the error and the state change.
    m_listener.linkStateChanged(*this);
}

}  // namespace zephyra
