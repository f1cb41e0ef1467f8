// The byte order of the program's binary files: numbers of 1 to 8 bytes, least significant
// first, against bytes written out by hand.
#include "files/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zephyra::test {
namespace {

struct Row {
    const char* name;
    std::uint64_t value;
    int bytes;
    std::string encoded;
};

const Row kRows[] = {
    {"OneByte", 0xAB, 1, "\xAB"},
    {"Zero", 0, 4, std::string(4, '\0')},
    {"FourBytes", 0x12345678, 4, "\x78\x56\x34\x12"},
    {"HighBitsSet", 0xFFFFFFFE, 4, "\xFE\xFF\xFF\xFF"},
    {"EightBytes", 0x0102030405060708, 8, "\x08\x07\x06\x05\x04\x03\x02\x01"},
    {"AllBitsSet", 0xFFFFFFFFFFFFFFFF, 8, std::string(8, '\xFF')},
};

TEST(LittleEndian, PutsAndGetsTheLowBytesLeastSignificantFirst) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The buffer starts as '?' bytes, so any byte that PutLittleEndian leaves unwritten fails
        // the comparison with the bytes written out by hand.
        std::string out(row.encoded.size(), '?');
        PutLittleEndian(out.data(), row.value, row.bytes);
        EXPECT_EQ(row.encoded, out);
        // The same hand-written bytes are decoded as well, so each row checks both directions: 78
        // 56 34 12 over 4 bytes must give 0x12345678.
        EXPECT_EQ(row.value, GetLittleEndian(row.encoded.data(), row.bytes));
    }
}

TEST(LittleEndian, PutTakesOnlyTheLowBytesAndWritesNoFurther) {
    std::string out = "......";
    // Only the low four bytes of the 8-byte value go out, 44 33 22 11; the dots on both sides must
    // remain, which shows no byte before or after the four is touched.
    PutLittleEndian(out.data() + 1, 0xAABBCCDD11223344, 4);
    EXPECT_EQ(".\x44\x33\x22\x11.", out);
    EXPECT_EQ(0x11223344u, GetLittleEndian(out.data() + 1, 4));
    // Three bytes from offset 3 are 0x22, 0x11 and the trailing '.' (0x2E), read lowest first as
    // 0x2E1122, so Get reads exactly the count it is given.
    EXPECT_EQ(0x2E1122u, GetLittleEndian(out.data() + 3, 3));
}

}  // namespace
}  // namespace zephyra::test
