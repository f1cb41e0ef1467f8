// The imports fed in pieces give exactly what the whole-file imports give: random KISS logs
// (escapes, stray escapes, timestamps, long frames, frames no FEND closes) cut into random
// pieces, and random SatNOGS exports (duplicates, odd hex, long lines, bare LF) read from their
// end in random piece sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/window_store.h"
#include "sources/kiss_import.h"
#include "sources/satnogs_import.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"
#include "support/fixed_clock.h"
#include "support/import_test_support.h"
#include "support/record_rows.h"

namespace zephyra::test {
namespace {

/// A window that keeps the frame log lines it is given.
class LogWindow : public HeadlessSourceWindow {
public:
    using HeadlessSourceWindow::HeadlessSourceWindow;
    void appendFrameLogLine(std::string_view line) override { log += line; }
    std::string log;
};

/// A state, a window and the formats of one import.
struct ImportRun {
    ImportRun() : window(state), core{state, window, regional} {}
    SourceContext sources() { return {state, window, regional, clock}; }
    std::vector<std::string> storedRows() const { return StoredRows(state); }
    TelemetryState state;
    LogWindow window;
    RegionalFormats regional = RegionalFormats::German();
    FixedClock clock{LocalReading{DateTime{2024, 3, 10, 9, 53, 3}, 250, 0}};
    CoreContext core;
};

/// The decoded beacons of one reading, as record lines, and the reception time it ends with.
struct BeaconRun {
    RegionalFormats regional = RegionalFormats::German();
    CollectingSink sink{regional};
    BeaconDecoder decoder{sink};
    std::string timeText(const ReceptionTime& time) const {
        std::string text;
        AppendReceptionTimeText(text, time, regional);
        return text;
    }
};

using Random = std::mt19937;

std::size_t Pick(Random& rng, std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng);
}

std::string RandomBytes(Random& rng, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        // Escape and frame bytes often, so that they meet the piece boundaries.
        const std::size_t kind = Pick(rng, 0, 9);
        bytes += kind == 0 ? '\xC0' : kind == 1 ? '\xDB' : static_cast<char>(Pick(rng, 0, 255));
    }
    return bytes;
}

/// The bytes of one unescaped frame of a random kind.
std::string RandomFrame(Random& rng) {
    switch (Pick(rng, 0, 6)) {
        case 0:
        case 1: {
            std::string beacon = NumberedKissBeacon(static_cast<std::uint32_t>(rng()));
            const std::string payload = RandomBytes(rng, 30);
            beacon.replace(14, 30, payload);
            if (Pick(rng, 0, 7) == 0) {
                beacon[6] = 'X';  // another satellite
            }
            return beacon;
        }
        case 2: {
            std::uint64_t ms = 1710064383123ull + rng();
            if (Pick(rng, 0, 7) == 0) {
                ms |= std::uint64_t{1} << 63;
            }
            return NumericTimestamp(ms);
        }
        case 3: {
            // A text timestamp with text before it, "UTC" early now and then.
            std::string frame = "\x09" + RandomBytes(rng, Pick(rng, 0, 40));
            if (Pick(rng, 0, 4) == 0) {
                frame += "UTC";
            }
            return frame + "2024-03-1" + std::to_string(Pick(rng, 0, 9)) + " 09:53:03.123 UTC";
        }
        case 4: {
            // A long frame; a timestamp's "UTC" may lie far beyond the first 256 bytes.
            std::string frame = Pick(rng, 0, 1) == 0 ? std::string("\x09") : std::string("\x01");
            frame += RandomBytes(rng, Pick(rng, 200, 3000));
            frame += "2024-03-11 10:00:00.000 UTC" + RandomBytes(rng, Pick(rng, 0, 300));
            return frame;
        }
        case 5:
            return RandomBytes(rng, Pick(rng, 1, 60));
        default:
            return {};  // two FENDs side by side
    }
}

std::string RandomKissLog(Random& rng) {
    std::string log = Pick(rng, 0, 2) == 0 ? std::string("lead-in") : std::string();
    const std::size_t frames = Pick(rng, 0, 60);
    for (std::size_t i = 0; i < frames; ++i) {
        log += '\xC0';
        std::string escaped = Escape(RandomFrame(rng));
        // Stray escape bytes: before any byte, and at a frame's end.
        if (!escaped.empty() && Pick(rng, 0, 5) == 0) {
            escaped.insert(Pick(rng, 0, escaped.size()), 1, '\xDB');
        }
        log += escaped;
    }
    if (Pick(rng, 0, 3) != 0) {
        log += '\xC0';
    }
    return log;
}

/// Feeds `bytes` to `walker` in random pieces of 1 to `largest` bytes.
void FeedInPieces(KissFrameWalker& walker, std::string_view bytes, Random& rng,
                  std::size_t largest) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), Pick(rng, 1, largest));
        walker.feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

TEST(StreamedKissImport, PiecesGiveTheRecordsAndLogOfTheWholeFile) {
    Random rng(20240310);
    std::size_t rows = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::string log = RandomKissLog(rng);
        const std::size_t largest = std::vector<std::size_t>{1, 3, 64, 4096}[round % 4];

        ImportRun whole;
        whole.state.RxTimeText = "before";
        ImportKissBytes(whole.core, log);

        BeaconRun streamed;
        KissFrameWalker walker(streamed.decoder, {"before", std::nullopt, std::nullopt});
        FeedInPieces(walker, log, rng, largest);
        ASSERT_EQ(whole.storedRows(), streamed.sink.rows);
        rows += streamed.sink.rows.size();
        ASSERT_EQ(whole.state.RxTimeText, streamed.timeText(walker.time()));

        // Into the window's store, pieces give the same log, hex texts and frame buffer as well.
        ImportRun logged;
        logged.state.RxTimeText = "before";
        WindowStore store(logged.core, FrameLogLines::Length);
        KissFrameWalker loggingWalker(store, {"before", std::nullopt, std::nullopt});
        FeedInPieces(loggingWalker, log, rng, largest);
        ASSERT_EQ(whole.window.log, logged.window.log);
        ASSERT_EQ(whole.storedRows(), logged.storedRows());
        ASSERT_EQ(whole.state.FrameHexText, logged.state.FrameHexText);
        ASSERT_EQ(whole.state.RxTimeText, logged.state.RxTimeText);
        ASSERT_EQ(whole.state.FrameBuffer, logged.state.FrameBuffer);
    }
    // The random logs hold beacons enough to mean something.
    EXPECT_LT(2000u, rows);
}

TEST(StreamedKissImport, LongFrameKeepsItsTimestampAndLength) {
    // A 1 MiB timestamp frame whose "UTC" ends it, fed in 4 KiB pieces, then a beacon.
    const std::string stamp = "\x09" + std::string(1 << 20, 'x') + "2024-03-11 10:00:00.000 UTC";
    const std::string log =
        "\xC0" + Escape(stamp) + "\xC0" + Escape(NumberedKissBeacon(5)) + "\xC0";
    BeaconRun streamed;
    KissFrameWalker walker(streamed.decoder);
    Random rng(1);
    FeedInPieces(walker, log, rng, 4096);
    ASSERT_EQ(1u, streamed.sink.rows.size());
    EXPECT_EQ(0u, streamed.sink.rows[0].find("2024-03-11 10:00:00.000 UTC;"))
        << streamed.sink.rows[0];
}

/// A random export line.
std::string RandomLine(Random& rng, const std::string& previous, bool bareLf) {
    const std::string time = "2024-03-10 09:53:" + std::to_string(10 + Pick(rng, 0, 49));
    switch (Pick(rng, 0, 8)) {
        case 0:
            return previous;  // an adjacent duplicate
        case 1: {
            std::string line = SatnogsLine(time, RandomBytes(rng, Pick(rng, 200, 1500)));
            if (Pick(rng, 0, 1) == 0) {
                line += "||observer";
            }
            return line;
        }
        case 2:
            return SatnogsLine(time, SatnogsBeacon(static_cast<std::uint32_t>(rng()))) + "F";
        case 3:
            return time.substr(0, Pick(rng, 0, 21));
        case 4:
            // A bare LF inside a line of a CR LF export stays in the line.
            return bareLf ? std::string("x|") : SatnogsLine(time, "ab") + "\n" + time;
        default: {
            std::string frame = SatnogsBeacon(static_cast<std::uint32_t>(rng()));
            frame.replace(13, 30, RandomBytes(rng, 30));
            std::string line = SatnogsLine(time, frame);
            if (Pick(rng, 0, 3) == 0) {
                line = LowerAscii(line);
            }
            if (Pick(rng, 0, 3) == 0) {
                line += "||SONIKS: Station_22";
            }
            return line;
        }
    }
}

std::string RandomExport(Random& rng, bool bareLf) {
    std::string text;
    std::string previous = "2024-03-10 09:53:03|00";
    const std::size_t lines = Pick(rng, 0, 40);
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = RandomLine(rng, previous, bareLf);
        if (bareLf) {
            std::erase(line, '\r');
        }
        text += line;
        if (i + 1 < lines || Pick(rng, 0, 1) == 0) {
            text += bareLf ? "\n" : "\r\n";
        }
        previous = std::move(line);
    }
    return text;
}

TEST(StreamedSatnogsImport, PiecesFromTheEndGiveTheRecordsOfTheWholeFile) {
    Random rng(20240311);
    TempFolder folder;
    std::size_t rows = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const bool bareLf = round % 3 == 0;
        const std::string text = RandomExport(rng, bareLf);
        const std::size_t piece = std::vector<std::size_t>{4, 5, 17, 300, 1 << 16}[round % 5];

        // The window imports an export without CR LF after rewriting its LFs.
        ImportRun whole;
        const bool rewrite = text.find("\r\n") == std::string::npos;
        ImportSatnogsBytes(whole.sources(), rewrite ? WithCrLfLineEnds(text) : text);

        const std::string path = folder.write("export.csv", text);
        BeaconRun streamed;
        HeldReceptionTime time;
        ASSERT_EQ("", ReadSatnogsFile(path, streamed.decoder, time, piece));
        ASSERT_EQ(whole.storedRows(), streamed.sink.rows) << "piece size " << piece;
        rows += streamed.sink.rows.size();
        ASSERT_EQ(text, ReadBytes(path));
    }
    EXPECT_LT(1000u, rows);
}

}  // namespace
}  // namespace zephyra::test
