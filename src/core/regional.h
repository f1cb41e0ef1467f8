// The user's regional settings as far as this program uses them: the decimal separator, the
// short date form and the long time form. Injected everywhere, so tests never depend on the
// machine's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace zephyra {

/// Date and time patterns use the letters of the common regional-settings notation:
/// d dd M MM yy yyyy (years are always written with four digits), h hh H HH m mm s ss, and
/// tt/AP/ap/t for the AM/PM designator. Text in single quotes is literal.
struct RegionalFormats {
    char decimalSeparator = '.';
    std::string shortDate = "yyyy-MM-dd";
    std::string longTime = "HH:mm:ss";
    std::string amText = "AM";
    std::string pmText = "PM";

    static RegionalFormats Posix();
    static RegionalFormats German();
    static RegionalFormats UnitedStates();
};

/// Appends the date-time text form of `t` to `out`: short date, a blank, long time; the date
/// alone at exactly midnight.
void AppendDateTimeText(std::string& out, const RegionalFormats& formats, const DateTime& t);

/// Appends `t` written by `pattern` (the letters above) to `out`.
void AppendPatternText(std::string& out, const RegionalFormats& formats, std::string_view pattern,
                       const DateTime& t);

/// `pattern` without its field of `letter` (the day's "d", the seconds' "s") and the separator
/// that joined it to the next field: "dd.MM.yyyy" gives "MM.yyyy", "M/d/yyyy" gives "M/yyyy",
/// "h:mm:ss tt" gives "h:mm tt". A pattern without that field comes back unchanged.
std::string PatternWithout(std::string_view pattern, char letter);

/// A channel value as the panel shows it: plain decimal, "-" for negatives; with `tenths` the
/// raw value counts tenths and gets the regional decimal separator when its tenths digit is
/// not 0 (253 gives 25.3, 250 gives 25, -5 gives -0.5).
std::string ChannelValueText(const RegionalFormats& formats, std::int64_t raw, bool tenths);
/// The same appended to `out`.
void AppendChannelValueText(std::string& out, const RegionalFormats& formats, std::int64_t raw,
                            bool tenths);
/// The most characters a channel value's text takes: a sign, 19 digits, a separator, a digit.
inline constexpr std::size_t kChannelValueTextMax = 24;
/// The same written at `out`, which has room for kChannelValueTextMax characters; gives the end
/// of what was written.
char* WriteChannelValueText(char* out, const RegionalFormats& formats, std::int64_t raw,
                            bool tenths);

/// Parses a value text written by ChannelValueText (or typed by a user) with the regional
/// decimal separator; no value when the text is not a number.
std::optional<double> ParseValueText(const RegionalFormats& formats, std::string_view text);

}  // namespace zephyra
