// Byte-field readers, the integer assembler and the hex and fraction helpers.
#include "core/byte_fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zephyra {
namespace {

// Collects each text passed to showMessage, so a test can check that a call reported nothing or
// exactly one message.
class RecordingMessages : public MessagePort {
public:
    void showMessage(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Builds a zeroed frame buffer with bytes copied in from offset; offset plus the byte count must
// stay within the buffer.
FrameBufferBytes BufferWith(int offset, std::vector<std::uint8_t> bytes) {
    FrameBufferBytes buffer{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        buffer[static_cast<std::size_t>(offset) + i] = bytes[i];
    }
    return buffer;
}

// Each reader takes the buffer and the index of the field's first byte and returns a double, most
// significant byte first: 0x0F 0xA0 is 15 × 256 + 160 = 4000. ReadS16BE sign-extends (0xFF 0xFB is
// -5), while ReadU32BE keeps a set top bit as 2147483648.
TEST(ByteFieldReaders, ReadBigEndianFieldsOnBoundaryBytes) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // All three readers share this signature, so any row can name any of them.
        double (*reader)(FrameBufferView, std::int16_t);
        double expected;
    };
    const Row rows[] = {
        {"U32AllOnes", {0xFF, 0xFF, 0xFF, 0xFF}, ReadU32BE, 4294967295.0},
        {"U32One", {0x00, 0x00, 0x00, 0x01}, ReadU32BE, 1},
        {"U32TopByte", {0x01, 0x00, 0x00, 0x00}, ReadU32BE, 16777216},
        {"U32SignBitStaysUnsigned", {0x80, 0x00, 0x00, 0x00}, ReadU32BE, 2147483648.0},
        {"U16AllOnes", {0xFF, 0xFF}, ReadU16BE, 65535},
        {"U16Of4000", {0x0F, 0xA0}, ReadU16BE, 4000},
        {"S16MinusOne", {0xFF, 0xFF}, ReadS16BE, -1},
        {"S16MostNegative", {0x80, 0x00}, ReadS16BE, -32768},
        {"S16MostPositive", {0x7F, 0xFF}, ReadS16BE, 32767},
        {"S16MinusFive", {0xFF, 0xFB}, ReadS16BE, -5},
        {"S16LowByteHighBit", {0x00, 0x80}, ReadS16BE, 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, row.reader(BufferWith(40, row.bytes), 40));
    }
}

// The throws at 253 and 255 show a 256-byte buffer in which 252 is the last start where four bytes
// fit; an index past a field's room, or below zero, throws std::out_of_range.
TEST(ByteFieldReaders, FieldAtTheLastIndexIsReadAndPastItThrows) {
    const FrameBufferBytes buffer = BufferWith(252, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(0x12345678, ReadU32BE(buffer, 252));
    EXPECT_EQ(0x5678, ReadU16BE(buffer, 254));
    EXPECT_THROW(ReadU32BE(buffer, 253), std::out_of_range);
    EXPECT_THROW(ReadS16BE(buffer, 255), std::out_of_range);
    EXPECT_THROW(ReadU16BE(buffer, -1), std::out_of_range);
}

// A view maps buffer indices onto a shorter frame: with the frame starting at index 1, only
// indices 1 through 5 hold bytes, so index 0, or a two-byte field starting at 5, throws.
TEST(ByteFieldReaders, FrameBytesAreReadAtTheIndicesTheyTakeInTheBuffer) {
    // A frame placed from index 1 on, as a SatNOGS line's is: its byte 0 lies at index 1.
    const std::vector<std::uint8_t> frame = {0x12, 0x34, 0x56, 0x78, 0x9A};
    const FrameBufferView view(frame, 1);
    EXPECT_EQ(0x12345678, ReadU32BE(view, 1));
    EXPECT_EQ(0x789A, ReadU16BE(view, 4));
    EXPECT_THROW(ReadU16BE(view, 0), std::out_of_range);
    EXPECT_THROW(ReadU16BE(view, 5), std::out_of_range);
}

// AssembleInteger reads bytes start through end inclusive, counted from 1, least significant
// first; flag 0 means two's-complement signed and any other flag unsigned. InnerStretch takes
// bytes 2 and 3: 0x02 + 0x03 × 256 = 0x0302. A start of 0 or an end past the run gives 0 without a
// message.
TEST(AssembleInteger, LittleEndianStretchesSignedAndUnsigned) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> run;
        std::int32_t start;
        std::int32_t end;
        std::int16_t flag;
        double expected;
    };
    const Row rows[] = {
        {"SignedMinus32768", {0x00, 0x80}, 1, 2, 0, -32768},
        {"SignedMinus5", {0xFB, 0xFF}, 1, 2, 0, -5},
        {"Signed32767", {0xFF, 0x7F}, 1, 2, 0, 32767},
        {"Unsigned65535", {0xFF, 0xFF}, 1, 2, -1, 65535},
        {"AnyNonZeroFlagIsUnsigned", {0xFF, 0xFF}, 1, 2, 7, 65535},
        {"InnerStretch", {0x01, 0x02, 0x03, 0x04}, 2, 3, -1, 0x0302},
        {"SignedFourBytes", {0xFF, 0xFF, 0xFF, 0xFF}, 1, 4, 0, -1},
        {"UnsignedSixBytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 6, -1, 281474976710655.0},
        {"SignedSixBytes", {0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 1, 6, 0, -140737488355328.0},
        {"UnsignedSevenBytes",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         1,
         7,
         -1,
         281474976710657.0},
        // As doubles the first seven bytes round up to 2^56, which the sign byte takes away.
        {"SignedEightBytesLoseTheirLowBits",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         1,
         8,
         0,
         0},
        {"UnsignedEightBytesRoundsAsADouble",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         1,
         8,
         -1,
         18446744073709551616.0},
        {"StartOutsideTheRun", {0x01, 0x02}, 0, 2, -1, 0},
        {"EndOutsideTheRun", {0x01, 0x02}, 1, 3, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh recorder per row shows that none of these inputs, the out-of-range ones
        // included, reports anything.
        RecordingMessages messages;
        // end is passed by reference and may be rewritten, so each row works on its own copy.
        std::int32_t end = row.end;
        EXPECT_EQ(row.expected, AssembleInteger(row.run, row.start, end, row.flag, messages));
        EXPECT_TRUE(messages.texts.empty());
    }
}

// An end of zero or below means up to the last byte, and the function writes that actual last
// index, 4, back into end.
TEST(AssembleInteger, EndZeroReadsTheWholeRunAndReportsItsLastIndex) {
    RecordingMessages messages;
    const std::vector<std::uint8_t> run{0x78, 0x56, 0x34, 0x12};
    std::int32_t end = 0;
    EXPECT_EQ(0x12345678, AssembleInteger(run, 1, end, -1, messages));
    EXPECT_EQ(4, end);
    end = -3;
    EXPECT_EQ(0x12345678, AssembleInteger(run, 1, end, -1, messages));
    EXPECT_EQ(4, end);
}

// A start after end, or a negative start, returns -1 and shows this one message exactly once.
TEST(AssembleInteger, ReversedStretchOrNegativeStartShowsTheMessage) {
    const std::vector<std::uint8_t> run{1, 2, 3, 4};
    for (auto [start, end] : {std::pair{3, 2}, std::pair{-1, 2}}) {
        SCOPED_TRACE(start);
        RecordingMessages messages;
        std::int32_t e = end;
        EXPECT_EQ(-1, AssembleInteger(run, start, e, -1, messages));
        EXPECT_THAT(messages.texts,
                    testing::ElementsAre("Start record can not be greater then End record...!"));
    }
}

// HexByte always gives two digits, padding values below 16 with a zero, and AppendHex appends such
// pairs after any existing text.
TEST(HexHelpers, HexByteWritesTwoUpperCaseDigits) {
    const std::pair<int, const char*> rows[] = {{0, "00"},  {10, "0A"},  {15, "0F"},
                                                {16, "10"}, {171, "AB"}, {255, "FF"}};
    for (auto [value, text] : rows) {
        EXPECT_EQ(text, HexByte(static_cast<std::uint8_t>(value)));
    }
    std::string out = "x";
    const std::uint8_t bytes[] = {0x00, 0xC0, 0xDB, 0x7F};
    AppendHex(out, bytes);
    EXPECT_EQ("x00C0DB7F", out);
}

// The prefixes 0x and &H are accepted in either case, and blanks are skipped before and between
// digits (" F" is 15, "F F" is 255). Reading stops at the first other character, so "1G" is 1
// while "G1", an empty text or a bare prefix give 0.
TEST(HexHelpers, HexTextToLongReadsPrefixesAndStopsAtTheFirstNonDigit) {
    const std::pair<const char*, std::int32_t> rows[] = {
        {"0x1F", 31}, {"0X1f", 31}, {"&HFF", 255}, {"&hff", 255}, {"", 0},    {"A5", 165},
        {"a5", 165},  {"7", 7},     {"G1", 0},     {"1G", 1},     {" F", 15}, {"F F", 255},
        {"0x", 0},    {"&H", 0},    {"0", 0},      {"zz", 0},
    };
    for (auto [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(expected, HexTextToLong(text));
    }
}

// Exhaustive over all 65,536 two-character texts: each pair must give the byte HexTextToLong gives
// for the same text, and a single character must give the low byte of it. ASSERT stops at the
// first mismatch.
TEST(HexPairsToBytes, ReadsEveryPairAndLoneDigitAsHexTextToLong) {
    for (int a = 0; a < 256; ++a) {
        const char single[] = {static_cast<char>(a)};
        std::uint8_t out = 0xEE;
        HexPairsToBytes({single, 1}, 1, &out);
        ASSERT_EQ(HexTextToLong({single, 1}) & 0xFF, out) << a;
        for (int b = 0; b < 256; ++b) {
            const char pair[] = {static_cast<char>(a), static_cast<char>(b)};
            HexPairsToBytes({pair, 2}, 1, &out);
            ASSERT_EQ(HexTextToLong({pair, 2}), out) << a << ' ' << b;
        }
    }
}

// count is the number of bytes to write. An odd final digit forms a byte of its own, a foreign
// digit ends its pair with what was read so far (1G gives 0x01, G1 gives 0x00), and a blank inside
// a pair is skipped.
TEST(HexPairsToBytes, TextsOfPairsInEitherCaseWithOddOrForeignDigits) {
    struct Row {
        const char* name;
        const char* hex;
        std::size_t count;
        std::vector<int> bytes;
    };
    const Row rows[] = {
        {"UpperCase", "A5FF00", 3, {0xA5, 0xFF, 0x00}},
        {"LowerCase", "a5ff00", 3, {0xA5, 0xFF, 0x00}},
        {"OddLastDigitIsAByte", "A5F", 2, {0xA5, 0x0F}},
        {"ForeignDigitEndsItsPair", "A51GG1", 3, {0xA5, 0x01, 0x00}},
        {"BlankSkippedInAPair", "A5 7", 2, {0xA5, 0x07}},
        {"OnlyTheFirstCountPairs", "A5FF00", 1, {0xA5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Pre-filled with 0xEE, so any byte left unwritten would show.
        std::vector<std::uint8_t> out(row.count, 0xEE);
        HexPairsToBytes(row.hex, row.count, out.data());
        EXPECT_EQ(std::vector<std::uint8_t>(row.bytes.begin(), row.bytes.end()), out);
    }
}

// Takes the first three digits after the point of the value's shortest decimal text, truncated
// rather than rounded: 12.05 gives 050 and 7.9999 gives 999, not a carry into 000.
TEST(FractionToMilliseconds, TruncatesTheShortestDecimalForm) {
    const std::pair<double, const char*> rows[] = {
        {12.5, "500"},  {12.05, "050"},  {12.123456, "123"},      {12.0, "000"},     {0.001, "001"},
        {7.999, "999"}, {7.9999, "999"}, {1644364800.123, "123"}, {1234.001, "001"}, {0.0, "000"},
    };
    for (auto [value, expected] : rows) {
        SCOPED_TRACE(value);
        EXPECT_EQ(expected, FractionToMilliseconds(value));
    }
}

TEST(FractionToMilliseconds, MillisecondCountsGiveBackTheirLastThreeDigits) {
    // Whole counts of milliseconds as the KISS import divides them, over several magnitudes.
    for (std::uint64_t base : {0ULL, 1000ULL, 1644364800000ULL, 4102444800000ULL}) {
        for (std::uint64_t ms = 0; ms < 1000; ++ms) {
            const std::uint64_t count = base + ms;
            // Digits built straight from ms as hundreds, tens and ones, so 50 gives "050".
            const std::string expected{static_cast<char>('0' + ms / 100),
                                       static_cast<char>('0' + ms / 10 % 10),
                                       static_cast<char>('0' + ms % 10)};
            ASSERT_EQ(expected, FractionToMilliseconds(static_cast<double>(count) / 1000)) << count;
        }
    }
}

// NaN and infinity give the same 000 as a whole number.
TEST(FractionToMilliseconds, ValuesThatAreNotNumbersGiveZeros) {
    EXPECT_EQ("000", FractionToMilliseconds(std::nan("")));
    EXPECT_EQ("000", FractionToMilliseconds(INFINITY));
}

}  // namespace
}  // namespace zephyra
