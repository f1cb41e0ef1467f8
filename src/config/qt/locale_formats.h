// The regional formats (decimal separator, short date, long time, AM/PM texts) read from the
// user's locale.
#pragma once

#include <QLocale>

#include "core/regional.h"

namespace zephyra {

/// The regional formats of `locale`; the C locale gives RegionalFormats::Posix().
RegionalFormats RegionalFormatsFromLocale(const QLocale& locale);

/// The regional formats of the user's locale (LC_NUMERIC for the decimal point, LC_TIME for
/// dates and times).
RegionalFormats SystemRegionalFormats();

}  // namespace zephyra
