// The imports fed in pieces against the whole-file imports over arbitrary bytes: the first byte
// chooses the piece size, the rest is read as a KISS log and as a SatNOGS export; both ways must
// give the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_state.h"
#include "sources/kiss_import.h"
#include "sources/satnogs_import.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"
#include "support/fixed_clock.h"
#include "support/headless_source_window.h"
#include "support/record_rows.h"

namespace {

using namespace zephyra;
using test::CollectingSink;
using test::StoredRows;

}  // namespace

// Runs each input through the KISS path, then the SatNOGS path, and aborts when the rows decoded
// piece by piece differ from the rows the whole-file import stored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const RegionalFormats regional = RegionalFormats::German();
    static const FixedClock clock(LocalReading{DateTime{2024, 3, 10, 9, 53, 3}, 250, 60});
    // An empty input has no byte to choose the piece size, so it is skipped.
    if (size == 0) {
        return 0;
    }
    // The piece size runs from 1 to 64; for example, a first byte of 130 gives 1 + 130 % 64 = 3.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    {
        TelemetryState& whole = fuzz::FreshState();
        HeadlessSourceWindow window(whole);
        ImportKissBytes({whole, window, regional}, bytes);
        // These stored rows are the reference that the piecewise sink must match.
        const std::vector<std::string> expected = StoredRows(whole);

        CollectingSink sink(regional);
        BeaconDecoder decoder(sink);
        KissFrameWalker walker(decoder);
        // Feeding the walker in fixed slices splits frames and escapes across calls; the last
        // slice may be shorter.
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            walker.feed(bytes.substr(at, piece));
        }
        // The rows are compared only while the store holds fewer than kStoreSize rows, so a full
        // store is never compared.
        if (expected.size() < static_cast<std::size_t>(kStoreSize) && expected != sink.rows) {
            std::abort();
        }
    }
    {
        TelemetryState& whole = fuzz::FreshState();
        HeadlessSourceWindow window(whole);
        // The whole-file import gets CR LF line ends unless the text already has some, while the
        // piecewise path reads the raw bytes.
        const bool rewrite = bytes.find("\r\n") == std::string_view::npos;
        const std::string text = rewrite ? WithCrLfLineEnds(bytes) : std::string(bytes);
        ImportSatnogsBytes({whole, window, regional, clock}, text);
        const std::vector<std::string> expected = StoredRows(whole);

        CollectingSink sink(regional);
        BeaconDecoder decoder(sink);
        SatnogsFrameMaker frames(decoder);
        ExportText exported(bytes);
        std::string failure;
        const std::optional<std::string> lineEnd = ExportLineEnd(exported, piece, failure);
        SatnogsLineWalker walker(exported, *lineEnd, piece);
        while (walker.next()) {
            // Each line's time and hex field go to the frame maker, which feeds the decoder and so
            // the sink.
            frames.takeLine(walker.time(), walker.hexHead(), walker.hexLength());
        }
        if (expected.size() < static_cast<std::size_t>(kStoreSize) && expected != sink.rows) {
            std::abort();
        }
    }
    return 0;
}
