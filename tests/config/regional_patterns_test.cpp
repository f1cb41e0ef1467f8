// Locale date and time patterns turned into regional-format patterns.
#include <gtest/gtest.h>

#include <string>

#include "config/regional_patterns.h"

namespace zephyra {
namespace {

// A locale pattern, the regional pattern expected from it, and a name for the failure message.
struct PatternRow {
    const char* name;
    std::string localePattern;
    std::string expected;
};

// Only an unquoted "yy" is widened to "yyyy". Text between single quotes stays, while "''" is a
// literal quote that opens no quoted text, so the "yy" after it is still widened.
TEST(RegionalPatternsTest, ShortDateWidensTwoDigitYear) {
    const PatternRow rows[] = {
        {"German", "dd.MM.yy", "dd.MM.yyyy"},
        {"UnitedStates", "M/d/yy", "M/d/yyyy"},
        {"AlreadyFourDigits", "dd/MM/yyyy", "dd/MM/yyyy"},
        {"YearFirst", "yy. M. d.", "yyyy. M. d."},
        {"QuotedLettersStay", "d.MM.yy 'yy'.", "d.MM.yyyy 'yy'."},
        {"LiteralQuote", "dd''yy", "dd''yyyy"},
    };
    for (const PatternRow& row : rows) {
        EXPECT_EQ(row.expected, ShortDatePattern(row.localePattern)) << row.name;
    }
}

// A zone token of any length is dropped together with the blank before or after it, including a
// narrow no-break space (UTF-8 E2 80 AF). A 't' directly after a quoted part goes too, while a 't'
// inside quotes stays. Brackets that hold only the zone go with it; other brackets stay.
TEST(RegionalPatternsTest, LongTimeDropsTimeZoneAndItsBlank) {
    const PatternRow rows[] = {
        {"German", "HH:mm:ss t", "HH:mm:ss"},
        {"UnitedStates", "h:mm:ss AP t", "h:mm:ss AP"},
        {"NarrowNoBreakSpace",
         "h:mm:ss\xE2\x80\xAF"
         "AP\xE2\x80\xAF"
         "t",
         "h:mm:ss\xE2\x80\xAF"
         "AP"},
        {"ZoneFirst", "t HH:mm:ss", "HH:mm:ss"},
        {"LongZoneToken", "HH:mm:ss tttt", "HH:mm:ss"},
        {"QuotedTextStays", "H:mm:ss 'Uhr t' t", "H:mm:ss 'Uhr t'"},
        {"UnquotedAfterQuote", "H:mm:ss 'h't", "H:mm:ss 'h'"},
        {"LowerCaseDesignator", "h:mm:ss ap", "h:mm:ss ap"},
        {"NoZone", "HH:mm:ss", "HH:mm:ss"},
        {"DesignatorFirst", "AP h:mm:ss t", "AP h:mm:ss"},
        {"ZoneInBrackets", "H:mm:ss (t)", "H:mm:ss"},
        {"ZoneInBracketsFirst", "(t) H:mm:ss", "H:mm:ss"},
        {"OtherBracketsStay", "(H:mm:ss) t", "(H:mm:ss)"},
    };
    for (const PatternRow& row : rows) {
        EXPECT_EQ(row.expected, LongTimePattern(row.localePattern)) << row.name;
    }
}

// A separator that is not one ASCII character, or an empty one, falls back to '.'.
TEST(RegionalPatternsTest, DecimalSeparatorIsOneAsciiCharacter) {
    EXPECT_EQ(',', DecimalSeparator(","));
    EXPECT_EQ('.', DecimalSeparator("."));
    EXPECT_EQ('.', DecimalSeparator("\xD9\xAB"));  // Arabic decimal separator
    EXPECT_EQ('.', DecimalSeparator(""));
}

}  // namespace
}  // namespace zephyra
