// The main window's memory: idle after start-up, after opening a KISS log that holds one frame
// of 100 MB, and after the 1,000,000-beacon log, each with the process's peak and present
// resident memory. The goal is a window that stays under 100 MB whatever it opens.
//
// The peak only grows, so the cases run in this order, each measured after the one before: the
// idle window first, the one huge frame next, the long log last.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "bench_files.h"
#include "core/clock.h"
#include "core/regional.h"
#include "sources/kiss_format.h"
#include "support/collected_messages.h"
#include "window/form1.h"

namespace zephyra {
namespace {

using bench::peakMegabytes;

constexpr std::size_t kHugeFrameBytes = std::size_t{100} << 20;

/// The process's resident memory in MB (VmRSS of /proc/self/status); 0 when unreadable.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::uint64_t kib = 0;
            const char* first = line.data() + line.find_first_of("0123456789");
            std::from_chars(first, line.data() + line.size(), kib);
            return static_cast<double>(kib) / 1024.0;
        }
    }
    return 0;
}

/// A KISS log of one data frame of kHugeFrameBytes (command byte 0, then every byte value in
/// turn, FEND and FESC escaped), written in pieces so that writing it costs little memory.
std::string writeHugeFrameLog(const QTemporaryDir& folder) {
    const std::string path = folder.filePath("huge.kss").toStdString();
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(kiss::FEND));
    std::string raw;
    std::string escaped;
    for (std::size_t at = 0; at < kHugeFrameBytes;) {
        raw.clear();
        for (; raw.size() < (std::size_t{1} << 20) && at < kHugeFrameBytes; ++at) {
            raw += static_cast<char>(at % 256);
        }
        escaped.clear();
        bench::appendFramed(escaped, raw);
        // Without the FENDs that appendFramed puts around each piece.
        out.write(escaped.data() + 1, static_cast<std::streamsize>(escaped.size() - 2));
    }
    out.put(static_cast<char>(kiss::FEND));
    return path;
}

/// The window as the program starts it (portable, in an empty folder), shown.
struct StartedWindow {
    StartedWindow() : window(state, regional, clock, &dropped) {
        window.Form_Load(folder.path());
        window.show();
        QApplication::processEvents();
    }
    QTemporaryDir folder;
    TelemetryState state;
    RegionalFormats regional = RegionalFormats::Posix();
    SystemClock clock;
    test::DroppedMessages dropped;
    Form1 window;
};

void reportMemory(benchmark::State& bench) {
    bench.counters["peak_rss_MB"] = peakMegabytes();
    bench.counters["rss_MB"] = residentMegabytes();
}

/// Opens `path` as the command line does and waits until it is shown.
double openAndShow(StartedWindow& started, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    started.window.openCommands().openFiles({path}, {});
    QApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WindowIdle(benchmark::State& bench) {
    for (auto _ : bench) {
        StartedWindow started;
        benchmark::DoNotOptimize(started.window.isVisible());
    }
    reportMemory(bench);
}
BENCHMARK(BM_WindowIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowOpensOneHugeFrame(benchmark::State& bench) {
    const QTemporaryDir folder;
    const std::string path = writeHugeFrameLog(folder);
    std::size_t hexText = 0;
    std::size_t frameLog = 0;
    for (auto _ : bench) {
        StartedWindow started;
        bench.SetIterationTime(openAndShow(started, path));
        hexText = started.state.FrameHexText.size();
        frameLog = started.state.FrameLog.size();
    }
    reportMemory(bench);
    bench.counters["hex_text_kB"] = static_cast<double>(hexText) / 1024;
    bench.counters["frame_log_kB"] = static_cast<double>(frameLog) / 1024;
}
BENCHMARK(BM_WindowOpensOneHugeFrame)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_WindowOpensMillionBeacons(benchmark::State& bench) {
    const std::string& path = bench::files().kissPath;
    std::int32_t records = 0;
    for (auto _ : bench) {
        StartedWindow started;
        bench.SetIterationTime(openAndShow(started, path));
        records = started.state.RecordCount;
    }
    reportMemory(bench);
    bench.counters["records"] = records;
}
BENCHMARK(BM_WindowOpensMillionBeacons)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephyra

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
