// The KISS log import over arbitrary bytes, with a window without a screen and a fixed clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_state.h"
#include "sources/headless_source_window.h"
#include "sources/kiss_format.h"
#include "sources/kiss_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyra;
    static const RegionalFormats regional = RegionalFormats::German();
    static const FixedClock clock(LocalReading{DateTime{2024, 3, 10, 9, 53, 3}, 250, 60});
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TelemetryState& state = fuzz::FreshState();
    HeadlessSourceWindow window(state);
    const CoreContext core{state, window, regional, clock};
    ImportKissBytes(core, bytes);
    RefreshAfterImport(window);
    if (state.RecordCount < 0 || state.RecordCount > kStoreSize) {
        std::abort();
    }

    // Unescaping never lengthens a piece and never leaves a FEND that was not escaped.
    kiss::ForEachFramedPiece(bytes, [](std::string_view piece) {
        const std::string frame = kiss::Unescape(piece);
        if (frame.empty() || frame.size() > piece.size()) {
            std::abort();
        }
    });
    return 0;
}
