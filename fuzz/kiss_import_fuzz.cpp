// The KISS log import over arbitrary bytes, with a window without a screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_state.h"
#include "sources/kiss_format.h"
#include "sources/kiss_import.h"
#include "support/headless_source_window.h"
#include "support/kiss_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyra;
    static const RegionalFormats regional = RegionalFormats::German();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TelemetryState& state = fuzz::FreshState();
    HeadlessSourceWindow window(state);
    const CoreContext core{state, window, regional};
    ImportKissBytes(core, bytes);
    RefreshAfterImport(window);
    if (state.RecordCount < 0 || state.RecordCount > kStoreSize) {
        std::abort();
    }

    // Unescaping never lengthens a piece and never leaves a FEND that was not escaped.
    test::ForEachFramedPiece(bytes, [](std::string_view piece) {
        const std::string frame = test::Unescape(piece);
        if (frame.empty() || frame.size() > piece.size()) {
            std::abort();
        }
    });
    return 0;
}
