// The live link to a KISS TCP server: a QTcpSocket behind the byte link.
#pragma once

#include <QTcpSocket>
#include <cstdint>
#include <optional>
#include <string>

#include "sources/qt/byte_link.h"

namespace zephyra {

class TcpLink final : public ByteLink {
public:
    explicit TcpLink(ByteLinkListener& listener);
    ~TcpLink() override;

    /// The server that open() connects to; no port, or an empty host, means none is set.
    void setServer(std::string host, std::optional<std::uint16_t> port);
    const std::string& host() const { return m_host; }
    std::optional<std::uint16_t> port() const { return m_port; }

    /// Connects to the server, when one is set.
    void open() override;
    void close() override;
    int stateCode() const override;
    bool isDown() const override;
    bool endedByItself() const override { return m_peerClosed || m_failed; }
    QByteArray readAll() override { return m_socket.readAll(); }
    bool hasUnread() const override { return m_socket.bytesAvailable() > 0; }

private:
    void onErrorOccurred(QAbstractSocket::SocketError error);

    std::string m_host;
    std::optional<std::uint16_t> m_port;
    bool m_peerClosed = false;
    bool m_failed = false;
    bool m_closing = false;  // close() is under way: the socket's own signals are not passed on
    QTcpSocket m_socket;
};

}  // namespace zephyra
