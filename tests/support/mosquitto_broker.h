// A Mosquitto broker for tests and benchmarks: /usr/sbin/mosquitto on a free port of 127.0.0.1
// with a configuration and data folder of its own, started, stopped and started again on the
// same port, its retained messages and persistent sessions kept across (persistence on).
//
//     MosquittoBroker broker;                       // anonymous; or MosquittoOptions{logins}
//     if (!broker.start()) PEER_UNAVAILABLE(broker.reason());
//     ... publish to 127.0.0.1:broker.port() ...
//     broker.stop();  broker.restart();             // the destructor stops it as well
//
// Plain POSIX, no Qt: it runs the broker as a child process with its output in the folder's
// mosquitto.log, whose end reason() gives when the broker cannot start.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/peer_required.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra::test {

inline constexpr const char* kMosquittoProgram = "/usr/sbin/mosquitto";
inline constexpr const char* kMosquittoPasswd = "/usr/bin/mosquitto_passwd";

struct MosquittoLogin {
    std::string user;
    std::string password;
};

struct MosquittoOptions {
    /// The users the broker lets in; empty: anyone, without a login.
    std::vector<MosquittoLogin> logins;
    /// The listener's certificate and key (PEM); both set: it speaks TLS only.
    std::string certFile;
    std::string keyFile;
};

class MosquittoBroker {
public:
    explicit MosquittoBroker(MosquittoOptions options = {}) : m_options(std::move(options)) {}
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    /// Starts the broker on a free port (the same one again after the first start) and waits
    /// until it takes connections. False, with reason(), when it cannot.
    bool start() {
        if (m_pid > 0) {
            return true;
        }
        if (::access(kMosquittoProgram, X_OK) != 0) {
            return fail(std::string("mosquitto is not installed (") + kMosquittoProgram + ")");
        }
        if (m_folder.string().empty()) {
            return fail("no temporary folder for mosquitto");
        }
        // A port taken from the system can be taken by another program meanwhile: try again.
        const bool freePort = m_port == 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (freePort && !takeFreePort()) {
                return fail("no free port on 127.0.0.1");
            }
            if (!writeConfiguration()) {
                return false;
            }
            if (launch()) {
                return true;
            }
            if (!freePort) {
                return false;
            }
        }
        return false;
    }

    /// Stops the broker (SIGTERM: it saves retained messages and sessions) and waits for it.
    void stop() {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }

    /// Stops the broker and starts it again on the same port.
    bool restart() {
        stop();
        return start();
    }

    /// The users let in from the next start on.
    void setLogins(std::vector<MosquittoLogin> logins) { m_options.logins = std::move(logins); }

    int port() const { return m_port; }
    bool running() const { return m_pid > 0; }
    /// Why the last start failed.
    const std::string& reason() const { return m_reason; }
    /// The broker's configuration, data and log folder.
    const TempFolder& folder() const { return m_folder; }

private:
    bool fail(std::string reason) {
        m_reason = std::move(reason);
        return false;
    }

    bool takeFreePort() {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool ok = probe >= 0 &&
                        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        m_port = ok ? ntohs(address.sin_port) : 0;
        return ok;
    }

    bool writeConfiguration() {
        std::string config = "listener " + std::to_string(m_port) + " 127.0.0.1\n";
        if (!m_options.certFile.empty() && !m_options.keyFile.empty()) {
            config += "certfile " + m_options.certFile + "\nkeyfile " + m_options.keyFile + "\n";
        }
        if (m_options.logins.empty()) {
            config += "allow_anonymous true\n";
        } else {
            const std::string passwords = m_folder.file("passwords");
            std::filesystem::remove(passwords);
            bool first = true;
            for (const MosquittoLogin& login : m_options.logins) {
                std::vector<std::string> args{"-b"};
                if (first) {
                    args.emplace_back("-c");
                }
                args.insert(args.end(), {passwords, login.user, login.password});
                const ProcessResult made = RunProcess(kMosquittoPasswd, args, {});
                if (made.exitCode != 0) {
                    return fail("mosquitto_passwd failed: " + made.err + made.out);
                }
                first = false;
            }
            config += "allow_anonymous false\npassword_file " + passwords + "\n";
        }
        std::filesystem::create_directories(m_folder.file("data"));
        config += "persistence true\npersistence_location " + m_folder.file("data") + "/\n";
        // Subscribers of the tests may fall far behind a burst: the broker keeps everything.
        config += "max_queued_messages 0\n";
        config += "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n";
        // As root the broker would change to the user mosquitto, who cannot read this folder.
        if (::geteuid() == 0) {
            config += "user root\n";
        }
        m_folder.write("mosquitto.conf", config);
        return true;
    }

    bool launch() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = m_folder.file("mosquitto.log");
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string config = m_folder.file("mosquitto.conf");
        std::vector<char*> argv{const_cast<char*>(kMosquittoProgram), const_cast<char*>("-c"),
                                const_cast<char*>(config.c_str()), nullptr};
        char* envp[] = {nullptr};
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, kMosquittoProgram, &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            return fail("mosquitto cannot be run");
        }
        m_pid = pid;
        // Up when it takes a connection; gone when it exits (a port in use, a bad config).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return fail("mosquitto did not start: " + ReadBytes(log));
            }
            if (accepts()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return fail("mosquitto took no connection within 10 s: " + ReadBytes(log));
    }

    bool accepts() const {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        if (probe < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        const bool connected =
            ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return connected;
    }

    MosquittoOptions m_options;
    TempFolder m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    std::string m_reason;
};

}  // namespace zephyra::test
