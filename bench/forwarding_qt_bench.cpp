// The forwarding: 100,000 queued SiDS frames drained to a loopback HTTP server on a thread of
// its own, every one in order, with the frames per second and the resident memory; SiDS frames
// to a server answering with 2 GiB beside an ordinary one, with the resident memory; 100,000
// live beacons through the live link's forwarding into a local InfluxDB, counted there; 100,000
// live beacons through the forwarding link to a local Mosquitto broker, counted by a subscriber;
// the outbox alone through a queue of 1,000,000 entries, with its peak memory; and a flood of
// 30,000 live beacons while the disk is full, every one accounted for.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/station_settings.h"
#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/sids_forwarder.h"
#include "forwarding/sids.h"
#include "station/qt/forwarding_link.h"
#include "support/beacon_builder.h"
#include "support/influx_rows.h"
#include "support/influxdb_server.h"
#include "support/loopback_http_server.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/streaming_http_server.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

constexpr std::uint32_t kQueuedFrames = 100000;
constexpr std::uint32_t kLiveBeacons = 100000;
/// Beacons the live link takes between two turns of the event loop.
constexpr std::uint32_t kBeaconsPerTurn = 500;
constexpr std::uint32_t kLongQueue = 1000000;
constexpr qint64 kTimeoutMs = 600000;

/// A value of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when unreadable.
double statusMiB(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            std::uint64_t kib = 0;
            const char* first = line.data() + line.find_first_of("0123456789");
            std::from_chars(first, line.data() + line.size(), kib);
            return static_cast<double>(kib) / 1024.0;
        }
    }
    return 0;
}

/// Starts the peak resident memory (VmHWM) anew from the present one.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The SiDS body of beacon `n`: a 43-byte frame numbered in its first bytes.
std::string frameBody(std::uint32_t n) {
    static const SidsStation station{"DL1ABC", 49.73145, 8.95564, 99999};
    std::string frame(43, '\x5A');
    for (int i = 0; i < 4; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * (3 - i))) & 0xFF);
    }
    return SidsRequestBody(station, frame, 1797157293560 + 20000LL * n);
}

/// The loopback server on a thread of its own, as a server elsewhere would answer while the
/// sender works: it counts the requests and checks that each is the next frame in order.
class ServerThread {
public:
    quint16 port() const { return m_server.port(); }
    std::uint32_t count() const { return m_count; }
    std::uint32_t outOfOrder() const { return m_outOfOrder; }

private:
    std::atomic<std::uint32_t> m_count{0};
    std::atomic<std::uint32_t> m_outOfOrder{0};
    test::LoopbackServerThread m_server{[this](const test::SeenRequest& request) {
                                            if (request.body != frameBody(m_count)) {
                                                ++m_outOfOrder;
                                            }
                                            ++m_count;
                                            return test::PlannedAnswer{};
                                        },
                                        false};
};

/// Starts `sender` and runs the event loop as the program runs it (it sleeps until something
/// happens) until the sender is idle; the seconds that took.
double runUntilIdle(SidsForwarder& sender) {
    QEventLoop loop;
    sender.setChangeCallback([&] {
        if (sender.isIdle()) {
            loop.quit();
        }
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    sender.start();
    if (!sender.isIdle()) {
        loop.exec();
    }
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
}

void BM_SidsDrainToLoopback(benchmark::State& bench) {
    for (auto _ : bench) {
        QTemporaryDir folder;
        Outbox::OpenResult opened = Outbox::open(folder.filePath("outbox").toStdString());
        if (!opened.outbox) {
            bench.SkipWithError(opened.reason.c_str());
            return;
        }
        Outbox& outbox = *opened.outbox;
        ServerThread server;
        if (server.port() == 0) {
            bench.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/";
        outbox.openCursor(SidsCursorName(url));
        for (std::uint32_t n = 0; n < kQueuedFrames; ++n) {
            outbox.append(frameBody(n));
        }

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        const SystemClock clock;
        SidsForwarder sender(outbox, {url}, clock);
        const double seconds = runUntilIdle(sender);
        bench.SetIterationTime(seconds);

        bench.counters["frames_per_second"] = static_cast<double>(server.count()) / seconds;
        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_peak_MiB"] = statusMiB("VmHWM");
        bench.counters["outbox_segments_left"] = static_cast<double>(outbox.segmentCount());
        if (server.count() != kQueuedFrames || server.outOfOrder() != 0) {
            bench.SkipWithError("frames were lost, repeated or out of order");
            break;
        }
    }
}
BENCHMARK(BM_SidsDrainToLoopback)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// Two SiDS URLs: one whose server answers every frame with 201 Created and a body of 2 GiB,
/// made as it is sent, as fast as the sender reads it; the other an ordinary server. 50 queued
/// frames go to both. The sender keeps 4 KiB of each answer and ends the reply there, so the
/// resident memory stays where it was, and the other URL gets every frame meanwhile. Gives the
/// resident memory before, at its peak and after, and how much of the 2 GiB bodies the
/// server's system took before the sender closed the connection, in all and at most on one
/// connection (mostly what the sockets' buffers on both sides hold).
void BM_SidsHugeAnswerBesideAnotherUrl(benchmark::State& bench) {
    constexpr std::uint32_t kFrames = 50;
    for (auto _ : bench) {
        QTemporaryDir folder;
        Outbox::OpenResult opened = Outbox::open(folder.filePath("outbox").toStdString());
        if (!opened.outbox) {
            bench.SkipWithError(opened.reason.c_str());
            return;
        }
        Outbox& outbox = *opened.outbox;
        test::StreamingServerThread huge(test::StreamingAnswer{});
        ServerThread other;
        if (huge.port() == 0 || other.port() == 0) {
            bench.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        const std::string hugeUrl = huge.url("/huge");
        const std::string otherUrl = "http://127.0.0.1:" + std::to_string(other.port()) + "/ok";
        outbox.openCursor(SidsCursorName(hugeUrl));
        outbox.openCursor(SidsCursorName(otherUrl));
        for (std::uint32_t n = 0; n < kFrames; ++n) {
            outbox.append(frameBody(n));
        }

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        const SystemClock clock;
        SidsForwarder sender(outbox, {hugeUrl, otherUrl}, clock);
        const double seconds = runUntilIdle(sender);
        bench.SetIterationTime(seconds);
        const std::vector<ForwardTargetCounts> counts = sender.counts();

        bench.counters["huge_answers_forwarded"] = static_cast<double>(counts.front().forwarded);
        bench.counters["other_url_requests"] = other.count();
        bench.counters["huge_body_sent_MiB"] =
            static_cast<double>(huge.bodyBytes()) / static_cast<double>(kMebibyte);
        bench.counters["huge_body_sent_most_KiB"] =
            static_cast<double>(huge.mostBodyBytes()) / 1024;
        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_peak_MiB"] = statusMiB("VmHWM");
        bench.counters["resident_after_MiB"] = statusMiB("VmRSS");
        if (counts.front().forwarded != kFrames || other.count() != kFrames ||
            other.outOfOrder() != 0) {
            bench.SkipWithError("frames were lost, repeated or out of order");
            break;
        }
    }
}
BENCHMARK(BM_SidsHugeAnswerBesideAnotherUrl)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// 100,000 live beacons, 1 ms apart, handed to the live link's forwarding 500 at a time between
/// turns of the event loop while the InfluxDB sender writes them to a local influxd (started
/// here, with its own folder). The time runs until the last one is written; the database's
/// count proves that none was lost; the resident memory is read before, halfway, at its peak
/// and after: flat once the first batches are made, whatever the count.
void BM_LiveBeaconsToInfluxDb(benchmark::State& bench) {
    for (auto _ : bench) {
        test::InfluxDbServer influx;
        if (!influx.running()) {
            bench.SkipWithError(("influxd cannot start: " + influx.failure()).c_str());
            return;
        }
        influx.query("CREATE DATABASE zephyra5");
        QTemporaryDir folder;
        const SystemClock clock;
        std::string status;
        ForwardingLink link(clock, [&](std::string_view text) { status = text; }, {});
        ForwardingSettings settings;
        settings.callsign = "DL1ABC";
        settings.influx.url = influx.url() + "/write?db=zephyra5";
        if (!link.apply(settings, folder.path().toStdString()).empty() || !link.active()) {
            bench.SkipWithError("the forwarding did not start");
            return;
        }
        test::BeaconFields fields = test::TypicalFields();
        const std::int64_t firstMs = 1797157293560;

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        QEventLoop loop;
        std::uint32_t handed = 0;
        double halfway = 0;
        QTimer feeder;
        feeder.setInterval(0);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            for (std::uint32_t i = 0; i < kBeaconsPerTurn && handed < kLiveBeacons; ++i) {
                fields.raw[7] = handed;
                link.forward(test::KissBeacon(fields).substr(1), firstMs + handed);
                ++handed;
            }
            if (handed == kLiveBeacons / 2) {
                halfway = statusMiB("VmRSS");
            }
            if (handed == kLiveBeacons) {
                feeder.stop();
            }
        });
        // The sender idle after the last beacon: all written.
        QTimer done;
        done.setInterval(10);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (handed == kLiveBeacons && link.isIdle()) {
                loop.quit();
            }
        });
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        QElapsedTimer elapsed;
        elapsed.start();
        feeder.start();
        done.start();
        loop.exec();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds);
        const double after = statusMiB("VmRSS");
        const std::int64_t points =
            test::SelectedCount(influx, "zephyra5", "SELECT count(tx_packets) FROM zephyra5");

        bench.counters["beacons_per_second"] = static_cast<double>(points) / seconds;
        bench.counters["points_in_database"] = static_cast<double>(points);
        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_halfway_MiB"] = halfway;
        bench.counters["resident_peak_MiB"] = statusMiB("VmHWM");
        bench.counters["resident_after_MiB"] = after;
        if (points != kLiveBeacons) {
            bench.SkipWithError(("beacons were lost: " + status).c_str());
            break;
        }
    }
}
BENCHMARK(BM_LiveBeaconsToInfluxDb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// The frame of live beacon `n` after its KISS command byte: `n` transmitted packets.
std::string liveFrame(std::uint32_t n) {
    test::BeaconFields fields = test::TypicalFields();
    fields.raw[7] = n;
    return test::KissBeacon(fields).substr(1);
}

/// The transmitted packets of a beacon's JSON message; -1 when it has none.
std::int64_t packetsOf(std::string_view json) {
    constexpr std::string_view key = "\"tx_packets\":";
    const std::size_t at = json.find(key);
    std::int64_t packets = -1;
    if (at != std::string_view::npos) {
        std::from_chars(json.data() + at + key.size(), json.data() + json.size(), packets);
    }
    return packets;
}

/// 100,000 live beacons handed to the forwarding link as fast as it takes them, 100 between two
/// turns of the event loop, and published to a Mosquitto broker on 127.0.0.1 that the
/// benchmark starts. A subscriber counts the beacons and checks that each is the next in
/// order. The resident memory is read before, at its peak, and after.
void BM_MqttLiveBeaconsToMosquitto(benchmark::State& bench) {
    for (auto _ : bench) {
        test::MosquittoBroker broker;
        if (!broker.start()) {
            bench.SkipWithError(("no local broker: " + broker.reason()).c_str());
            return;
        }
        std::atomic<std::uint32_t> received{0};
        std::atomic<std::uint32_t> outOfOrder{0};
        test::MqttSubscriber subscriber(broker.port(), "zephyra5/DL1ABC/beacon", {}, {},
                                        [&](const test::MqttMessage& message) {
                                            if (packetsOf(message.payload) != received) {
                                                ++outOfOrder;
                                            }
                                            ++received;
                                        });
        const QDeadlineTimer subscribing(10000);
        while (!subscriber.subscribed() && !subscribing.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!subscriber.subscribed()) {
            bench.SkipWithError("the subscriber was not let in");
            return;
        }

        QTemporaryDir folder;
        const SystemClock clock;
        ForwardingLink link(clock, {}, {});
        ForwardingSettings settings;
        settings.callsign = "DL1ABC";
        settings.mqtt.host = "127.0.0.1";
        settings.mqtt.port = static_cast<std::uint16_t>(broker.port());
        settings.mqtt.topic = "zephyra5/DL1ABC";
        const std::string problem = link.apply(settings, folder.path().toStdString());
        if (!problem.empty()) {
            bench.SkipWithError(problem.c_str());
            return;
        }
        std::vector<std::string> frames;
        frames.reserve(kLiveBeacons);
        for (std::uint32_t n = 0; n < kLiveBeacons; ++n) {
            frames.push_back(liveFrame(n));
        }

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        QElapsedTimer elapsed;
        elapsed.start();
        const std::int64_t first = UtcMilliseconds(clock);
        for (std::uint32_t n = 0; n < kLiveBeacons; ++n) {
            link.forward(frames[n], first + n);
            if (n % 100 == 99) {
                QCoreApplication::processEvents();
            }
        }
        const QDeadlineTimer deadline(kTimeoutMs);
        while ((received < kLiveBeacons || !link.isIdle()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds);

        bench.counters["beacons_per_second"] = static_cast<double>(received) / seconds;
        bench.counters["received"] = static_cast<double>(received);
        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_peak_MiB"] = statusMiB("VmHWM");
        bench.counters["resident_after_MiB"] = statusMiB("VmRSS");
        if (received != kLiveBeacons || outOfOrder != 0) {
            bench.SkipWithError("beacons were lost, repeated or out of order");
            break;
        }
    }
}
BENCHMARK(BM_MqttLiveBeaconsToMosquitto)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// The outbox alone: 1,000,000 entries queued (a bound large enough to keep them all, about
/// 280 MB on disk), then read and acknowledged one by one. The resident memory is read before,
/// at its peak while queueing and while draining: the queue stays on disk.
void BM_OutboxLongQueueMemory(benchmark::State& bench) {
    for (auto _ : bench) {
        QTemporaryDir folder;
        OutboxOptions options;
        options.maxBytes = 1024 * kMebibyte;
        Outbox::OpenResult opened = Outbox::open(folder.filePath("outbox").toStdString(), options);
        if (!opened.outbox) {
            bench.SkipWithError(opened.reason.c_str());
            return;
        }
        Outbox& outbox = *opened.outbox;
        const Outbox::CursorId cursor = *outbox.openCursor("https://example.invalid/");
        const std::string body = frameBody(0);

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        QElapsedTimer elapsed;
        elapsed.start();
        for (std::uint32_t n = 0; n < kLongQueue; ++n) {
            outbox.append(body);
        }
        outbox.sync();
        const double appendSeconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        const double queuedPeak = statusMiB("VmHWM");
        const double queuedBytes = static_cast<double>(outbox.sizeBytes());

        resetPeakMemory();
        elapsed.restart();
        std::uint64_t drained = 0;
        for (;;) {
            const std::vector<OutboxEntry> entries = outbox.read(cursor);
            if (entries.empty()) {
                break;
            }
            outbox.acknowledge(cursor, entries.front().sequence);
            ++drained;
        }
        const double drainSeconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(appendSeconds + drainSeconds);

        bench.counters["appended_per_second"] = kLongQueue / appendSeconds;
        bench.counters["drained_per_second"] = static_cast<double>(drained) / drainSeconds;
        bench.counters["queue_MiB_on_disk"] = queuedBytes / static_cast<double>(kMebibyte);
        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_peak_queueing_MiB"] = queuedPeak;
        bench.counters["resident_peak_draining_MiB"] = statusMiB("VmHWM");
        if (drained != kLongQueue) {
            bench.SkipWithError("entries were lost");
            break;
        }
    }
}
BENCHMARK(BM_OutboxLongQueueMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// 30,000 live beacons handed to the forwarding link, 500 between two turns of the event loop,
/// while the disk takes no more than 256 KiB of a segment; then the disk takes them again. The
/// SiDS server on a thread of its own answers all the while. Every beacon is accounted for:
/// sent, or counted as not queued; the resident memory is read before, at its peak and after.
void BM_FullDiskFlood(benchmark::State& bench) {
    constexpr std::uint32_t kFlood = 30000;
    for (auto _ : bench) {
        QTemporaryDir folder;
        std::atomic<std::uint32_t> received{0};
        test::LoopbackServerThread server(
            [&](const test::SeenRequest&) {
                ++received;
                return test::PlannedAnswer{};
            },
            false);
        ForwardingSettings settings;
        settings.enabled = true;
        settings.callsign = "DL1ABC";
        settings.latitude = 49.73145;
        settings.longitude = 8.95564;
        settings.noradId = 99999;
        settings.urls = {"http://127.0.0.1:" + std::to_string(server.port()) + "/api/"};
        const SystemClock clock;
        std::string lastSaid;
        ForwardingLink link(
            clock, [&](std::string_view text) { lastSaid = text; }, [] {});
        if (!link.apply(settings, folder.path().toStdString()).empty()) {
            bench.SkipWithError("the outbox cannot be opened");
            return;
        }

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        QElapsedTimer elapsed;
        elapsed.start();
        {
            const test::FileSizeLimit full(256 * 1024);
            for (std::uint32_t n = 0; n < kFlood; ++n) {
                link.forward(liveFrame(n), 1797157293560 + n);
                if (n % kBeaconsPerTurn == 0) {
                    QCoreApplication::processEvents();
                }
            }
        }
        const double peakFull = statusMiB("VmHWM");
        const auto notQueued = [&] {
            const std::string tip = link.toolTipText();
            const std::size_t at = tip.find(" not queued");
            std::size_t start = tip.rfind(' ', at - 1) + 1;
            std::string digits;
            for (; start < at; ++start) {
                if (tip[start] != ',') {
                    digits += tip[start];
                }
            }
            std::uint64_t count = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), count);
            return at == std::string::npos ? 0 : count;
        };
        const std::uint64_t lost = notQueued();
        // The disk takes them again: the beacons held in memory go out within the retry interval.
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (received + lost >= kFlood) {
                loop.quit();
            }
        });
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        look.start(5);
        loop.exec();
        bench.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);

        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_peak_MiB"] = std::max(peakFull, statusMiB("VmHWM"));
        bench.counters["resident_after_MiB"] = statusMiB("VmRSS");
        bench.counters["sent"] = static_cast<double>(received.load());
        bench.counters["not_queued"] = static_cast<double>(lost);
        if (received + lost != kFlood) {
            bench.SkipWithError("beacons were neither sent nor counted");
            break;
        }
        std::printf("the last word of the flood: %s\n", lastSaid.c_str());
    }
}
BENCHMARK(BM_FullDiskFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
