// Turns the date and time patterns of the user's locale into the patterns of RegionalFormats.
// Plain text work, kept apart from the locale reading so that it is tested without Qt.
#pragma once

#include <string>
#include <string_view>

namespace zephyra {

/// The short date pattern: a two-digit year "yy" becomes "yyyy"; everything else, quoted text
/// included, stays.
std::string ShortDatePattern(std::string_view localePattern);

/// The long time pattern: the time-zone token ("t", or a run of them) is removed together with
/// brackets right around it and the blanks before it (or after it, where it leads the pattern).
/// "AP"/"ap" stay: they are the AM/PM designator. Quoted text stays.
std::string LongTimePattern(std::string_view localePattern);

/// The decimal separator from the locale's decimal point: its single ASCII character, or "."
/// where the locale uses another character.
char DecimalSeparator(std::string_view localeDecimalPoint);

}  // namespace zephyra
