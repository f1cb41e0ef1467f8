// Decoding speed of one beacon: to numbers, as the batch and the history take it, and into the
// window's store with its texts and frame log; and of the hex helpers.
#include <benchmark/benchmark.h>

#include <string>

#include "core/byte_fields.h"
#include "core/decoder.h"
#include "support/beacon_builder.h"
#include "support/fixed_clock.h"
#include "support/headless_window.h"

namespace zephyra {
namespace {

// Each iteration decodes the same beacon into the store. When the store is full, it is emptied and
// the frame log cleared, so any number of iterations fits.
void BM_DecodeBeacon(benchmark::State& bench) {
    TelemetryState state;
    HeadlessWindow window(state);
    const RegionalFormats regional = RegionalFormats::German();
    const CoreContext core{state, window, regional};
    const std::string frame = test::KissBeacon(test::TypicalFields());
    // The whole frame, command byte included, goes into FrameBuffer, while the hex text starts one
    // byte later, after that byte.
    for (std::size_t k = 0; k < frame.size(); ++k) {
        state.FrameBuffer[k] = static_cast<std::uint8_t>(frame[k]);
    }
    state.RxTimeText = "2022-01-26 12:34:56.789 UTC";
    AppendHex(state.FrameHexText,
              {reinterpret_cast<const std::uint8_t*>(frame.data()) + 1, frame.size() - 1});
    for (auto _ : bench) {
        DecodeBeacon(core);
        if (state.RecordCount == kStoreSize) {
            state.resetStore();
            state.FrameLog.clear();  // keep the log's growth, not its size, in the measurement
        }
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DecodeBeacon);

void BM_DecodeBeaconNumbers(benchmark::State& bench) {
    const std::string frame = test::KissBeacon(test::TypicalFields());
    FrameValue value;
    // value only points into frame, which must stay alive for the whole loop.
    value.bytes = {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()};
    value.length = frame.size();
    for (auto _ : bench) {
        // Passing the pointer each time stops the compiler from treating the input as fixed and
        // moving the decode out of the loop.
        benchmark::DoNotOptimize(value.bytes.data());
        const std::optional<Beacon> beacon = DecodeBeaconNumbers(value);
        benchmark::DoNotOptimize(beacon);
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DecodeBeaconNumbers);

void BM_AppendHexOfABeacon(benchmark::State& bench) {
    const std::string frame = test::KissBeacon(test::TypicalFields());
    std::string out;
    for (auto _ : bench) {
        out.clear();
        // The 43 bytes after the command byte, which matches the 43 passed to SetBytesProcessed.
        AppendHex(out, {reinterpret_cast<const std::uint8_t*>(frame.data()) + 1, 43});
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetBytesProcessed(bench.iterations() * 43);
}
BENCHMARK(BM_AppendHexOfABeacon);

void BM_HexTextToLongPairs(benchmark::State& bench) {
    // Eight two-digit pairs, upper and lower case mixed, which matches the 8 items counted per
    // iteration.
    const std::string hex = "848A00FF1E2Dc0db";
    for (auto _ : bench) {
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < hex.size(); k += 2) {
            sum += HexTextToLong(std::string_view(hex).substr(k, 2));
        }
        benchmark::DoNotOptimize(sum);
    }
    bench.SetItemsProcessed(bench.iterations() * 8);
}
BENCHMARK(BM_HexTextToLongPairs);

}  // namespace
}  // namespace zephyra

BENCHMARK_MAIN();
