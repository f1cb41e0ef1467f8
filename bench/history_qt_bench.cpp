// Redrawing the history chart with 1,000,000 beacons at 1200 x 600: the whole range and a zoom
// to a tenth, one channel and two on two axes; and summarising the extremes as reading ends.
// The goal is one frame at 60 Hz (16 ms) once the beacons are read.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "window/history_painter.h"

namespace {

using namespace zephyra;

constexpr std::size_t kBeacons = 1'000'000;
const QSize kSize(1200, 600);

/// A million beacons ten seconds apart, with a gap of an hour every 50,000.
const HistoryData& Data() {
    static const HistoryData data = [] {
        HistoryData d;
        std::int64_t t = 1600000000000;
        std::array<std::int64_t, kChannelCount> raw{};
        for (std::size_t i = 0; i < kBeacons; ++i) {
            t += i % 50000 == 0 ? kMillisecondsPerHour : 10 * kMillisecondsPerSecond;
            raw[2] = 3800 + std::lround(200 * std::sin(static_cast<double>(i) / 5000));
            raw[6] = 250 + static_cast<std::int64_t>(i % 100);  // tenths of a degree
            d.append(t, raw, 0);
        }
        d.fileNames.push_back("bench.kss");
        d.updateExtremes();  // as reading a history ends
        return d;
    }();
    return data;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Redraw(benchmark::State& state, std::vector<int> channels, int zoomDivisor) {
    const HistoryData& data = Data();
    HistoryView view;
    view.channels = std::move(channels);
    ShowWholeRange(data, view, SystemClock());
    view.to = view.from + (view.to - view.from) / zoomDivisor;
    QImage image(kSize, QImage::Format_RGB32);
    double slowest = 0;
    double slowestCpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadCpuSeconds();
        {
            QPainter painter(&image);
            PaintHistoryChart(painter, kSize, data, view);
        }
        slowestCpu = std::max(slowestCpu, threadCpuSeconds() - startCpu);
        slowest = std::max(
            slowest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The slowest single redraw of a repetition: in wall time (which counts the time another
    // process had the core) and in this thread's processor time.
    state.counters["slowest_frame_ms"] = 1000 * slowest;
    state.counters["slowest_frame_cpu_ms"] = 1000 * slowestCpu;
}

// Summarising the extremes of two channels of a million beacons from scratch, as reading ends.
void BM_SummariseExtremes(benchmark::State& state) {
    const HistoryData& data = Data();
    for (auto _ : state) {
        ExtremaPyramid volts;
        ExtremaPyramid temperatures;
        volts.update(data.values[2]);
        temperatures.update(data.values[6]);
        benchmark::DoNotOptimize(volts.covered() + temperatures.covered());
    }
}

void BM_RedrawWholeRangeOneChannel(benchmark::State& state) {
    Redraw(state, {2}, 1);
}
void BM_RedrawWholeRangeTwoAxes(benchmark::State& state) {
    Redraw(state, {2, 6}, 1);
}
void BM_RedrawTenthOneChannel(benchmark::State& state) {
    Redraw(state, {2}, 10);
}
void BM_RedrawTenthTwoAxes(benchmark::State& state) {
    Redraw(state, {2, 6}, 10);
}

/// The slowest repetition, beside the mean and median.
double Worst(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

#define HISTORY_BENCHMARK(name)             \
    BENCHMARK(name)                         \
        ->Repetitions(9)                    \
        ->ComputeStatistics("worst", Worst) \
        ->ReportAggregatesOnly(true)        \
        ->Unit(benchmark::kMillisecond)

HISTORY_BENCHMARK(BM_RedrawWholeRangeOneChannel);
HISTORY_BENCHMARK(BM_RedrawWholeRangeTwoAxes);
HISTORY_BENCHMARK(BM_RedrawTenthOneChannel);
HISTORY_BENCHMARK(BM_RedrawTenthTwoAxes);
HISTORY_BENCHMARK(BM_SummariseExtremes);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
