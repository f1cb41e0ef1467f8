// The live client over loopback: a QTcpServer in the same process sends 100,000 beacons as fast
// as it can, every one decoded and written to the daily log; and a flood of 1,000,000 with the
// process's resident memory before, halfway and after. The same over a serial line: a socat
// pseudo-terminal pair with the TNC played in this process, 100,000 beacons unpaced (a
// pseudo-terminal ignores the baud rate) and 10,000 paced at 115200 baud (about 40 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/scroll_model.h"
#include "sources/kiss_format.h"
#include "sources/qt/live_client.h"
#include "support/beacon_builder.h"
#include "support/kiss_frames.h"
#include "support/live_window_path.h"
#include "support/socat_pty.h"

namespace zephyra {
namespace {

constexpr std::uint32_t kBeacons = 100000;
constexpr std::uint32_t kFloodBeacons = 1000000;
constexpr qint64 kTimeoutMs = 120000;

class BenchWindow : public SourceWindow {
public:
    explicit BenchWindow(TelemetryState& state) : m_state(state) {}
    void setNameLabel(std::string_view) override {}
    void setScrollMaximum(int maximum) override { m_scroll.setMaximum(maximum); }
    void appendFrameLogLine(std::string_view line) override { m_state.FrameLog += line; }
    void showMessage(std::string_view) override {}
    void setPointerBusy(bool) override {}
    void yieldToEventLoop() override {}
    void setPositionText(std::string_view) override {}
    void setStatusText(std::string_view text) override { status = text; }
    void InitChannelLabels() override {}
    void clearValueBoxes() override {}
    void markChannelSelected(int) override {}
    void Option1_Click(int) override { ++selections; }
    void HScroll1_Change() override {}
    int recordPosition() const override { return m_scroll.position(); }
    void setRecordPosition(int position) override { m_scroll.setPosition(position); }
    void frameLogReset() override {}

    std::string status;
    std::int64_t selections = 0;

private:
    TelemetryState& m_state;
    ScrollModel m_scroll;
};

class BenchView : public LiveView {
public:
    void setStatusText(std::string_view text) override { status = text; }
    void setConnectionCaption(std::string_view) override {}
    void setLampColour(const QColor&) override {}
    bool isClientTicked() const override { return ticked; }
    void setClientTicked(bool value) override { ticked = value; }
    std::string status;
    bool ticked = false;
};

/// The stream: every beacon escaped between FENDs, its "TX Packets" channel numbering it from 1;
/// `ends` holds the offset just past each beacon.
struct BeaconStream {
    QByteArray bytes;
    std::vector<qsizetype> ends;
};

BeaconStream beaconStream(std::uint32_t beacons) {
    BeaconStream stream;
    stream.bytes.reserve(static_cast<qsizetype>(beacons) * 46);
    stream.ends.reserve(beacons);
    test::BeaconFields fields = test::TypicalFields();
    for (std::uint32_t n = 1; n <= beacons; ++n) {
        fields.raw[7] = n;
        const std::string wire = test::KissFramed(test::KissBeacon(fields));
        stream.bytes.append(wire.data(), static_cast<qsizetype>(wire.size()));
        stream.ends.push_back(stream.bytes.size());
    }
    return stream;
}

/// The server side of one connection: writes the stream in pieces of `perWrite` beacons, the
/// next piece as soon as the previous one has left (0: the whole stream in one write).
class Sender : public QObject {
public:
    Sender(QTcpSocket* socket, const BeaconStream& stream, std::size_t perWrite)
        : m_socket(socket), m_stream(stream), m_perWrite(perWrite) {
        if (m_perWrite == 0) {
            m_socket->write(m_stream.bytes);
            return;
        }
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0) {
                writeNext();
            }
        });
        writeNext();
    }

private:
    void writeNext() {
        if (m_next >= m_stream.ends.size()) {
            return;
        }
        const qsizetype from = m_next == 0 ? 0 : m_stream.ends[m_next - 1];
        m_next = std::min(m_next + m_perWrite, m_stream.ends.size());
        m_socket->write(m_stream.bytes.constData() + from, m_stream.ends[m_next - 1] - from);
    }

    QTcpSocket* m_socket;
    const BeaconStream& m_stream;
    std::size_t m_perWrite;
    std::size_t m_next = 0;
};

/// Beacon-length data frames in the daily log.
std::uint64_t beaconsInLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::uint64_t count = 0;
    test::ForEachFramedPiece(log, [&count](std::string_view piece) {
        if (test::Unescape(piece).size() == static_cast<std::size_t>(kKissBeaconLength)) {
            ++count;
        }
    });
    return count;
}

void BM_LiveLoopbackWithDailyLog(benchmark::State& bench) {
    static const BeaconStream stream = beaconStream(kBeacons);
    const auto perWrite = static_cast<std::size_t>(bench.range(0));
    for (auto _ : bench) {
        TelemetryState state;
        BenchWindow window(state);
        BenchView view;
        const RegionalFormats regional = RegionalFormats::Posix();
        const SystemClock clock;
        QTemporaryDir folder;
        LiveClient client(clock, view);
        test::LiveWindowPath path(client.receiver(), {state, window, regional, clock},
                                  folder.path().toStdString());

        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            bench.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        std::unique_ptr<Sender> sender;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            sender = std::make_unique<Sender>(server.nextPendingConnection(), stream, perWrite);
        });
        client.setServer("127.0.0.1", server.serverPort());

        QElapsedTimer elapsed;
        elapsed.start();
        view.ticked = true;
        client.Check5_Click();
        while (client.receiver().counts().beaconFrames < kBeacons &&
               elapsed.elapsed() < kTimeoutMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds);

        // Manual time: the checks below are not measured.
        const LiveReceiverCounts& counts = client.receiver().counts();
        std::uint64_t logged = 0;  // over all daily logs, in case the UTC date changed
        const QDir logs(folder.path());
        for (const QString& name : logs.entryList({"*_talon_b.kss"}, QDir::Files)) {
            logged += beaconsInLog(logs.filePath(name).toStdString());
        }
        bool firstThousandStored = state.RecordCount == kStoreSize;
        for (int n = 1; n <= kStoreSize && firstThousandStored; ++n) {
            firstThousandStored = state.RecordStore[n].Values[7] == std::to_string(n);
        }
        bench.counters["beacons_per_second"] = static_cast<double>(counts.beaconFrames) / seconds;
        bench.counters["lost"] = static_cast<double>(kBeacons - logged);
        bench.counters["arrivals"] = static_cast<double>(window.selections);
        if (logged != kBeacons || counts.beaconFrames != kBeacons || !firstThousandStored ||
            state.BeaconsNotStored != kBeacons - kStoreSize) {
            bench.SkipWithError("beacons were lost");
            break;
        }
    }
}
// Argument: beacons per server write; 0 writes all 100,000 at once.
BENCHMARK(BM_LiveLoopbackWithDailyLog)
    ->ArgName("per_write")
    ->Arg(0)
    ->Arg(100)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// A memory figure of /proc/self/status in MiB ("VmRSS:", "VmHWM:"); 0 when unreadable.
double statusMiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            std::uint64_t kib = 0;
            const char* first = line.data() + line.find_first_of("0123456789");
            std::from_chars(first, line.data() + line.size(), kib);
            return static_cast<double>(kib) / 1024.0;
        }
    }
    return 0;
}

/// The process's resident memory in MiB; its peak so far.
double residentMiB() {
    return statusMiB("VmRSS:");
}
double peakResidentMiB() {
    return statusMiB("VmHWM:");
}

/// A day-long flood in minutes: 1,000,000 beacons, written 1000 at a time, through one link.
/// Memory is read before the client is switched on, when half of the beacons are in and at the
/// end; the frame log's own size is reported beside it: it keeps only its newest lines.
void BM_LiveFloodMemory(benchmark::State& bench) {
    static const BeaconStream stream = beaconStream(kFloodBeacons);
    for (auto _ : bench) {
        TelemetryState state;
        BenchWindow window(state);
        BenchView view;
        const RegionalFormats regional = RegionalFormats::Posix();
        const SystemClock clock;
        QTemporaryDir folder;
        LiveClient client(clock, view);
        test::LiveWindowPath path(client.receiver(), {state, window, regional, clock},
                                  folder.path().toStdString());
        client.setLinkOptions({5, 600});

        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            bench.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        std::unique_ptr<Sender> sender;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            sender = std::make_unique<Sender>(server.nextPendingConnection(), stream, 1000);
        });
        client.setServer("127.0.0.1", server.serverPort());

        const double before = residentMiB();
        double half = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        view.ticked = true;
        client.Check5_Click();
        while (client.receiver().counts().beaconFrames < kFloodBeacons &&
               elapsed.elapsed() < 10 * kTimeoutMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (half == 0 && client.receiver().counts().beaconFrames >= kFloodBeacons / 2) {
                half = residentMiB();
            }
            client.Timer1_Timer();  // the tooltip and the quiet check, as the window's timer does
        }
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds);
        const double after = residentMiB();

        const LiveReceiverCounts& counts = client.receiver().counts();
        bench.counters["beacons_per_second"] = static_cast<double>(counts.beaconFrames) / seconds;
        bench.counters["rss_before_MiB"] = before;
        bench.counters["rss_half_MiB"] = half;
        bench.counters["rss_after_MiB"] = after;
        bench.counters["rss_growth_MiB"] = after - before;
        bench.counters["rss_second_half_MiB"] = after - half;
        bench.counters["frame_log_MiB"] =
            static_cast<double>(state.FrameLog.capacity()) / (1024.0 * 1024.0);
        bench.counters["daily_log_MiB"] =
            static_cast<double>(counts.loggedBytes) / (1024.0 * 1024.0);
        if (counts.beaconFrames != kFloodBeacons || counts.loggedFrames != kFloodBeacons) {
            bench.SkipWithError("beacons were lost");
            break;
        }
    }
}
BENCHMARK(BM_LiveFloodMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Writes a stream at the TNC end of a pseudo-terminal pair: as fast as the line takes it, or
/// paced at `bytesPerSecond` as a real serial line is.
class TncWriter {
public:
    TncWriter(int fd, const QByteArray& bytes, double bytesPerSecond)
        : m_fd(fd), m_bytes(bytes), m_rate(bytesPerSecond), m_notifier(fd, QSocketNotifier::Write) {
        m_clock.start();
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { writeDue(); });
        if (m_rate > 0) {
            m_notifier.setEnabled(false);
            m_timer.setInterval(2);
            QObject::connect(&m_timer, &QTimer::timeout, [this] { writeDue(); });
            m_timer.start();
        }
    }

private:
    void writeDue() {
        qsizetype due = m_bytes.size();
        if (m_rate > 0) {
            due = std::min(due, static_cast<qsizetype>(static_cast<double>(m_clock.nsecsElapsed()) /
                                                       1e9 * m_rate));
        }
        while (m_sent < due) {
            const ssize_t n =
                ::write(m_fd, m_bytes.constData() + m_sent, static_cast<std::size_t>(due - m_sent));
            if (n <= 0) {
                break;  // the line is full: the notifier or the timer comes back
            }
            m_sent += n;
        }
        if (m_sent == m_bytes.size()) {
            m_notifier.setEnabled(false);
            m_timer.stop();
        }
    }

    int m_fd;
    const QByteArray& m_bytes;
    double m_rate;
    QSocketNotifier m_notifier;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qsizetype m_sent = 0;
};

/// `beacons` beacons from a TNC on a socat pseudo-terminal pair to the live client at 115200
/// baud, paced at `bytesPerSecond` (0: unpaced), every one decoded and written to the daily log;
/// resident memory before, halfway and after, and the process's peak.
void serialLink(benchmark::State& bench, std::uint32_t beacons, double bytesPerSecond) {
    const BeaconStream stream = beaconStream(beacons);
    for (auto _ : bench) {
        TelemetryState state;
        BenchWindow window(state);
        BenchView view;
        const RegionalFormats regional = RegionalFormats::Posix();
        const SystemClock clock;
        QTemporaryDir folder;
        QTemporaryDir lines;
        test::SocatPtyPair pair(lines.path().toStdString());
        if (const std::string why = pair.start(); !why.empty()) {
            bench.SkipWithError(why.c_str());
            return;
        }
        LiveClient client(clock, view);
        test::LiveWindowPath path(client.receiver(), {state, window, regional, clock},
                                  folder.path().toStdString());
        SerialLinkSettings settings;
        settings.device = pair.appPath();
        settings.baud = 115200;
        client.setSerial(settings);

        const double before = residentMiB();
        view.ticked = true;
        client.Check5_Click();
        if (client.stateCode() != kStateConnected) {
            bench.SkipWithError(view.status.c_str());
            return;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        TncWriter writer(pair.tncDescriptor(), stream.bytes, bytesPerSecond);
        double half = 0;
        while (client.receiver().counts().beaconFrames < beacons &&
               elapsed.elapsed() < 10 * kTimeoutMs) {
            // Sleeps until the next event: the writer's, the port's or the client's one-second
            // timer, so that the paced run measures the client, not a busy loop.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (half == 0 && client.receiver().counts().beaconFrames >= beacons / 2) {
                half = residentMiB();
            }
        }
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds);
        const double after = residentMiB();

        const LiveReceiverCounts& counts = client.receiver().counts();
        std::uint64_t logged = 0;
        const QDir logs(folder.path());
        for (const QString& name : logs.entryList({"*_talon_b.kss"}, QDir::Files)) {
            logged += beaconsInLog(logs.filePath(name).toStdString());
        }
        bench.counters["beacons_per_second"] = static_cast<double>(counts.beaconFrames) / seconds;
        bench.counters["lost"] = static_cast<double>(beacons - logged);
        bench.counters["arrivals"] = static_cast<double>(window.selections);
        bench.counters["rss_before_MiB"] = before;
        bench.counters["rss_half_MiB"] = half;
        bench.counters["rss_after_MiB"] = after;
        bench.counters["rss_second_half_MiB"] = after - half;
        bench.counters["rss_peak_MiB"] = peakResidentMiB();
        if (logged != beacons || counts.beaconFrames != beacons) {
            bench.SkipWithError("beacons were lost");
            break;
        }
    }
}

void BM_SerialPtyUnpaced(benchmark::State& bench) {
    serialLink(bench, kBeacons, 0);
}
BENCHMARK(BM_SerialPtyUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// 115200 baud: 10 bits a byte (start, 8 data, stop).
void BM_SerialPtyPaced115200(benchmark::State& bench) {
    serialLink(bench, 10000, 115200.0 / 10.0);
}
BENCHMARK(BM_SerialPtyPaced115200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephyra

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
