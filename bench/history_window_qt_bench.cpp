// The history window on the 1,000,000-beacon KISS log: from opening until every beacon is read
// (on its worker thread), sorted and shown over the whole range, and the first picture of the
// chart after it. The peak resident memory of the process is reported beside.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <chrono>

#include "bench_files.h"
#include "core/clock.h"
#include "support/event_loop_wait.h"
#include "support/fixed_clock.h"
#include "window/history_window.h"

namespace {

using namespace zephyra;

using bench::peakMegabytes;

void BM_HistoryWindowReadsTheLog(benchmark::State& state) {
    const std::string& path = bench::files().kissPath;
    const RegionalFormats regional = RegionalFormats::Posix();
    const FixedClock clock({});
    double readSeconds = 0;
    double paintSeconds = 0;
    std::size_t beacons = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        HistoryWindow window(nullptr, regional, clock, {path});
        window.resize(1200, 700);
        test::WaitForReading(window);
        const auto read = std::chrono::steady_clock::now();
        const QPixmap picture = window.chart()->grab();
        const auto painted = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(picture.size());
        readSeconds += std::chrono::duration<double>(read - start).count();
        paintSeconds += std::chrono::duration<double>(painted - read).count();
        beacons = window.data().size();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["read_s"] = readSeconds / iterations;
    state.counters["first_paint_ms"] = 1000 * paintSeconds / iterations;
    state.counters["beacons"] = static_cast<double>(beacons);
    state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_HistoryWindowReadsTheLog)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    bench::files();  // written before anything is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
