// A serial line for tests and benchmarks without hardware: two pseudo-terminals joined by socat.
// The program opens the "app" end as its TNC's port; the test plays the TNC at the "tnc" end,
// writing KISS to it and reading what the program sends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/peer_required.h"

namespace zephyra::test {

class SocatPtyPair {
public:
    static constexpr int kWaitMs = 10000;

    /// The pair's links are made in `folder`, as "tnc" and "app".
    explicit SocatPtyPair(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    ~SocatPtyPair() { stop(); }
    SocatPtyPair(const SocatPtyPair&) = delete;
    SocatPtyPair& operator=(const SocatPtyPair&) = delete;

    std::string appPath() const { return (m_folder / "app").string(); }
    std::string tncPath() const { return (m_folder / "tnc").string(); }
    /// The pseudo-terminal behind the app end ("/dev/pts/3"); empty while there is none.
    std::string appDevice() const {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(appPath(), error);
        return error ? std::string() : target.string();
    }

    /// Starts socat, waits until both ends exist and opens the TNC end. The empty text when the
    /// pair is up, else why not (no socat, socat failed).
    std::string start() {
        const QString socat = QStandardPaths::findExecutable("socat");
        if (socat.isEmpty()) {
            return "socat is not installed";
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(socat,
                        {"-d", "-d", QString::fromStdString("pty,raw,echo=0,link=" + tncPath()),
                         QString::fromStdString("pty,raw,echo=0,link=" + appPath())});
        QByteArray log;
        m_process.waitForStarted(kWaitMs);
        const QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            log += m_process.readAll();
            if (log.contains("starting data transfer loop") && std::filesystem::exists(appPath()) &&
                std::filesystem::exists(tncPath())) {
                break;
            }
            m_process.waitForReadyRead(20);
        }
        log += m_process.readAll();
        if (m_process.state() != QProcess::Running || !std::filesystem::exists(appPath())) {
            std::string reason =
                "socat could not make the pseudo-terminal pair: " + log.toStdString() +
                m_process.errorString().toStdString();
            stop();
            return reason;
        }
        m_tnc = ::open(tncPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_tnc < 0) {
            std::string reason = "cannot open " + tncPath();
            stop();
            return reason;
        }
        return {};
    }

    /// Ends socat as an unplugged TNC goes: both ends and their links disappear.
    void stop() {
        if (m_tnc >= 0) {
            ::close(m_tnc);
            m_tnc = -1;
        }
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kWaitMs)) {
                m_process.kill();
                m_process.waitForFinished(kWaitMs);
            }
        }
    }

    /// Writes `bytes` at the TNC end, `chunk` bytes per write (0: as many as the line takes),
    /// letting the event loop run while the line is full and between chunks. False when the
    /// line failed or stayed full for too long.
    bool write(std::string_view bytes, std::size_t chunk = 0) {
        const QDeadlineTimer deadline(kWaitMs * 6);
        while (!bytes.empty()) {
            const std::size_t size = chunk == 0 ? bytes.size() : std::min(chunk, bytes.size());
            const ssize_t written = ::write(m_tnc, bytes.data(), size);
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                if (chunk != 0) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                }
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd ready{m_tnc, POLLOUT, 0};
            ::poll(&ready, 1, 5);
        }
        return true;
    }

    /// The TNC end's descriptor, non-blocking, for writers of their own; -1 while there is none.
    int tncDescriptor() const { return m_tnc; }

    /// Everything the TNC end has received so far.
    const std::string& received() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = m_tnc < 0 ? -1 : ::read(m_tnc, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
        return m_received;
    }

private:
    std::filesystem::path m_folder;
    QProcess m_process;
    int m_tnc = -1;
    std::string m_received;
};

}  // namespace zephyra::test
