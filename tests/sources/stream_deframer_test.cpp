// The stream deframer: frames cut from a byte stream whatever its split into arrivals, the
// bytes that belong to no frame, and the cap on an unfinished frame.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sources/stream_deframer.h"
#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using kiss::DeframedFrame;
using kiss::StreamDeframer;
using test::PrintTo;
using test::RowName;
using Frames = std::vector<std::string>;

/// The frames as they came over the wire.
Frames Wires(const std::vector<DeframedFrame>& frames) {
    // Collects the wire field of each frame in order, that is the bytes as received with both
    // FENDs and any escapes, so a whole list can be compared in one EXPECT_EQ.
    Frames wires;
    for (const DeframedFrame& f : frames) {
        wires.push_back(f.wire);
    }
    return wires;
}

/// The frames unescaped.
Frames Unescaped(const std::vector<DeframedFrame>& frames) {
    // Collects each frame's unescaped content, without its FENDs, in arrival order.
    Frames unescaped;
    for (const DeframedFrame& f : frames) {
        unescaped.push_back(f.frame);
    }
    return unescaped;
}

/// Feeds `stream` in pieces that end at the given offsets and collects all frames.
std::vector<DeframedFrame> feedSplit(StreamDeframer& deframer, std::string_view stream,
                                     const std::vector<std::size_t>& cuts) {
    // Cuts must be ascending offsets no larger than the stream size. Each arrival runs from the
    // previous cut to the next, and the last arrival takes whatever follows the final cut, which
    // may be empty. For a six-byte stream and cuts {2}, the arrivals are bytes 0–1 and 2–5.
    std::vector<DeframedFrame> frames;
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
        for (DeframedFrame& f : deframer.feed(stream.substr(from, to - from))) {
            frames.push_back(std::move(f));
        }
        from = to;
    }
    // When the last cut is the stream's end, this feeds an empty arrival, so every case also sees
    // one.
    for (DeframedFrame& f : deframer.feed(stream.substr(from))) {
        frames.push_back(std::move(f));
    }
    return frames;
}

// One stream and what the deframer must make of it, whichever way the stream is split into
// arrivals.
struct DeframeCase {
    const char* name;
    std::string stream;
    Frames frames;
    Frames unescaped;     ///< the same frames between their FENDs, unescaped
    std::size_t pending;  ///< bytes left waiting after the whole stream
};

class DeframeTest : public testing::TestWithParam<DeframeCase> {};

TEST_P(DeframeTest, WholeStreamInOneArrival) {
    const DeframeCase& c = GetParam();
    StreamDeframer deframer;
    const std::vector<DeframedFrame> frames = deframer.feed(c.stream);
    EXPECT_EQ(c.frames, Wires(frames));
    EXPECT_EQ(c.unescaped, Unescaped(frames));
    EXPECT_EQ(c.pending, deframer.pendingBytes());
}

TEST_P(DeframeTest, SplitIntoTwoArrivalsAtEveryOffset) {
    const DeframeCase& c = GetParam();
    // Runs from cut 0 to cut size inclusive. At both ends the whole stream arrives at once next to
    // an empty arrival, and every cut between splits it somewhere, including inside an escape pair
    // or between two FENDs.
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        StreamDeframer deframer;
        const std::vector<DeframedFrame> frames = feedSplit(deframer, c.stream, {cut});
        EXPECT_EQ(c.frames, Wires(frames));
        EXPECT_EQ(c.unescaped, Unescaped(frames));
        EXPECT_EQ(c.pending, deframer.pendingBytes());
    }
}

TEST_P(DeframeTest, OneByteAtATime) {
    const DeframeCase& c = GetParam();
    std::vector<std::size_t> cuts;
    // Cuts 1 to size−1 make every arrival a single byte; an empty stream gets no cuts and is fed
    // once as an empty arrival.
    for (std::size_t k = 1; k < c.stream.size(); ++k) {
        cuts.push_back(k);
    }
    StreamDeframer deframer;
    const std::vector<DeframedFrame> frames = feedSplit(deframer, c.stream, cuts);
    EXPECT_EQ(c.frames, Wires(frames));
    EXPECT_EQ(c.unescaped, Unescaped(frames));
    EXPECT_EQ(c.pending, deframer.pendingBytes());
}

// A pending count of 1 after a closing FEND shows that this FEND is kept as the opener of the next
// frame, so in SharedFend one FEND both ends "A" and starts "Bb". Runs of FENDs give no empty
// frames. Bytes before the first FEND, and a stream with no FEND, leave nothing waiting. The
// unescaped form maps DB DC to C0 and DB DD to DB, while a DB just before the FEND stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Streams, DeframeTest,
    testing::Values(DeframeCase{"SharedFend",
                                Bytes({0xC0, 'A', 0xC0, 'B', 'b', 0xC0}),
                                {Bytes({0xC0, 'A', 0xC0}), Bytes({0xC0, 'B', 'b', 0xC0})},
                                {"A", "Bb"},
                                1},
                    DeframeCase{"FendPerSide",
                                Bytes({0xC0, 'A', 0xC0, 0xC0, 'B', 0xC0}),
                                {Bytes({0xC0, 'A', 0xC0}), Bytes({0xC0, 'B', 0xC0})},
                                {"A", "B"},
                                1},
                    DeframeCase{
                        "EmptyFramesAreNoFrames", Bytes({0xC0, 0xC0, 0xC0, 0xC0}), {}, {}, 1},
                    DeframeCase{"BytesBeforeFirstFendBelongToNoFrame",
                                Bytes({'x', 'y', 0xC0, 'A', 0xC0}),
                                {Bytes({0xC0, 'A', 0xC0})},
                                {"A"},
                                1},
                    DeframeCase{"TailWaitsForItsFend",
                                Bytes({0xC0, 'A', 0xC0, 'B', 'C'}),
                                {Bytes({0xC0, 'A', 0xC0})},
                                {"A"},
                                3},
                    DeframeCase{"EscapesStayAsTheyCame",
                                Bytes({0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xC0}),
                                {Bytes({0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xC0})},
                                {Bytes({0xC0, 0xDB, 0xDB})},
                                1},
                    DeframeCase{"NoFendAtAll", Bytes({'A', 'B', 0xDB}), {}, {}, 0},
                    DeframeCase{"LoneFend", Bytes({0xC0}), {}, {}, 1},
                    DeframeCase{"Nothing", "", {}, {}, 0}),
    RowName());

TEST(StreamDeframerTest, RunPastTheCapIsDiscardedAndTheNextFendOpensAFrame) {
    // Cap 8: a FEND and seven bytes may wait; one more byte discards the run.
    const std::string fits = Bytes({0xC0, '1', '2', '3', '4', '5', '6', '7', 0xC0});
    // fits is nine bytes: a FEND, seven bytes and a FEND, so its opening FEND and seven bytes
    // exactly fill the cap of eight.
    const std::string tooLong = Bytes({0xC0, '1', '2', '3', '4', '5', '6', '7', '8', 0xC0});
    const std::string after = Bytes({'A', 0xC0});
    // tooLong loses its leading FEND because the closing FEND of fits already opens the run. '8'
    // makes nine waiting bytes against a cap of eight, so the run is dropped, and the FEND after
    // it opens the frame holding 'A'.
    const std::string stream = fits + tooLong.substr(1) + after;
    const Frames expected{fits, Bytes({0xC0, 'A', 0xC0})};
    // Every cut, including one inside the discarded run, must give the same frames and the same
    // count of discarded bytes.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        StreamDeframer deframer(8);
        EXPECT_EQ(expected, Wires(feedSplit(deframer, stream, {cut})));
        EXPECT_EQ(9u, deframer.discardedBytes());  // the FEND and the eight bytes of the run
    }
}

// One FEND opens a frame, then a thousand single bytes arrive. Each arrival must leave at most 100
// bytes waiting, and a fresh frame after that must still come through whole.
TEST(StreamDeframerTest, PendingBytesNeverPassTheCap) {
    StreamDeframer deframer(100);
    deframer.feed(Bytes({0xC0}));
    for (int k = 0; k < 1000; ++k) {
        EXPECT_TRUE(deframer.feed("x").empty());
        ASSERT_LE(deframer.pendingBytes(), 100u);
    }
    EXPECT_EQ((Frames{Bytes({0xC0, 'A', 0xC0})}), Wires(deframer.feed(Bytes({0xC0, 'A', 0xC0}))));
}

TEST(StreamDeframerTest, MegabyteWithoutFendKeepsAtMostTheDefaultCap) {
    StreamDeframer deframer;
    // 'a' comes before any FEND and is discarded. The second FEND closes the frame "b", whose
    // result is not checked here, and opens the run of garbage.
    deframer.feed(Bytes({'a', 0xC0, 'b', 0xC0}));
    const std::string garbage(4096, 'g');
    for (int k = 0; k < 256; ++k) {
        EXPECT_TRUE(deframer.feed(garbage).empty());
        // The run is 1 MiB, sixteen times the 64 KiB bound asserted here.
        ASSERT_LE(deframer.pendingBytes(), 64u * 1024u);
    }
    EXPECT_EQ((Frames{Bytes({0xC0, 'c', 0xC0})}), Wires(deframer.feed(Bytes({0xC0, 'c', 0xC0}))));
    // 1 + 1 + 256 × 4096 = 1,048,578: the whole run counts as discarded along with its opening
    // FEND, not only the part beyond the cap.
    EXPECT_EQ(1u + 1u + 256u * 4096u, deframer.discardedBytes());  // 'a', the FEND and the run
}

TEST(StreamDeframerTest, ClearForgetsTheUnfinishedFrame) {
    StreamDeframer deframer;
    // The frame is open and two bytes wait, so the FEND and both bytes, three in all, are pending
    // before the clear.
    EXPECT_TRUE(deframer.feed(Bytes({0xC0, 'A', 'A'})).empty());
    deframer.clear();
    EXPECT_EQ(0u, deframer.pendingBytes());
    // After the clear the first FEND only opens a frame: "BB" belongs to none.
    EXPECT_EQ((Frames{Bytes({0xC0, 'D', 0xC0})}),
              Wires(deframer.feed(Bytes({'B', 'B', 0xC0, 'D', 0xC0}))));
}

// The DB left at the end of the first arrival would otherwise make the next byte an escaped one.
// After the clear, 'B' belongs to no frame, and the lone DC after the FEND is kept as a plain DC
// rather than read as an escaped FEND.
TEST(StreamDeframerTest, ClearForgetsAnEscapeThatWaitsForItsByte) {
    StreamDeframer deframer;
    EXPECT_TRUE(deframer.feed(Bytes({0xC0, 'A', 0xDB})).empty());
    deframer.clear();
    const std::vector<DeframedFrame> frames = deframer.feed(Bytes({'B', 0xC0, 0xDC, 0xC0}));
    EXPECT_EQ((Frames{Bytes({0xC0, 0xDC, 0xC0})}), Wires(frames));
    EXPECT_EQ((Frames{Bytes({0xDC})}), Unescaped(frames));
}

}  // namespace
}  // namespace zephyra::test
