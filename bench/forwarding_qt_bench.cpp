// The forwarding: 100,000 queued SiDS frames drained to a loopback HTTP server in the same
// process, every one in order, with the frames per second and the resident memory; and the
// outbox alone through a queue of 1,000,000 entries, with its peak memory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>

#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/sids_forwarder.h"
#include "forwarding/sids.h"
#include "support/loopback_http_server.h"

namespace zephyra {
namespace {

constexpr std::uint32_t kQueuedFrames = 100000;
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

void BM_SidsDrainToLoopback(benchmark::State& bench) {
    for (auto _ : bench) {
        QTemporaryDir folder;
        Outbox::OpenResult opened = Outbox::open(folder.filePath("outbox").toStdString());
        if (!opened.outbox) {
            bench.SkipWithError(opened.reason.c_str());
            return;
        }
        Outbox& outbox = *opened.outbox;

        std::uint32_t expected = 0;
        std::uint64_t outOfOrder = 0;
        test::LoopbackHttpServer server([&](const test::SeenRequest& request) {
            if (request.body != frameBody(expected)) {
                ++outOfOrder;
            }
            ++expected;
            return test::PlannedAnswer{};
        });
        server.setKeepRequests(false);
        if (!server.listen()) {
            bench.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        const std::string url = server.url();
        outbox.openCursor(url);
        for (std::uint32_t n = 0; n < kQueuedFrames; ++n) {
            outbox.append(frameBody(n));
        }

        const double before = statusMiB("VmRSS");
        resetPeakMemory();
        const SystemClock clock;
        SidsForwarder sender(outbox, {url}, clock);
        QElapsedTimer elapsed;
        elapsed.start();
        sender.start();
        while (!sender.isIdle() && elapsed.elapsed() < kTimeoutMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds);

        bench.counters["frames_per_second"] = static_cast<double>(server.requestCount()) / seconds;
        bench.counters["resident_before_MiB"] = before;
        bench.counters["resident_peak_MiB"] = statusMiB("VmHWM");
        bench.counters["outbox_segments_left"] = static_cast<double>(outbox.segmentCount());
        if (server.requestCount() != kQueuedFrames || outOfOrder != 0) {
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
