// Date-time and channel value texts under fixed regional settings.
#include "core/regional.h"

#include <gtest/gtest.h>

namespace zephyra {
namespace {

// The United States rows turn hour 0 into 12 AM, hour 13 into 1 PM and hour 12 into 12 PM. An
// exact midnight writes the date alone. Years come out with at least four digits whatever the
// pattern: yy gives 1901, 999 gives 0999, and 10000 keeps all five digits.
TEST(AppendDateTimeText, FollowsTheRegionalFormsWithFourDigitYears) {
    struct Row {
        const char* name;
        RegionalFormats formats;
        DateTime t;
        const char* expected;
    };
    // Two rows build the settings in place from a decimal separator, a date pattern, a time
    // pattern and the two day-half texts. The last of these has a quoted literal and an "AP"
    // designator, which takes the given "pm" as it stands.
    const Row rows[] = {
        {"German", RegionalFormats::German(), {1970, 1, 1, 0, 0, 5}, "01.01.1970 00:00:05"},
        {"UnitedStates",
         RegionalFormats::UnitedStates(),
         {1970, 1, 1, 0, 0, 5},
         "1/1/1970 12:00:05 AM"},
        {"UnitedStatesAfternoon",
         RegionalFormats::UnitedStates(),
         {2022, 12, 26, 13, 4, 9},
         "12/26/2022 1:04:09 PM"},
        {"UnitedStatesNoon",
         RegionalFormats::UnitedStates(),
         {2022, 1, 2, 12, 0, 0},
         "1/2/2022 12:00:00 PM"},
        {"POSIX", RegionalFormats::Posix(), {1970, 1, 1, 0, 0, 5}, "1970-01-01 00:00:05"},
        {"MidnightIsTheDateAlone", RegionalFormats::German(), {1970, 1, 1, 0, 0, 0}, "01.01.1970"},
        {"MidnightUnitedStates",
         RegionalFormats::UnitedStates(),
         {2038, 1, 19, 0, 0, 0},
         "1/19/2038"},
        {"TwoDigitYearPatternWritesFourDigits",
         {'.', "dd/MM/yy", "HH:mm:ss", "AM", "PM"},
         {1901, 12, 13, 20, 45, 52},
         "13/12/1901 20:45:52"},
        {"FiveDigitYear",
         RegionalFormats::German(),
         {10000, 3, 4, 5, 6, 7},
         "04.03.10000 05:06:07"},
        {"Year999", RegionalFormats::Posix(), {999, 10, 11, 12, 13, 14}, "0999-10-11 12:13:14"},
        {"QuotedLiteralAndQtDesignator",
         {'.', "d 'de' M yyyy", "h:mm:ss AP", "am", "pm"},
         {2022, 5, 7, 23, 1, 2},
         "7 de 5 2022 11:01:02 pm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The text starts as "before " to check that the call appends to it and does not replace
        // it.
        std::string text = "before ";
        AppendDateTimeText(text, row.formats, row.t);
        EXPECT_EQ(std::string("before ") + row.expected, text);
    }
}

// The separator that joined the dropped field goes with it. In "yyyy. MM. dd." the ". dd." part
// vanishes. In "H 'h' mm 'min' ss 's'", the field's quoted unit 's' and the 'min' before it both
// go. A pattern without the letter stays as it is, and a pattern of the field alone becomes empty.
TEST(PatternWithout, DropsAFieldWithTheSeparatorThatJoinedIt) {
    const struct {
        const char* pattern;
        char letter;
        const char* expected;
    } rows[] = {
        {"dd.MM.yyyy", 'd', "MM.yyyy"},   {"M/d/yyyy", 'd', "M/yyyy"},
        {"yyyy-MM-dd", 'd', "yyyy-MM"},   {"yyyy. MM. dd.", 'd', "yyyy. MM"},
        {"HH:mm:ss", 's', "HH:mm"},       {"h:mm:ss tt", 's', "h:mm tt"},
        {"H:mm:ss (t)", 's', "H:mm (t)"}, {"H 'h' mm 'min' ss 's'", 's', "H 'h' mm"},
        {"HH:mm", 's', "HH:mm"},          {"d", 'd', ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(row.expected, PatternWithout(row.pattern, row.letter));
    }
}

// With tenths, the raw number is divided by ten and keeps one decimal unless it is zero. So 250
// becomes "25" and -10 becomes "-1", while -5 becomes "-0.5" and keeps its sign although the whole
// part is 0.
TEST(ChannelValueText, WholeNumbersAndTenthsInBothSeparators) {
    struct Row {
        std::int64_t raw;
        bool tenths;
        const char* point;
        const char* comma;
    };
    const Row rows[] = {
        {4294967295, false, "4294967295", "4294967295"},
        {-32768, false, "-32768", "-32768"},
        {0, false, "0", "0"},
        {253, true, "25.3", "25,3"},
        {250, true, "25", "25"},
        {-5, true, "-0.5", "-0,5"},
        {-10, true, "-1", "-1"},
        {0, true, "0", "0"},
        {7, true, "0.7", "0,7"},
        {-32768, true, "-3276.8", "-3276,8"},
        {32767, true, "3276.7", "3276,7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(row.point,
                  ChannelValueText(RegionalFormats::UnitedStates(), row.raw, row.tenths));
        EXPECT_EQ(row.comma, ChannelValueText(RegionalFormats::German(), row.raw, row.tenths));
    }
}

// Blanks around the number are allowed, as " -0,5 " shows. Only the regional separator is
// accepted, so German rejects "25.3" and POSIX rejects "25,3". Exponents, nan, inf, a second
// separator, a doubled sign and a bare sign all give no value.
TEST(ParseValueText, ReadsValueTextsWithTheRegionalSeparator) {
    const RegionalFormats german = RegionalFormats::German();
    const RegionalFormats posix = RegionalFormats::Posix();
    EXPECT_EQ(25.3, ParseValueText(german, "25,3"));
    EXPECT_EQ(25.3, ParseValueText(posix, "25.3"));
    EXPECT_EQ(-0.5, ParseValueText(german, " -0,5 "));
    EXPECT_EQ(4294967295.0, ParseValueText(posix, "4294967295"));
    for (const char* text : {"", "abc", "25.3", "1e5", "nan", "inf", "12,3,4", "--1", "+"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::nullopt, ParseValueText(german, text));
    }
    EXPECT_EQ(std::nullopt, ParseValueText(posix, "25,3"));
}

}  // namespace
}  // namespace zephyra
