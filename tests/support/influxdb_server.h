// A real InfluxDB 1.x server for tests: influxd started on free ports of 127.0.0.1 with a config
// and a folder of its own (meta, data, WAL), asked over HTTP, and stopped with everything it
// wrote. Plain C++ and POSIX, so that any test can use it:
//
//     test::InfluxDbServer influx;
//     if (!influx.running()) PEER_UNAVAILABLE(influx.failure());
//     influx.query("CREATE DATABASE t");
//     influx.write("t", "m v=1i 1\n");                  // 204 when taken
//     influx.query("SELECT * FROM m", "t").body;       // JSON, times in nanoseconds
//
// With `authEnabled` it asks for a login ([http] auth-enabled); setLogin() gives the one that
// query() and write() use. restart() stops it and starts it again on the same ports and data.
//
// The server dies with the test process, also when the test crashes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/peer_required.h"
#include "support/test_files.h"

namespace zephyra::test {

/// An HTTP answer: its status (0 when none came) and body.
struct HttpAnswer {
    int status = 0;
    std::string body;
};

/// `text` percent-encoded for a URL's query: everything but letters, digits and "-._~".
inline std::string UrlQueryEncoded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += "0123456789ABCDEF"[byte >> 4];
            out += "0123456789ABCDEF"[byte & 0xF];
        }
    }
    return out;
}

/// One HTTP/1.0 request to 127.0.0.1:`port` (the server closes the connection after its
/// answer, so the body is all that follows the headers), with 30 s for each send and receive.
inline HttpAnswer LoopbackHttpRequest(std::uint16_t port, std::string_view method,
                                      std::string_view target, std::string_view body = {}) {
    HttpAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return answer;
    }
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string request(method);
    request += ' ';
    request += target;
    request += " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: ";
    request += std::to_string(body.size());
    request += "\r\n\r\n";
    request += body;
    std::string received;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        char piece[65536];
        ssize_t n = 0;
        while (sent == request.size() && (n = ::recv(fd, piece, sizeof piece, 0)) > 0) {
            received.append(piece, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // "HTTP/1.0 204 No Content\r\n...\r\n\r\nbody"
    const std::size_t headersEnd = received.find("\r\n\r\n");
    if (received.starts_with("HTTP/") && headersEnd != std::string::npos) {
        const std::size_t blank = received.find(' ');
        answer.status = std::atoi(received.c_str() + blank + 1);
        answer.body = received.substr(headersEnd + 4);
    }
    return answer;
}

/// influxd on 127.0.0.1, started by the constructor and stopped by stop() or the destructor.
class InfluxDbServer {
public:
    /// Starts `program` and waits until its /ping answers 204, for at most `limit`. Whether it
    /// did is running(); why not, failure().
    explicit InfluxDbServer(std::string program = "/usr/bin/influxd",
                            std::chrono::seconds limit = std::chrono::seconds(60),
                            bool authEnabled = false)
        : m_authEnabled(authEnabled), m_limit(limit) {
        if (::access(program.c_str(), X_OK) != 0) {
            m_failure = program + " is not installed (Debian package influxdb)";
            return;
        }
        // A port taken by someone else between choosing and binding it: try new ones.
        for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
            start(program);
        }
    }
    ~InfluxDbServer() { stop(); }
    InfluxDbServer(const InfluxDbServer&) = delete;
    InfluxDbServer& operator=(const InfluxDbServer&) = delete;

    bool running() const { return m_pid > 0; }
    /// Why the server is not running: not installed, exited at its start (with the end of its
    /// log), or no answer in time. Empty while it runs.
    const std::string& failure() const { return m_failure; }
    /// The port of its HTTP API.
    std::uint16_t port() const { return m_port; }
    /// "http://127.0.0.1:PORT", the base of its HTTP API.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    /// The user and password that query() and write() log in with (auth-enabled servers).
    void setLogin(std::string user, std::string password) {
        m_user = std::move(user);
        m_password = std::move(password);
    }

    /// Runs an InfluxQL statement ("CREATE DATABASE t", "SELECT * FROM m") through POST
    /// /query, in `database` when given; times in the answer are nanoseconds since 1970.
    HttpAnswer query(std::string_view statement, std::string_view database = {}) const {
        std::string target = "/query?epoch=ns&q=" + UrlQueryEncoded(statement);
        if (!database.empty()) {
            target += "&db=" + UrlQueryEncoded(database);
        }
        return LoopbackHttpRequest(m_port, "POST", target + login());
    }
    /// Writes lines of the line protocol (nanosecond times) into `database`: 204 when taken.
    HttpAnswer write(std::string_view database, std::string_view lines) const {
        return LoopbackHttpRequest(m_port, "POST",
                                   "/write?db=" + UrlQueryEncoded(database) + login(), lines);
    }

    /// Ends the server (SIGTERM, after 10 s SIGKILL); its folder goes with the object.
    void stop() {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }

    /// Stops the server and starts it again with the same ports, config and data, as an
    /// outage of the database would. Whether it runs again: running(), failure().
    bool restart() {
        stop();
        if (!m_config.empty()) {
            launch();
        }
        return running();
    }

private:
    /// The query items of the login, when one is set.
    std::string login() const {
        return m_user.empty()
                   ? std::string()
                   : "&u=" + UrlQueryEncoded(m_user) + "&p=" + UrlQueryEncoded(m_password);
    }

    /// A port of 127.0.0.1 that is free now, other than `other`.
    static std::uint16_t freePort(std::uint16_t other = 0) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            std::uint16_t port = 0;
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
                port = ntohs(address.sin_port);
            }
            ::close(fd);
            if (port != 0 && port != other) {
                return port;
            }
        }
        return 0;
    }

    /// The last `size` bytes of influxd's log.
    std::string logTail(std::size_t size = 600) const {
        const std::string log = ReadBytes(m_folder.path() / "influxd.log");
        return log.size() > size ? log.substr(log.size() - size) : log;
    }

    void start(const std::string& program) {
        m_port = freePort();
        const std::uint16_t rpcPort = freePort(m_port);
        const std::filesystem::path dir = m_folder.path() / ("run" + std::to_string(rpcPort));
        const auto quoted = [](const std::string& text) { return '"' + text + "\"\n"; };
        std::string settings = "reporting-disabled = true\n";
        settings += "bind-address = " + quoted("127.0.0.1:" + std::to_string(rpcPort));
        settings += "[meta]\n  dir = " + quoted((dir / "meta").string());
        settings += "[data]\n  dir = " + quoted((dir / "data").string());
        settings += "  wal-dir = " + quoted((dir / "wal").string());
        settings += "  query-log-enabled = false\n";
        settings += "[http]\n  enabled = true\n  log-enabled = false\n";
        if (m_authEnabled) {
            settings += "  auth-enabled = true\n";
        }
        settings += "  bind-address = " + quoted("127.0.0.1:" + std::to_string(m_port));
        settings += "[monitor]\n  store-enabled = false\n";
        settings += "[continuous_queries]\n  enabled = false\n";
        settings += "[subscriber]\n  enabled = false\n";
        settings += "[logging]\n  level = \"warn\"\n  suppress-logo = true\n";
        m_program = program;
        m_config = m_folder.write("influxd.conf", settings);
        launch();
    }

    /// Runs influxd on the config written last and waits, for at most the limit, until its
    /// /ping answers.
    void launch() {
        const std::string& program = m_program;
        const std::string& config = m_config;
        const std::chrono::seconds limit = m_limit;
        const std::string logPath = (m_folder.path() / "influxd.log").string();
        const std::string home = "HOME=" + m_folder.string();
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const char* argv[] = {program.c_str(), "-config", config.c_str(), nullptr};
        const char* envp[] = {home.c_str(), nullptr};
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The server goes with the test, also when the test is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
            ::_exit(127);
        }
        ::close(log);
        if (pid < 0) {
            m_failure = "influxd could not be started";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                m_failure = "influxd ended at its start (status " +
                            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                            "): " + logTail();
                return;
            }
            if (LoopbackHttpRequest(m_port, "GET", "/ping").status == 204) {
                m_pid = pid;
                m_failure.clear();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        m_failure = "influxd did not answer /ping on 127.0.0.1:" + std::to_string(m_port) +
                    " within " + std::to_string(limit.count()) + " s: " + logTail();
    }

    TempFolder m_folder;
    bool m_authEnabled = false;
    std::chrono::seconds m_limit;
    std::string m_program;
    std::string m_config;
    std::string m_user;
    std::string m_password;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::string m_failure;
};

}  // namespace zephyra::test
