// The headless CSV batch as a user times it: the whole program run on the 1,000,000-beacon KISS
// log, beside the floor of reading that file and finding its FEND bytes in the same run; with
// the program's peak resident memory and a check that every beacon became a row.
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
