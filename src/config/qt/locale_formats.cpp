// Regional formats from QLocale.
#include "config/qt/locale_formats.h"

#include "config/regional_patterns.h"

namespace zephyra {

// The C locale returns the POSIX formats directly, so none of its patterns are read.
RegionalFormats RegionalFormatsFromLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) {
        return RegionalFormats::Posix();
    }
    RegionalFormats formats;
    formats.decimalSeparator = DecimalSeparator(locale.decimalPoint().toStdString());
    // The short date pattern goes through ShortDatePattern, which widens a two-digit year:
    // "dd.MM.yy" becomes "dd.MM.yyyy".
    formats.shortDate = ShortDatePattern(locale.dateFormat(QLocale::ShortFormat).toStdString());
    formats.longTime = LongTimePattern(locale.timeFormat(QLocale::LongFormat).toStdString());
    const QString am = locale.amText();
    const QString pm = locale.pmText();
    // An empty AM or PM text keeps the default of RegionalFormats instead of blanking it.
    if (!am.isEmpty()) {
        formats.amText = am.toStdString();
    }
    if (!pm.isEmpty()) {
        formats.pmText = pm.toStdString();
    }
    return formats;
}

RegionalFormats SystemRegionalFormats() {
    return RegionalFormatsFromLocale(QLocale::system());
}

}  // namespace zephyra
