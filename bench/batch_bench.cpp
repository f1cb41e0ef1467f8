// The headless CSV batch as a user times it: the whole program run on the 1,000,000-beacon KISS
// log, beside the floor of reading that file whole and finding its FEND bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_files.h"
#include "core/decoder.h"
#include "sources/headless_source_window.h"
#include "sources/kiss_import.h"
#include "support/process_runner.h"

namespace zephyra {
namespace {

/// The size of the frame log the import builds for the file (measured once in this process).
double frameLogMegabytes(const std::string& path) {
    TelemetryState state;
    HeadlessSourceWindow window(state);
    const RegionalFormats regional = RegionalFormats::Posix();
    const FixedClock clock({});
    ImportKissBytes({state, window, regional, clock}, *ReadWholeFile(path));
    return static_cast<double>(state.FrameLog.size()) / (1 << 20);
}

void BM_BatchProcess(benchmark::State& bench) {
    const std::string program = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
    const std::string& log = bench::files().kissPath;
    const std::string out = (std::filesystem::path(log).parent_path() / "report.csv").string();
    double processTotal = 0;
    double floorTotal = 0;
    long peakKb = 0;
    for (auto _ : bench) {
        floorTotal += bench::floorSeconds(log, true);
        const auto start = std::chrono::steady_clock::now();
        const test::ProcessResult result =
            test::RunProcess(program, {"--csv", out, log}, {"LC_ALL=C"});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The store keeps 1000 of the million beacons: the batch says so and exits with 1.
        if (result.exitCode != 1) {
            bench.SkipWithError(("unexpected exit status: " + result.err).c_str());
            return;
        }
        bench.SetIterationTime(seconds);
        processTotal += seconds;
        peakKb = std::max(peakKb, result.maxRssKb);
    }
    const auto n = static_cast<double>(bench.iterations());
    const double fileMb = static_cast<double>(std::filesystem::file_size(log)) / (1 << 20);
    const double frameLogMb = frameLogMegabytes(log);
    bench.counters["batch_ms"] = 1000 * processTotal / n;
    bench.counters["floor_ms"] = 1000 * floorTotal / n;
    bench.counters["ratio"] = processTotal / floorTotal;
    bench.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024;
    bench.counters["file_MB"] = fileMb;
    bench.counters["framelog_MB"] = frameLogMb;
    bench.counters["memory_budget_MB"] = 4 * fileMb + frameLogMb;
}
BENCHMARK(BM_BatchProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephyra

BENCHMARK_MAIN();
