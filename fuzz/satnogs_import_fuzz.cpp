// The SatNOGS CSV import and the line-end rewrite over arbitrary bytes, with a window without a
// screen and a fixed clock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_state.h"
#include "sources/satnogs_import.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"
#include "support/fixed_clock.h"
#include "support/headless_source_window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyra;
    static const RegionalFormats regional = RegionalFormats::UnitedStates();
    static const FixedClock clock(LocalReading{DateTime{2024, 3, 10, 9, 53, 3}, 250, 0});
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TelemetryState& state = fuzz::FreshState();
    HeadlessSourceWindow window(state);
    ImportSatnogsBytes({state, window, regional, clock}, bytes);
    if (state.RecordCount < 0 || state.RecordCount > kStoreSize || window.pointerBusy()) {
        std::abort();
    }

    // A rewritten text without CR LF has one line per LF-separated piece.
    if (bytes.find("\r\n") == std::string_view::npos) {
        const std::string rewritten = WithCrLfLineEnds(bytes);
        std::size_t pieces = bytes.empty() ? 0 : 1 + std::count(bytes.begin(), bytes.end(), '\n');
        if (!bytes.empty() && bytes.back() == '\n') {
            --pieces;
        }
        ExportText text(rewritten);
        SatnogsLineWalker walker(text, kCrLf, rewritten.size() + 4);
        while (walker.next()) {
        }
        if (walker.linesRead() != pieces) {
            std::abort();
        }
    }
    return 0;
}
