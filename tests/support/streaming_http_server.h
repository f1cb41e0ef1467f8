// A stand-in for an HTTP server whose answer has a body too large to hold: the status line at
// once, then a body made on the fly, piece by piece, while the client reads it. It runs on a
// thread of its own and counts what each connection took.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace zephyra::test {

struct StreamingAnswer {
    int status = 201;
    std::string reason = "Created";
    std::uint64_t bodyBytes = std::uint64_t{2} << 30;  ///< the Content-Length: 2 GiB
    qint64 pieceBytes = 64 * 1024;
    /// The pause between two pieces; zero: the next piece as soon as the system took the last.
    std::chrono::milliseconds pieceInterval{0};
    /// The send buffer (SO_SNDBUF) of each connection; 0: the system's own.
    int sendBufferBytes = 0;
};

class StreamingServerThread {
public:
    explicit StreamingServerThread(StreamingAnswer answer) : m_answer(std::move(answer)) {
        m_piece = QByteArray(static_cast<qsizetype>(m_answer.pieceBytes), 'z');
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        m_thread.reset(QThread::create([this, &port] {
            QTcpServer server;
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this, &server] {
                while (QTcpSocket* socket = server.nextPendingConnection()) {
                    serve(socket);
                }
            });
            QEventLoop loop;
            m_loop = &loop;
            port.set_value(server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0);
            loop.exec();
            for (QTcpSocket* socket : server.findChildren<QTcpSocket*>()) {
                QObject::disconnect(socket, nullptr, nullptr, nullptr);
                socket->abort();
            }
        }));
        m_thread->start();
        m_port = listening.get();
    }
    ~StreamingServerThread() {
        QMetaObject::invokeMethod(
            m_loop, [this] { m_loop->quit(); }, Qt::QueuedConnection);
        m_thread->wait();
    }
    StreamingServerThread(const StreamingServerThread&) = delete;
    StreamingServerThread& operator=(const StreamingServerThread&) = delete;

    /// The port it listens on; 0 when it could not listen.
    quint16 port() const { return m_port; }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + DecimalText(m_port) + std::string(path);
    }
    /// The requests answered.
    std::uint64_t requests() const { return m_requests; }
    /// The connections that ended before their body was all sent: the client closed them.
    std::uint64_t closedByClient() const { return m_closedByClient; }
    /// The most bytes of a body that one connection took, as the system counts what it took
    /// from the server: what the client read, and what the sockets' buffers held on the way.
    std::uint64_t mostBodyBytes() const { return m_mostBodyBytes; }
    /// The body bytes that all connections took.
    std::uint64_t bodyBytes() const { return m_bodyBytes; }

private:
    /// What one connection sent.
    struct Sending {
        std::string request;       ///< what came of the request until it was whole
        qint64 headBytes = -1;     ///< the bytes of the answer's head; -1: not answered yet
        qint64 taken = 0;          ///< the bytes of the answer the system took from the socket
        std::uint64_t queued = 0;  ///< the bytes of the body handed to the socket
        bool ended = false;
    };

    void serve(QTcpSocket* socket) {
        if (m_answer.sendBufferBytes > 0) {
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                    m_answer.sendBufferBytes);
        }
        auto sending = std::make_shared<Sending>();
        auto* const pacer = new QTimer(socket);
        pacer->setInterval(m_answer.pieceInterval);
        QObject::connect(pacer, &QTimer::timeout, [this, socket, sending] {
            if (socket->bytesToWrite() == 0) {
                sendPiece(*socket, *sending);
            }
        });
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, sending, pacer] {
            sending->request += socket->readAll().toStdString();
            if (sending->headBytes < 0 && wholeRequest(sending->request)) {
                ++m_requests;
                const std::string head = "HTTP/1.1 " + DecimalText(m_answer.status) + " " +
                                         m_answer.reason +
                                         "\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                         "Content-Length: " +
                                         DecimalText(m_answer.bodyBytes) + "\r\n\r\n";
                sending->headBytes = static_cast<qint64>(head.size());
                socket->write(head.data(), sending->headBytes);
                if (m_answer.pieceInterval.count() > 0) {
                    pacer->start();
                } else {
                    sendPiece(*socket, *sending);
                }
            }
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, [this, socket, sending](qint64 n) {
            sending->taken += n;
            if (m_answer.pieceInterval.count() == 0 && socket->bytesToWrite() == 0) {
                sendPiece(*socket, *sending);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, [this, socket, sending] {
            ended(*sending);
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, [this, socket, sending] {
            ended(*sending);
            socket->abort();
        });
    }

    /// Whether `request` holds a whole request: its head and as many bytes as Content-Length
    /// says.
    static bool wholeRequest(const std::string& request) {
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            return false;
        }
        const std::string head = LowerAscii(request.substr(0, headEnd));
        const std::size_t at = head.find("content-length:");
        std::size_t length = 0;
        if (at != std::string::npos) {
            length = std::stoul(head.substr(at + 15));
        }
        return request.size() >= headEnd + 4 + length;
    }

    void sendPiece(QTcpSocket& socket, Sending& sending) {
        if (sending.ended) {
            return;
        }
        if (sending.queued >= m_answer.bodyBytes) {
            socket.disconnectFromHost();  // all sent: the connection ends with the answer
            return;
        }
        const auto bytes = static_cast<qint64>(
            std::min<std::uint64_t>(m_piece.size(), m_answer.bodyBytes - sending.queued));
        sending.queued += static_cast<std::uint64_t>(bytes);
        socket.write(m_piece.constData(), bytes);
    }

    void ended(Sending& sending) {
        if (std::exchange(sending.ended, true) || sending.headBytes < 0) {
            return;
        }
        const auto body =
            static_cast<std::uint64_t>(std::max<qint64>(0, sending.taken - sending.headBytes));
        m_bodyBytes += body;
        std::uint64_t most = m_mostBodyBytes;
        while (body > most && !m_mostBodyBytes.compare_exchange_weak(most, body)) {
        }
        if (body < m_answer.bodyBytes) {
            ++m_closedByClient;
        }
    }

    StreamingAnswer m_answer;
    QByteArray m_piece;
    std::unique_ptr<QThread> m_thread;
    QEventLoop* m_loop = nullptr;
    quint16 m_port = 0;
    std::atomic<std::uint64_t> m_requests{0};
    std::atomic<std::uint64_t> m_closedByClient{0};
    std::atomic<std::uint64_t> m_mostBodyBytes{0};
    std::atomic<std::uint64_t> m_bodyBytes{0};
};

}  // namespace zephyra::test
