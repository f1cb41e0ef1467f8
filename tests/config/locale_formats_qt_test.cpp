// Regional formats read from Qt locales.
#include <gtest/gtest.h>

#include <QLocale>

#include "config/qt/locale_formats.h"

namespace zephyra {
namespace {

// One locale name with the decimal separator, short date pattern and long time pattern expected
// from it.
struct LocaleRow {
    const char* name;
    char decimalSeparator;
    const char* shortDate;
    const char* longTime;
};

TEST(LocaleFormatsTest, PatternsAndSeparatorFollowLocale) {
    const LocaleRow rows[] = {
        {"de_DE", ',', "dd.MM.yyyy", "HH:mm:ss"},
        {"en_US", '.', "M/d/yyyy", "h:mm:ss AP"},
        {"en_GB", '.', "dd/MM/yyyy", "HH:mm:ss"},
    };
    for (const LocaleRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The expected patterns are already adjusted: two-digit years widened to four digits and
        // the time zone dropped, as the regional pattern tests show.
        const RegionalFormats formats = RegionalFormatsFromLocale(QLocale(row.name));
        EXPECT_EQ(row.decimalSeparator, formats.decimalSeparator);
        EXPECT_EQ(row.shortDate, formats.shortDate);
        EXPECT_EQ(row.longTime, formats.longTime);
    }
    const RegionalFormats us = RegionalFormatsFromLocale(QLocale("en_US"));
    EXPECT_EQ("AM", us.amText);
    EXPECT_EQ("PM", us.pmText);
    std::string text;
    // With "M/d/yyyy" and "h:mm:ss AP", 13:05:09 on 26 January 2022 gives "1/26/2022", a blank,
    // then "1:05:09 PM".
    AppendDateTimeText(text, us, DateTime{2022, 1, 26, 13, 5, 9});
    EXPECT_EQ("1/26/2022 1:05:09 PM", text);
}

TEST(LocaleFormatsTest, CLocaleGivesPosixFormats) {
    const RegionalFormats posix = RegionalFormats::Posix();
    // The C locale must give the same separator and patterns as RegionalFormats::Posix.
    const RegionalFormats formats = RegionalFormatsFromLocale(QLocale::c());
    EXPECT_EQ(posix.decimalSeparator, formats.decimalSeparator);
    EXPECT_EQ(posix.shortDate, formats.shortDate);
    EXPECT_EQ(posix.longTime, formats.longTime);
}

}  // namespace
}  // namespace zephyra
