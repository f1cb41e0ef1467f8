// The headless CSV batch as a user times it: the whole program run on the 1,000,000-beacon KISS
// log, beside the floor of reading that file and finding its FEND bytes in the same run; with
// the program's peak resident memory and a check that every beacon became a row. And the
// headless chart (--plot) of the same log beside the batch, with its peak resident memory.
//
// The floor reads the file in pieces of 1 MiB, as the batch does: a child started with
// posix_spawn shares this process's memory until it runs the program, and its peak resident
// memory counts this process's peak as well. Reading the file whole here would thus show up as
// the program's peak. The floor of reading it whole is measured after the last run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_files.h"
#include "support/process_runner.h"

namespace zephyra {
namespace {

/// The floor: read the file in pieces and find its FEND bytes.
double pieceFloorSeconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    std::string piece(1 << 20, '\0');
    std::size_t found = 0;
    for (ssize_t n = 0; (n = ::read(fd.get(), piece.data(), piece.size())) > 0;) {
        found += bench::countByte({piece.data(), static_cast<std::size_t>(n)},
                                  static_cast<char>(kiss::FEND));
    }
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The number of lines of the file at `path`, counted in pieces.
std::size_t lineCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string piece(1 << 20, '\0');
    std::size_t lines = 0;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        lines += bench::countByte({piece.data(), static_cast<std::size_t>(in.gcount())}, '\n');
    }
    return lines;
}

/// Runs the program with `args`; the seconds it took, or a negative number when it failed.
double timedRun(const std::string& program, const std::vector<std::string>& args, long& peakKb,
                std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    const test::ProcessResult result =
        test::RunProcess(program, args, {"LC_ALL=C"}, {}, std::chrono::seconds(120));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitCode != 0) {
        error = "unexpected exit status: " + result.err;
        return -1;
    }
    peakKb = std::max(peakKb, result.maxRssKb);
    return seconds;
}

// --plot of the log against --csv of the same log, run in turn; the time is --plot's. The goal
// is a ratio of at most 1.5 and a peak under 128 MB. It runs first, before the floor of reading
// the log whole raises this process's peak, which a child's peak would include.
void BM_PlotProcess(benchmark::State& bench) {
    const std::string program = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
    const std::string& log = bench::files().kissPath;
    const std::filesystem::path folder = std::filesystem::path(log).parent_path();
    const std::string csv = (folder / "report.csv").string();
    const std::string png = (folder / "chart.png").string();
    std::vector<double> plotTimes;
    std::vector<double> csvTimes;
    long plotPeakKb = 0;
    long csvPeakKb = 0;
    std::string error;
    for (auto _ : bench) {
        const double csvSeconds = timedRun(program, {"--csv", csv, log}, csvPeakKb, error);
        const double plotSeconds = timedRun(program, {"--plot", png, log}, plotPeakKb, error);
        if (csvSeconds < 0 || plotSeconds < 0) {
            bench.SkipWithError(error.c_str());
            return;
        }
        bench.SetIterationTime(plotSeconds);
        plotTimes.push_back(plotSeconds);
        csvTimes.push_back(csvSeconds);
    }
    std::string signature(8, '\0');
    std::ifstream(png, std::ios::binary).read(signature.data(), 8);
    if (signature != "\x89PNG\r\n\x1a\n") {
        bench.SkipWithError("no PNG written");
        return;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double plotTotal = 0;
    double csvTotal = 0;
    for (std::size_t i = 0; i < plotTimes.size(); ++i) {
        plotTotal += plotTimes[i];
        csvTotal += csvTimes[i];
    }
    bench.counters["plot_median_ms"] = 1000 * median(plotTimes);
    bench.counters["plot_worst_ms"] = 1000 * *std::max_element(plotTimes.begin(), plotTimes.end());
    bench.counters["csv_median_ms"] = 1000 * median(csvTimes);
    bench.counters["ratio"] = plotTotal / csvTotal;
    bench.counters["ratio_of_medians"] = median(plotTimes) / median(csvTimes);
    bench.counters["plot_peak_rss_MB"] = static_cast<double>(plotPeakKb) / 1024;
    bench.counters["csv_peak_rss_MB"] = static_cast<double>(csvPeakKb) / 1024;
    bench.counters["png_kB"] = static_cast<double>(std::filesystem::file_size(png)) / 1024;
}
BENCHMARK(BM_PlotProcess)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_BatchProcess(benchmark::State& bench) {
    const std::string program = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
    const std::string& log = bench::files().kissPath;
    const std::string out = (std::filesystem::path(log).parent_path() / "report.csv").string();
    double processTotal = 0;
    double floorTotal = 0;
    long peakKb = 0;
    for (auto _ : bench) {
        floorTotal += pieceFloorSeconds(log);
        const auto start = std::chrono::steady_clock::now();
        const test::ProcessResult result =
            test::RunProcess(program, {"--csv", out, log}, {"LC_ALL=C"});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            bench.SkipWithError(("unexpected exit status: " + result.err).c_str());
            return;
        }
        bench.SetIterationTime(seconds);
        processTotal += seconds;
        peakKb = std::max(peakKb, result.maxRssKb);
    }
    const std::size_t rows = lineCount(out) - 1;
    if (rows != static_cast<std::size_t>(bench::kKissBeacons)) {
        bench.SkipWithError(("rows written: " + std::to_string(rows)).c_str());
        return;
    }
    const auto n = static_cast<double>(bench.iterations());
    double wholeFloorTotal = 0;
    for (int i = 0; i < bench.iterations(); ++i) {
        wholeFloorTotal += bench::floorSeconds(log, true);
    }
    // The goal is measured against reading the file whole and finding its FENDs.
    bench.counters["floor_whole_ms"] = 1000 * wholeFloorTotal / n;
    bench.counters["ratio"] = processTotal / wholeFloorTotal;
    bench.counters["batch_ms"] = 1000 * processTotal / n;
    bench.counters["floor_pieces_ms"] = 1000 * floorTotal / n;
    bench.counters["ratio_to_pieces"] = processTotal / floorTotal;
    bench.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024;
    bench.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(log)) / (1 << 20);
    bench.counters["rows"] = static_cast<double>(rows);
    bench.counters["report_MB"] = static_cast<double>(std::filesystem::file_size(out)) / (1 << 20);
}
BENCHMARK(BM_BatchProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephyra

BENCHMARK_MAIN();
