// The headless batch as a user times it: the whole program run on the 1,000,000-beacon KISS log
// with --csv, --json and --influx, each beside the floor of reading that file whole, finding its
// FEND bytes and writing as many bytes as that output has, fsynced (bench/floor_rw.c, built with
// cc -O2), in alternating runs; with the program's peak resident memory and a check that every
// beacon became a line. And the headless chart (--plot) of the same log beside the batch, with
// its peak resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_files.h"
#include "support/process_runner.h"

namespace zephyra {
namespace {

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// --plot of the log against --csv of the same log, run in turn; the time is --plot's. The goal
// is a ratio of at most 1.5 and a peak under 128 MB.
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

/// The floor program (bench/floor_rw.c) built with `cc -O2` (or $CC) into `folder`; empty,
/// with `error` set, when it cannot be built.
std::string buildFloor(const std::filesystem::path& folder, std::string& error) {
    const char* compiler = std::getenv("CC");
    const std::string cc = compiler != nullptr && *compiler != '\0' ? compiler : "/usr/bin/cc";
    const std::string program = (folder / "floor_rw").string();
    const test::ProcessResult built =
        test::RunProcess(cc, {"-O2", "-o", program, ZEPHYRA_SOURCE_DIR "/bench/floor_rw.c"},
                         {"PATH=/usr/bin:/bin"}, {}, std::chrono::seconds(120));
    if (built.exitCode != 0) {
        error = "the floor could not be built with " + cc + ": " + built.err;
        return {};
    }
    return program;
}

// `option` (--csv, --json, --influx) over the 1,000,000-beacon log, into `outName`, beside the
// floor: floor_rw reads the log whole, finds its FENDs and writes as many bytes as the output
// has to a new file, fsynced, as a safe writer must. Five pairs, floor and batch in turn; the
// goal is a ratio of the medians of at most 2.5 and a peak of at most 32 MB, with every beacon
// a line after the `headerLines` (every beacon of the log has a reception time).
void BM_BatchProcess(benchmark::State& bench, const char* option, const char* outName,
                     std::size_t headerLines) {
    const std::string program = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
    const std::string& log = bench::files().kissPath;
    const std::filesystem::path folder = std::filesystem::path(log).parent_path();
    const std::string out = (folder / outName).string();
    const std::string floorOut = (folder / "floor.out").string();
    std::string error;
    const std::string floor = buildFloor(folder, error);
    long peakKb = 0;
    // A first run gives the output's size, which the floor writes.
    if (floor.empty() || timedRun(program, {option, out, log}, peakKb, error) < 0) {
        bench.SkipWithError(error.c_str());
        return;
    }
    const std::string reportBytes = std::to_string(std::filesystem::file_size(out));
    std::vector<double> batchTimes;
    std::vector<double> floorTimes;
    for (auto _ : bench) {
        long floorPeakKb = 0;
        const double floorSeconds =
            timedRun(floor, {log, floorOut, reportBytes}, floorPeakKb, error);
        const double batchSeconds = timedRun(program, {option, out, log}, peakKb, error);
        if (floorSeconds < 0 || batchSeconds < 0) {
            bench.SkipWithError(error.c_str());
            return;
        }
        bench.SetIterationTime(batchSeconds);
        floorTimes.push_back(floorSeconds);
        batchTimes.push_back(batchSeconds);
    }
    const std::size_t rows = lineCount(out) - headerLines;
    if (rows != static_cast<std::size_t>(bench::kKissBeacons)) {
        bench.SkipWithError(("rows written: " + std::to_string(rows)).c_str());
        return;
    }
    bench.counters["batch_median_ms"] = 1000 * median(batchTimes);
    bench.counters["floor_median_ms"] = 1000 * median(floorTimes);
    bench.counters["ratio"] = median(batchTimes) / median(floorTimes);
    bench.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024;
    bench.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(log)) / (1 << 20);
    bench.counters["rows"] = static_cast<double>(rows);
    bench.counters["output_MB"] = static_cast<double>(std::filesystem::file_size(out)) / (1 << 20);
    std::filesystem::remove(out);
    std::filesystem::remove(floorOut);
}
BENCHMARK_CAPTURE(BM_BatchProcess, csv, "--csv", "report.csv", 1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BatchProcess, json, "--json", "beacons.json", 0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BatchProcess, influx, "--influx", "beacons.lp", 0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephyra

BENCHMARK_MAIN();
