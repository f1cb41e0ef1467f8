// A small HTTP/1.1 server on 127.0.0.1 for the tests of the senders: plain or TLS, keep-alive,
// every request recorded, every answer chosen by the test. It runs in the test's own event
// loop, so no outside peer is needed.
#pragma once

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"

namespace zephyra::test {

struct SeenRequest {
    std::string method;
    std::string target;  ///< the path and query of the request line
    std::vector<std::pair<std::string, std::string>> headers;  ///< names in lower case
    std::string body;

    /// The value of header `name` (lower case); empty when absent.
    std::string header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
};

struct PlannedAnswer {
    int status = 201;
    std::string reason = "Created";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool silent = false;  ///< no answer at all: the request is left hanging
};

class LoopbackHttpServer {
public:
    using Answerer = std::function<PlannedAnswer(const SeenRequest&)>;

    /// Answers every request with `answerer`; without one, 201 Created with an empty body.
    explicit LoopbackHttpServer(Answerer answerer = {}) : m_answerer(std::move(answerer)) {}
    ~LoopbackHttpServer() { stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }
    /// With false, requests are counted and answered but not kept (for long runs).
    void setKeepRequests(bool keep) { m_keepRequests = keep; }

    /// Listens for plain HTTP on `port` (0: a free one).
    bool listen(quint16 port = 0) {
        m_server = std::make_unique<QTcpServer>();
        return start(port);
    }

    /// Listens for HTTPS with the certificate and key of `tls`.
    bool listenTls(const QSslConfiguration& tls, quint16 port = 0) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        QObject::connect(server.get(), &QSslServer::errorOccurred,
                         [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_tlsFailures; });
        m_server = std::move(server);
        return start(port);
    }

    /// Stops listening and drops every connection: the server is down, its port refuses.
    void stop() {
        for (QTcpSocket* socket : m_sockets) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            socket->deleteLater();
        }
        m_sockets.clear();
        m_server.reset();
    }

    quint16 port() const { return m_port; }
    /// The URL of `path` on this server.
    std::string url(std::string_view path = "/api/telemetry/", bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + DecimalText(m_port) +
               std::string(path);
    }
    const std::vector<SeenRequest>& requests() const { return m_requests; }
    std::uint64_t requestCount() const { return m_requestCount; }
    /// The bodies of the requests, in the order they came.
    std::vector<std::string> bodies() const {
        std::vector<std::string> all;
        for (const SeenRequest& request : m_requests) {
            all.push_back(request.body);
        }
        return all;
    }
    /// TLS connections that failed before a request (a refused certificate, for one).
    int tlsFailures() const { return m_tlsFailures; }

private:
    bool start(quint16 port) {
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable,
                         [this] { acceptPending(); });
        if (!m_server->listen(QHostAddress::LocalHost, port)) {
            return false;
        }
        m_port = m_server->serverPort();
        return true;
    }

    void acceptPending() {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            m_sockets.push_back(socket);
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, buffer] {
                const QByteArray data = socket->readAll();
                buffer->append(data.constData(), static_cast<std::size_t>(data.size()));
                while (std::optional<SeenRequest> request = takeRequest(*buffer)) {
                    ++m_requestCount;
                    if (m_keepRequests) {
                        m_requests.push_back(*request);
                    }
                    answer(*socket, m_answerer ? m_answerer(*request) : PlannedAnswer{});
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
                std::erase(m_sockets, socket);
                socket->deleteLater();
            });
        }
    }

    /// The first whole request in `buffer`, taken out of it.
    static std::optional<SeenRequest> takeRequest(std::string& buffer) {
        const std::size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            return std::nullopt;
        }
        SeenRequest request;
        std::size_t lineStart = 0;
        std::size_t contentLength = 0;
        while (lineStart < headEnd) {
            const std::size_t lineEnd = buffer.find("\r\n", lineStart);
            const std::string line = buffer.substr(lineStart, lineEnd - lineStart);
            if (lineStart == 0) {
                const std::size_t first = line.find(' ');
                const std::size_t second = line.find(' ', first + 1);
                request.method = line.substr(0, first);
                request.target = line.substr(first + 1, second - first - 1);
            } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
                std::string name = LowerAscii(line.substr(0, colon));
                std::string value(TrimBlanks(std::string_view(line).substr(colon + 1)));
                if (name == "content-length") {
                    contentLength = std::stoul(value);
                }
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            lineStart = lineEnd + 2;
        }
        const std::size_t bodyStart = headEnd + 4;
        if (buffer.size() - bodyStart < contentLength) {
            return std::nullopt;
        }
        request.body = buffer.substr(bodyStart, contentLength);
        buffer.erase(0, bodyStart + contentLength);
        return request;
    }

    static void answer(QTcpSocket& socket, const PlannedAnswer& planned) {
        if (planned.silent) {
            return;
        }
        std::string text = "HTTP/1.1 " + DecimalText(planned.status) + " " + planned.reason +
                           "\r\nContent-Length: " + DecimalText(planned.body.size()) + "\r\n";
        for (const auto& [name, value] : planned.headers) {
            text += name + ": " + value + "\r\n";
        }
        text += "\r\n" + planned.body;
        socket.write(text.data(), static_cast<qint64>(text.size()));
    }

    Answerer m_answerer;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<QTcpSocket*> m_sockets;
    std::vector<SeenRequest> m_requests;
    std::uint64_t m_requestCount = 0;
    bool m_keepRequests = true;
    quint16 m_port = 0;
    int m_tlsFailures = 0;
};

/// A LoopbackHttpServer on a thread of its own, as a server elsewhere answers while the caller's
/// thread waits (for a child process, in a busy loop). `answerer` runs on the server's thread.
class LoopbackServerThread {
public:
    explicit LoopbackServerThread(LoopbackHttpServer::Answerer answerer, bool keepRequests = true) {
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        m_thread.reset(QThread::create([this, &port, &answerer, keepRequests] {
            LoopbackHttpServer server(std::move(answerer));
            server.setKeepRequests(keepRequests);
            QEventLoop loop;
            m_loop = &loop;
            port.set_value(server.listen() ? server.port() : 0);
            loop.exec();
        }));
        m_thread->start();
        m_port = listening.get();
    }
    ~LoopbackServerThread() {
        QMetaObject::invokeMethod(
            m_loop, [this] { m_loop->quit(); }, Qt::QueuedConnection);
        m_thread->wait();
    }
    LoopbackServerThread(const LoopbackServerThread&) = delete;
    LoopbackServerThread& operator=(const LoopbackServerThread&) = delete;

    /// The port it listens on; 0 when it could not listen.
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QThread> m_thread;
    QEventLoop* m_loop = nullptr;
    quint16 m_port = 0;
};

}  // namespace zephyra::test
