// Speed of the KISS log and SatNOGS CSV imports against the floor of reading the same file whole
// and finding its frame delimiters (FEND bytes, CR LF pairs), both measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench_files.h"
#include "sources/kiss_format.h"
#include "sources/kiss_import.h"
#include "sources/satnogs_import.h"
#include "support/fixed_clock.h"
#include "support/headless_source_window.h"

namespace zephyra {
namespace {

using bench::files;
using bench::floorSeconds;
using bench::peakMegabytes;

/// Times one import per iteration, with a fresh state each time, beside the floor of the same
/// file measured in the same iteration.
template <typename Import>
void runImport(benchmark::State& bench, const std::string& path, bool kiss, Import import) {
    const RegionalFormats regional = RegionalFormats::Posix();
    const FixedClock clock({});
    double importTotal = 0;
    double floorTotal = 0;
    std::size_t logSize = 0;
    for (auto _ : bench) {
        // The floor is read first and outside the timed span, so its time reaches only `floor_ms`
        // and `ratio`, never the iteration time.
        floorTotal += floorSeconds(path, kiss);
        // A new state and headless window every iteration, so no import inherits the frame log or
        // records of the one before.
        auto state = std::make_unique<TelemetryState>();
        HeadlessSourceWindow window(*state);
        const SourceContext sources{*state, window, regional, clock};
        // The clock starts after the state, window and context are built, so only the import call
        // itself is timed.
        const auto start = std::chrono::steady_clock::now();
        import(sources, path);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Every benchmark here uses manual time, so Google Benchmark reports this span rather than
        // the whole loop body with the floor read.
        bench.SetIterationTime(seconds);
        importTotal += seconds;
        // Only the last iteration's frame-log size is kept for the `framelog_MB` counter.
        logSize = state->FrameLog.size();
        // Reading the log text keeps the import's work observable, so the compiler cannot drop it.
        benchmark::DoNotOptimize(state->FrameLog.text().data());
    }
    const auto n = static_cast<double>(bench.iterations());
    bench.counters["import_ms"] = 1000 * importTotal / n;
    bench.counters["floor_ms"] = 1000 * floorTotal / n;
    // A ratio of total to total, so 3 iterations of 120 ms import against 40 ms floor give 360 /
    // 120 = 3.
    bench.counters["ratio"] = importTotal / floorTotal;
    // Bytes to MiB: 1 << 20 is 1,048,576.
    bench.counters["framelog_MB"] = static_cast<double>(logSize) / (1 << 20);
    bench.counters["peak_rss_MB"] = peakMegabytes();
    // Bytes processed is the file size times the iterations, which makes the report show a
    // throughput.
    bench.SetBytesProcessed(bench.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_KissFloor(benchmark::State& bench) {
    for (auto _ : bench) {
        // `true` makes the floor look for FEND bytes, as in a KISS log; the SatNOGS floor below
        // passes `false` for CR LF pairs.
        bench.SetIterationTime(floorSeconds(files().kissPath, true));
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(
                                                     std::filesystem::file_size(files().kissPath)));
}
BENCHMARK(BM_KissFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KissImport(benchmark::State& bench) {
    // The lambda fits `ImportKissFile` to the `Import` call that `runImport` times.
    runImport(bench, files().kissPath, true,
              [](const SourceContext& sources, const std::string& path) {
                  ImportKissFile(sources, path);
              });
}
BENCHMARK(BM_KissImport)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SatnogsFloor(benchmark::State& bench) {
    for (auto _ : bench) {
        bench.SetIterationTime(floorSeconds(files().csvPath, false));
    }
    bench.SetBytesProcessed(bench.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(files().csvPath)));
}
BENCHMARK(BM_SatnogsFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SatnogsImport(benchmark::State& bench) {
    runImport(bench, files().csvPath, false,
              [](const SourceContext& sources, const std::string& path) {
                  ImportSatnogsCsv(sources, path);
              });
}
BENCHMARK(BM_SatnogsImport)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephyra

// Google Benchmark's own main, which parses its flags and runs each registered benchmark.
BENCHMARK_MAIN();
