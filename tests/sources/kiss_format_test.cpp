// The KISS log format: unescaping, framing and both kinds of timestamp frame.
#include "sources/kiss_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/kiss_import.h"
#include "support/import_test_support.h"
#include "support/kiss_frames.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// One row of the unescape table: the bytes as they lie between FENDs in a file, and the frame
// bytes they must turn into.
struct UnescapeCase {
    const char* name;
    std::string escaped;
    std::string frame;
};

class UnescapeTest : public ::testing::TestWithParam<UnescapeCase> {};

// Both sides are compared as Hex text, so a mismatch shows the byte values.
TEST_P(UnescapeTest, GivesFrameBytes) {
    const UnescapeCase& c = GetParam();
    EXPECT_EQ(Hex(c.frame), Hex(Unescape(c.escaped)));
}

// The streaming unescaper must give the same bytes wherever its input is split, including between
// a FESC and the byte after it. cut runs from 0 (everything in the second run) to the full size
// (everything in the first run, an empty second run). finish is called once after both feeds, and
// the TrailingFesc row expects a FESC at the very end to come out as itself.
TEST_P(UnescapeTest, GivesTheSameBytesFedInTwoRunsCutAtEveryOffset) {
    const UnescapeCase& c = GetParam();
    for (std::size_t cut = 0; cut <= c.escaped.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string frame;
        // Output reaches the caller as runs through this callback. The runs are joined here, so
        // the test does not depend on how many runs the unescaper makes.
        const auto append = [&frame](std::string_view run) { frame += run; };
        kiss::Unescaper unescaper;
        unescaper.feed(std::string_view(c.escaped).substr(0, cut), append);
        unescaper.feed(std::string_view(c.escaped).substr(cut), append);
        unescaper.finish(append);
        EXPECT_EQ(Hex(c.frame), Hex(frame));
    }
}

// FESC followed by TFEND or TFESC gives FEND or FESC. A FESC before any other byte, at the end of
// the input or before another FESC stays a plain byte, and TFEND or TFESC alone are ordinary
// bytes. Example: in FescBeforeEscapedFend, DB DB DC gives DB C0, because the first DB is kept and
// the second pairs with DC. After a completed pair, a following DC or DD is plain again, as the
// two EscapedFescBefore rows show.
INSTANTIATE_TEST_SUITE_P(
    Rules, UnescapeTest,
    ::testing::Values(
        UnescapeCase{"Empty", "", ""},
        UnescapeCase{"PlainBytes", Bytes({0x00, 0x41, 0xFF}), Bytes({0x00, 0x41, 0xFF})},
        UnescapeCase{"EscapedFend", Bytes({0x01, 0xDB, 0xDC, 0x02}), Bytes({0x01, 0xC0, 0x02})},
        UnescapeCase{"EscapedFesc", Bytes({0x01, 0xDB, 0xDD, 0x02}), Bytes({0x01, 0xDB, 0x02})},
        UnescapeCase{"EscapedFescBeforePlainTfend", Bytes({0xDB, 0xDD, 0xDC}), Bytes({0xDB, 0xDC})},
        UnescapeCase{"EscapedFescBeforePlainTfesc", Bytes({0xDB, 0xDD, 0xDD}), Bytes({0xDB, 0xDD})},
        UnescapeCase{"FescBeforeOtherByteStays", Bytes({0xDB, 0x41}), Bytes({0xDB, 0x41})},
        UnescapeCase{"FescBeforeEscapedFend", Bytes({0xDB, 0xDB, 0xDC}), Bytes({0xDB, 0xC0})},
        UnescapeCase{"TrailingFesc", Bytes({0x05, 0xDB}), Bytes({0x05, 0xDB})},
        UnescapeCase{"LoneTfendAndTfesc", Bytes({0xDC, 0xDD}), Bytes({0xDC, 0xDD})},
        UnescapeCase{"EscapesBackToBack", Bytes({0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDC}),
                     Bytes({0xC0, 0xDB, 0xC0})}),
    RowName());

// Round trip of every byte value, alone and in the contexts that matter to escaping: after a FESC,
// before a FESC and between two FENDs. Escape must leave no FEND in its output, because a FEND
// inside a frame would split it when it is read back.
TEST(KissEscapes, EveryByteValueSurvivesEscapeAndUnescape) {
    // all collects each value from 0 to 255 once, in order, for one long round trip at the end.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        // Each value alone, and after and before the two bytes that take part in escapes.
        for (const std::string& raw : {std::string(1, static_cast<char>(b)), Bytes({0xDB, b}),
                                       Bytes({b, 0xDB}), Bytes({0xC0, b, 0xC0})}) {
            SCOPED_TRACE(Hex(raw));
            const std::string escaped = Escape(raw);
            EXPECT_EQ(std::string::npos, escaped.find(static_cast<char>(kiss::FEND)));
            EXPECT_EQ(Hex(raw), Hex(Unescape(escaped)));
        }
    }
    // In all, DB is directly followed by DC, so raw DB DC must escape into bytes that read back as
    // DB DC and not as C0.
    EXPECT_EQ(Hex(all), Hex(Unescape(Escape(all))));
}

// pieces are the raw bytes between pairs of FENDs, still escaped.
struct FramingCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> pieces;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

// ForEachFramedPiece calls back once per piece in file order. Collecting the pieces checks their
// order and their count as well as their bytes.
TEST_P(FramingTest, FindsPiecesBetweenFends) {
    std::vector<std::string> pieces;
    ForEachFramedPiece(GetParam().bytes,
                       [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_EQ(GetParam().pieces, pieces);
}

// A piece is only what lies between two FENDs: bytes before the first FEND and after the last are
// dropped, a trailing unclosed frame gives nothing, and adjacent FENDs give no empty piece. One
// FEND can close a frame and open the next, so C0 01 C0 02 C0 gives the same two pieces as the
// layout with a FEND pair between frames. Escape pairs pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Pieces, FramingTest,
    ::testing::Values(
        FramingCase{"Empty", "", {}}, FramingCase{"SingleFend", Bytes({0xC0}), {}},
        FramingCase{"NoFend", Bytes({0x01, 0x02}), {}},
        FramingCase{"AdjacentFends", Bytes({0xC0, 0xC0}), {}},
        FramingCase{"UnclosedLastFrame", Bytes({0xC0, 0x01, 0xC0, 0x02}), {"\x01"}},
        FramingCase{"BytesOutsideIgnored", Bytes({0x07, 0xC0, 0x01, 0xC0, 0x08}), {"\x01"}},
        FramingCase{"SharedFend", Bytes({0xC0, 0x01, 0xC0, 0x02, 0xC0}), {"\x01", "\x02"}},
        FramingCase{
            "OwnFendsPerFrame", Bytes({0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0}), {"\x01", "\x02"}},
        FramingCase{"EscapesStayInPiece", Bytes({0xC0, 0xDB, 0xDC, 0xC0}), {Bytes({0xDB, 0xDC})}}),
    RowName());

// text is the timestamp expected from the frame, or nullopt when the frame holds none.
struct TextTimestampCase {
    const char* name;
    std::string frame;
    std::optional<std::string> text;
};

class TextTimestampTest : public ::testing::TestWithParam<TextTimestampCase> {};

// The found text is the 27 characters that end with the first upper-case "UTC", and at least 24
// characters must come before that "UTC" in the frame.
TEST_P(TextTimestampTest, FindsTwentySevenCharactersEndingInUtc) {
    EXPECT_EQ(GetParam().text, FoundTextTimestamp(GetParam().frame));
}

// The scanner is fed three runs cut at two offsets. first and second each range over every offset
// with first <= second, so empty runs and a "UTC" split across runs are covered. ASSERT_EQ ends
// the test at the first failing pair of cuts.
TEST_P(TextTimestampTest, FindsTheSameFedInRunsCutAtEveryTwoOffsets) {
    const std::string_view frame = GetParam().frame;
    for (std::size_t first = 0; first <= frame.size(); ++first) {
        for (std::size_t second = first; second <= frame.size(); ++second) {
            SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
            kiss::TextTimestampScanner scanner;
            scanner.feed(frame.substr(0, first));
            scanner.feed(frame.substr(first, second - first));
            scanner.feed(frame.substr(second));
            // time() gives a value that can be dereferenced into a string. It is converted to an
            // optional string to compare with the row.
            const auto found = scanner.time();
            ASSERT_EQ(GetParam().text, found ? std::optional<std::string>(*found) : std::nullopt);
        }
    }
}

// kWritten is exactly 27 characters: 10 for the date, 1 space, 12 for the time, and 4 for " UTC".
const std::string kWritten = "2024-03-10 09:53:03.250 UTC";

// UtcAtPositionTwentyFour has 23 characters before "UTC", one too few. LowerCaseUtc shows that the
// match is case-sensitive. In FirstUtcTooEarly, a later "UTC" with 34 characters before it is
// still not taken, because only the first "UTC" counts. In TextAfterUtcIgnored, the command byte
// and " rx " before the 27 characters are dropped, and so is the text after them.
INSTANTIATE_TEST_SUITE_P(
    Positions, TextTimestampTest,
    ::testing::Values(
        TextTimestampCase{"AsWritten", "\x09" + kWritten, kWritten},
        // "UTC" at position 25: the 24 characters before it begin with the command byte.
        TextTimestampCase{"UtcAtPositionTwentyFive", "\x09" + std::string(23, 'x') + "UTC",
                          "\x09" + std::string(23, 'x') + "UTC"},
        TextTimestampCase{"UtcAtPositionTwentyFour", "\x09" + std::string(22, 'x') + "UTC",
                          std::nullopt},
        TextTimestampCase{"NoUtc", "\x09" + std::string(40, 'x'), std::nullopt},
        TextTimestampCase{"LowerCaseUtc", "\x09" + std::string(30, 'x') + "utc", std::nullopt},
        TextTimestampCase{"FirstUtcTooEarly", "\x09UTC" + std::string(30, 'x') + "UTC",
                          std::nullopt},
        TextTimestampCase{"TextAfterUtcIgnored", "\x09 rx " + kWritten + " trailing", kWritten}),
    RowName());

// The eight bytes after the command byte are read big-endian, with the first data byte most
// significant. So 00 00 01 8E 27 9A 6F 53 reads as 0x0000018E279A6F53. Eight FF bytes give the
// largest unsigned 64-bit value, with no sign or overflow.
TEST(KissTimestamps, NumericFrameReadsBigEndianMilliseconds) {
    const std::string frame = Bytes({0x09, 0x00, 0x00, 0x01, 0x8E, 0x27, 0x9A, 0x6F, 0x53});
    EXPECT_EQ(0x0000018E279A6F53u, kiss::NumericTimestampMilliseconds(frame));
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFu, kiss::NumericTimestampMilliseconds(Bytes(
                                       {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
}

// AppendTextTimestampFrame appends a FEND, the command byte 0x09, the given time with " UTC"
// added, and a closing FEND. It returns the time text with the suffix. Taking off the 6 bytes of
// "before" leaves 1 + 1 + 27 + 1 = 30 bytes, which must equal kTextTimestampFrameLength.
TEST(KissTimestamps, TextFrameIsWrittenAsThirtyBytes) {
    std::string log = "before";
    const std::string text = kiss::AppendTextTimestampFrame(log, "2024-03-10 09:53:03.250");
    EXPECT_EQ(kWritten, text);
    EXPECT_EQ("before" + Bytes({0xC0, 0x09}) + kWritten + Bytes({0xC0}), log);
    EXPECT_EQ(kiss::kTextTimestampFrameLength, log.size() - 6);
}

// Reading the written bytes back through framing and unescaping must give exactly one frame, and
// the text scanner must find the returned text in it.
TEST(KissTimestamps, WrittenTextFrameReadsBackAsTheSameText) {
    std::string log;
    const std::string text = kiss::AppendTextTimestampFrame(log, "1999-12-31 23:59:59.999");
    std::vector<std::string> frames;
    ForEachFramedPiece(log, [&frames](std::string_view p) { frames.push_back(Unescape(p)); });
    ASSERT_EQ(1u, frames.size());
    // The unescaped frame is 28 bytes: the command byte and 27 characters. A frame of
    // kNumericTimestampLength is read as a count even when it is printable, as the import tests
    // show, so the text frame must differ in length.
    EXPECT_NE(kiss::kNumericTimestampLength, frames[0].size());
    EXPECT_EQ(std::optional<std::string>(text), FoundTextTimestamp(frames[0]));
}

}  // namespace
}  // namespace zephyra::test
