// Date, time and number texts by the injected regional settings.
#include "core/regional.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/text.h"

namespace zephyra {

RegionalFormats RegionalFormats::Posix() {
    return {};
}

RegionalFormats RegionalFormats::German() {
    // A comma for decimals, padded day and month, and a 24-hour clock. The AM and PM texts are
    // unused by these patterns, which have no designator.
    return {',', "dd.MM.yyyy", "HH:mm:ss", "AM", "PM"};
}

RegionalFormats RegionalFormats::UnitedStates() {
    // Unpadded month, day and hour with a 12-hour clock: 2023-03-05 14:07:09 reads "3/5/2023
    // 2:07:09 PM".
    return {'.', "M/d/yyyy", "h:mm:ss tt", "AM", "PM"};
}

namespace {

// Both AppendPatternText and patternPieces read these letters as fields, so writing and
// PatternWithout agree. Any other character outside quotes is copied as it is.
bool isPatternLetter(char c) {
    switch (c) {
        case 'd':
        case 'M':
        case 'y':
        case 'h':
        case 'H':
        case 'm':
        case 's':
        case 't':
        case 'A':
        case 'a':
        case 'P':
        case 'p':
            return true;
        default:
            return false;
    }
}

/// A date or time field of one or two digits (`width` 2 pads with a 0), or of four for a year;
/// the common ranges take a direct path, since every decoded beacon writes a date and a time.
void appendField(std::string& out, int value, int width) {
    // Width 1 still writes two digits for 10 to 99. Values of 100 and more, negative values and
    // other widths go to AppendDecimal.
    if (value >= 0 && value < 100 && width <= 2) {
        if (width == 2 || value >= 10) {
            out += static_cast<char>('0' + value / 10);
        }
        out += static_cast<char>('0' + value % 10);
        return;
    }
    if (value >= 1000 && value <= 9999 && width == 4) {
        const char digits[4] = {
            static_cast<char>('0' + value / 1000), static_cast<char>('0' + value / 100 % 10),
            static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
        out.append(digits, 4);
        return;
    }
    AppendDecimal(out, value, width);
}

}  // namespace

void AppendPatternText(std::string& out, const RegionalFormats& formats, std::string_view pattern,
                       const DateTime& t) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted literal; two quotes stand for one.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '\'') {
                out += '\'';
                i = j + 1;
                continue;
            }
            // An unclosed quote copies the rest of the pattern; i then passes the end and the loop
            // stops.
            while (j < pattern.size() && pattern[j] != '\'') {
                out += pattern[j++];
            }
            i = j + 1;
            continue;
        }
        if (!isPatternLetter(c)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        // Any run of two or more pads to two digits and is consumed whole, so "ddd" writes as
        // "dd".
        const int width = run >= 2 ? 2 : 1;
        switch (c) {
            case 'd':
                appendField(out, t.day, width);
                break;
            case 'M':
                appendField(out, t.month, width);
                break;
            case 'y':
                // Every run of y, a single one or "yy" too, writes the year with width 4.
                appendField(out, t.year, 4);
                break;
            case 'H':
                appendField(out, t.hour, width);
                break;
            case 'h':
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                appendField(out, t.hour % 12 == 0 ? 12 : t.hour % 12, width);
                break;
            case 'm':
                appendField(out, t.minute, width);
                break;
            case 's':
                appendField(out, t.second, width);
                break;
            case 'A':
            case 'a':
                // "AP" or "ap" as one designator.
                if (i + 1 < pattern.size() && (pattern[i + 1] == 'P' || pattern[i + 1] == 'p')) {
                    run = 2;
                }
                [[fallthrough]];
            default:  // t, tt, P, p
                // The designator depends only on the hour, not on the run: t and tt both write the
                // whole AM or PM text.
                out += t.hour < 12 ? formats.amText : formats.pmText;
                break;
        }
        i += run;
    }
}

namespace {

/// A piece of a pattern: a run of one field letter, or the text between two fields.
struct PatternPiece {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool field = false;
    char letter = 0;
};

// Quoted text stays inside its separator piece, so letters between quotes never count as fields.
// Example: "HH 'h' mm" splits into HH, " 'h' " and mm.
std::vector<PatternPiece> patternPieces(std::string_view pattern) {
    std::vector<PatternPiece> pieces;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        std::size_t j = i + 1;
        if (isPatternLetter(c)) {
            while (j < pattern.size() && pattern[j] == c) {
                ++j;
            }
            pieces.push_back({i, j, true, c});
        } else {
            // Separator text, quoted literals included.
            bool quoted = c == '\'';
            while (j < pattern.size() && (quoted || !isPatternLetter(pattern[j]))) {
                if (pattern[j] == '\'') {
                    quoted = !quoted;
                }
                ++j;
            }
            pieces.push_back({i, j, false, 0});
        }
        i = j;
    }
    return pieces;
}

}  // namespace

std::string PatternWithout(std::string_view pattern, char letter) {
    std::vector<PatternPiece> pieces = patternPieces(pattern);
    const auto found = std::find_if(pieces.begin(), pieces.end(), [letter](const PatternPiece& p) {
        return p.field && p.letter == letter;
    });
    if (found == pieces.end()) {
        return std::string(pattern);
    }
    const auto index = static_cast<std::size_t>(found - pieces.begin());
    // A field two pieces back means a separator stands between the letter's field and an earlier
    // field.
    const bool fieldBefore = index >= 2 && pieces[index - 2].field;
    const bool fieldAfter =
        std::any_of(pieces.begin() + static_cast<std::ptrdiff_t>(index) + 1, pieces.end(),
                    [](const PatternPiece& p) { return p.field; });
    std::vector<bool> drop(pieces.size(), false);
    drop[index] = true;
    // Removing s from "h:mm:ss tt" drops the ":" before it but keeps the blank after, since tt
    // still follows.
    if (fieldBefore && !pieces[index - 1].field) {
        // The separator in front goes; a trailing one after the last field goes too.
        drop[index - 1] = true;
        if (!fieldAfter && index + 1 < pieces.size()) {
            drop[index + 1] = true;
        }
    } else if (index + 1 < pieces.size() && !pieces[index + 1].field) {
        drop[index + 1] = true;
    }
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!drop[k]) {
            out.append(pattern.substr(pieces[k].begin, pieces[k].end - pieces[k].begin));
        }
    }
    return out;
}

void AppendDateTimeText(std::string& out, const RegionalFormats& formats, const DateTime& t) {
    AppendPatternText(out, formats, formats.shortDate, t);
    // The time is left out only at exactly 00:00:00, so a date alone stands for midnight.
    if (t.hour != 0 || t.minute != 0 || t.second != 0) {
        out += ' ';
        AppendPatternText(out, formats, formats.longTime, t);
    }
}

char* WriteChannelValueText(char* out, const RegionalFormats& formats, std::int64_t raw,
                            bool tenths) {
    char* const end = out + kChannelValueTextMax;
    if (!tenths) {
        // Most values are fields of 32 bits or less, whose digits come quicker as such.
        if (raw >= 0 && raw <= 0xFFFFFFFF) {
            return std::to_chars(out, end, static_cast<std::uint32_t>(raw)).ptr;
        }
        return std::to_chars(out, end, raw).ptr;
    }
    // The negation is done in unsigned arithmetic, so the lowest int64_t value gets its magnitude
    // without overflow.
    const std::uint64_t magnitude = raw < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(raw)
                                            : static_cast<std::uint64_t>(raw);
    if (raw < 0) {
        *out++ = '-';
    }
    out = std::to_chars(out, end, magnitude / 10).ptr;
    // One decimal is written, and only when it is not zero. With a comma separator, raw 125 gives
    // "12,5", 120 gives "12" and -5 gives "-0,5".
    if (magnitude % 10 != 0) {
        *out++ = formats.decimalSeparator;
        *out++ = static_cast<char>('0' + magnitude % 10);
    }
    return out;
}

void AppendChannelValueText(std::string& out, const RegionalFormats& formats, std::int64_t raw,
                            bool tenths) {
    // A stack buffer of the longest possible text; WriteChannelValueText returns the end of what
    // it wrote.
    char text[kChannelValueTextMax];
    out.append(text, WriteChannelValueText(text, formats, raw, tenths));
}

std::string ChannelValueText(const RegionalFormats& formats, std::int64_t raw, bool tenths) {
    std::string out;
    AppendChannelValueText(out, formats, raw, tenths);
    return out;
}

std::optional<double> ParseValueText(const RegionalFormats& formats, std::string_view text) {
    text = TrimBlanks(text);
    // Longer texts could not fit the 64-byte buffer, so they are refused.
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    char buffer[64];
    std::size_t n = 0;
    for (char c : text) {
        // The regional separator is tested first, so with '.' as separator a point is accepted,
        // while with a comma "1.5" is refused rather than misread. The refused letters keep out
        // exponents, hex, inf and nan.
        if (c == formats.decimalSeparator) {
            c = '.';
        } else if (c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X' || c == 'n' ||
                   c == 'N' || c == 'i' || c == 'I') {
            return std::nullopt;  // plain decimal only
        }
        buffer[n++] = c;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(buffer, buffer + n, value, std::chars_format::fixed);
    // The whole text must convert, so "5 V" gives no value. A leading '+' gives none either, since
    // from_chars does not accept it, and neither does a comma that is not the separator.
    if (ec != std::errc{} || end != buffer + n) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zephyra
