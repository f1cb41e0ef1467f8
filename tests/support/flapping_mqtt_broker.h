// A stand-in for an MQTT broker that accepts every connection (CONNACK, accepted) and drops it
// at once. It runs in the test's own event loop and keeps the instant of each connection.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <vector>

namespace zephyra::test {

class FlappingMqttBroker {
public:
    using Instant = std::chrono::steady_clock::time_point;

    /// Listens on a free port of 127.0.0.1.
    bool listen() {
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_connections.push_back(std::chrono::steady_clock::now());
                // Whatever the client sends first is its CONNECT: accepted, and dropped.
                QObject::connect(socket, &QTcpSocket::readyRead, [socket] {
                    socket->readAll();
                    socket->write(QByteArray("\x20\x02\x00\x00", 4));
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }

    int port() const { return m_server.serverPort(); }
    /// When each connection came, in order.
    const std::vector<Instant>& connections() const { return m_connections; }

private:
    QTcpServer m_server;
    std::vector<Instant> m_connections;
};

}  // namespace zephyra::test
