// The shared text helpers.
#include <gtest/gtest.h>

#include "core/text.h"

namespace zephyra {
namespace {

// INT64_MIN is included because its magnitude does not fit in an int64, so it cannot simply be
// negated before its digits are written.
TEST(TextTest, DecimalTextOfEdgeValues) {
    EXPECT_EQ("0", DecimalText(0));
    EXPECT_EQ("-32768", DecimalText(std::int16_t{-32768}));
    EXPECT_EQ("4294967295", DecimalText(std::uint32_t{4294967295u}));
    EXPECT_EQ("-9223372036854775808", DecimalText(INT64_MIN));
}

// Commas go every three digits from the right, up to the largest uint64.
TEST(TextTest, CountTextGroupsThousands) {
    EXPECT_EQ("0", CountText(0));
    EXPECT_EQ("999", CountText(999));
    EXPECT_EQ("1,000", CountText(1000));
    EXPECT_EQ("23,260", CountText(23260));
    EXPECT_EQ("100,000", CountText(100000));
    EXPECT_EQ("1,234,567", CountText(1234567));
    EXPECT_EQ("18,446,744,073,709,551,615", CountText(18446744073709551615ULL));
}

// The zeros go between the sign and the digits, and minDigits counts digits only. So -7 with 2
// gives "-07". Numbers longer than minDigits are never cut. The text is appended after "x".
TEST(TextTest, AppendDecimalPadsWithZerosAfterTheSign) {
    struct Row {
        const char* name;
        long long value;
        int minDigits;
        const char* text;
    };
    const Row rows[] = {
        {"Shorter", 7, 3, "007"},  {"Zero", 0, 2, "00"},          {"Negative", -7, 2, "-07"},
        {"Exact", 123, 3, "123"},  {"Longer", 12345, 2, "12345"}, {"NoPadding", -5, 1, "-5"},
        {"Year", 1970, 4, "1970"}, {"SmallYear", 33, 4, "0033"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out = "x";
        AppendDecimal(out, row.value, row.minDigits);
        EXPECT_EQ(std::string("x") + row.text, out);
    }
}

// Both letter cases are read. Any other byte gives -1, including 0xC3, a byte above ASCII that is
// negative where char is signed.
TEST(TextTest, HexDigitValues) {
    EXPECT_EQ(0, HexDigitValue('0'));
    EXPECT_EQ(10, HexDigitValue('a'));
    EXPECT_EQ(15, HexDigitValue('F'));
    EXPECT_EQ(-1, HexDigitValue('G'));
    EXPECT_EQ(-1, HexDigitValue(' '));
    EXPECT_EQ(-1, HexDigitValue('\xC3'));
}

// Only A–Z and a–z change case. The UTF-8 bytes of Ä and ä pass through unchanged. A text shorter
// than the suffix never ends with it.
TEST(TextTest, AsciiCaseLeavesOtherBytesAlone) {
    EXPECT_EQ("abc-\xC3\x84z", LowerAscii("AbC-\xC3\x84Z"));
    EXPECT_EQ("ABC-\xC3\xA4Z", UpperAscii("abc-\xC3\xA4z"));
    EXPECT_TRUE(EqualsIgnoringCase("Pass.CSV", "pass.csv"));
    EXPECT_FALSE(EqualsIgnoringCase("pass.csv", "pass.cs"));
    EXPECT_TRUE(EndsWithIgnoringCase("/d/PASS.Csv", ".csv"));
    EXPECT_FALSE(EndsWithIgnoringCase("csv", ".csv"));
}

// Only spaces are trimmed. The tabs inside the spaces stay, and a text of spaces alone becomes
// empty.
TEST(TextTest, TrimBlanksTakesSpacesOnly) {
    EXPECT_EQ("ZEPHYRA-5", TrimBlanks("  ZEPHYRA-5 "));
    EXPECT_EQ("\tx\t", TrimBlanks(" \tx\t "));
    EXPECT_EQ("", TrimBlanks("   "));
}

// The text has the form "#position / total". A total of 0 is still written as given.
TEST(TextTest, PositionText) {
    EXPECT_EQ("#1 / 0", PositionText(1, 0));
    EXPECT_EQ("#17 / 1000", PositionText(17, 1000));
}

}  // namespace
}  // namespace zephyra
