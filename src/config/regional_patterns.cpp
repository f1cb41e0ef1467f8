// Locale pattern conversion.
#include "config/regional_patterns.h"

namespace zephyra {

namespace {

/// The blanks some locales put around the time zone: a space, the UTF-8 no-break space (U+00A0)
/// and the narrow no-break space (U+202F).
constexpr std::string_view kBlanks[] = {" ", "\xC2\xA0", "\xE2\x80\xAF"};

/// Length of the blank at the end of `text`, 0 for none.
std::size_t trailingBlankLength(std::string_view text) {
    for (std::string_view blank : kBlanks) {
        if (text.ends_with(blank)) {
            return blank.size();
        }
    }
    return 0;
}

/// Length of the blank at the start of `text`, 0 for none.
std::size_t leadingBlankLength(std::string_view text) {
    for (std::string_view blank : kBlanks) {
        if (text.starts_with(blank)) {
            return blank.size();
        }
    }
    return 0;
}

std::size_t runLength(std::string_view text, std::size_t at) {
    std::size_t run = 1;
    while (at + run < text.size() && text[at + run] == text[at]) {
        ++run;
    }
    return run;
}

/// Copies a quoted piece starting at `at` (a single quote) to `out`; returns the index after
/// it. Two quotes in a row stand for one literal quote.
std::size_t copyQuoted(std::string& out, std::string_view text, std::size_t at) {
    std::size_t end = text.find('\'', at + 1);
    end = end == std::string_view::npos ? text.size() : end + 1;
    out.append(text.substr(at, end - at));
    return end;
}

}  // namespace

std::string ShortDatePattern(std::string_view localePattern) {
    std::string out;
    out.reserve(localePattern.size() + 2);
    std::size_t i = 0;
    while (i < localePattern.size()) {
        const char c = localePattern[i];
        if (c == '\'') {
            i = copyQuoted(out, localePattern, i);
            continue;
        }
        if (c == 'y') {
            const std::size_t run = runLength(localePattern, i);
            out.append(run == 2 ? 4 : run, 'y');
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string LongTimePattern(std::string_view localePattern) {
    std::string out;
    out.reserve(localePattern.size());
    std::size_t i = 0;
    while (i < localePattern.size()) {
        const char c = localePattern[i];
        if (c == '\'') {
            i = copyQuoted(out, localePattern, i);
            continue;
        }
        if (c != 't') {
            out += c;
            ++i;
            continue;
        }
        i += runLength(localePattern, i);
        // A zone in brackets ("H:mm:ss (t)") goes with its brackets.
        if (!out.empty() && out.back() == '(' && i < localePattern.size() &&
            localePattern[i] == ')') {
            out.pop_back();
            ++i;
        }
        if (out.empty()) {
            // The zone leads the pattern: drop the blanks that separate it from the time.
            while (const std::size_t n = leadingBlankLength(localePattern.substr(i))) {
                i += n;
            }
        } else {
            while (const std::size_t n = trailingBlankLength(out)) {
                out.resize(out.size() - n);
            }
        }
    }
    return out;
}

char DecimalSeparator(std::string_view localeDecimalPoint) {
    if (localeDecimalPoint.size() == 1 &&
        static_cast<unsigned char>(localeDecimalPoint.front()) < 0x80) {
        return localeDecimalPoint.front();
    }
    return '.';
}

}  // namespace zephyra
