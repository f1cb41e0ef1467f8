// The manual page's generated sections.
#include "app/man_page.h"

#include <algorithm>
#include <array>

#include "app/command_line.h"
#include "config/conf_keys.h"
#include "core/text.h"

namespace zephyra {

namespace {

/// The placeholders that stand for what the user writes.
constexpr std::array<std::string_view, 5> kPlaceholders = {"OUT", "FILE", "TIME", "CAPTION", "N"};

// Plain ASCII comparisons, so the result does not depend on the locale.
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isLetter(char c) {
    return isUpper(c) || (c >= 'a' && c <= 'z');
}

/// `name` ("--csv") in bold.
std::string boldOption(std::string_view name) {
    // The name goes through RoffText first, so "--csv" becomes "\fB\-\-csv\fR".
    return "\\fB" + RoffText(name) + "\\fR";
}

}  // namespace

std::string RoffText(std::string_view text) {
    std::string out;
    bool lineStart = true;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A roff line starting with '.' or '\'' would be read as a request; the zero-width "\&"
        // keeps it as text.
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        lineStart = false;
        // Each double quote toggles `quoted`, so an unmatched quote keeps every later space
        // unbreakable.
        if (c == '"') {
            quoted = !quoted;
            out += c;
        } else if (c == ' ' && quoted) {
            out += "\\ ";  // a quoted text ("Battery Volt") stays on one line
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // "\-" keeps option dashes as minus signs rather than hyphens.
            out += "\\-";
        } else if (c == ' ' && i > 0 && text[i - 1] == '.' && i + 1 < text.size() &&
                   isUpper(text[i + 1])) {
            out += '\n';
            lineStart = true;
        } else if (isUpper(c) && (i == 0 || !isLetter(text[i - 1]))) {
            std::size_t end = i;
            while (end < text.size() && isUpper(text[end])) {
                ++end;
            }
            const std::string_view word = text.substr(i, end - i);
            const bool placeholder =
                std::find(kPlaceholders.begin(), kPlaceholders.end(), word) != kPlaceholders.end();
            const bool alone =
                end == text.size() || !isLetter(text[end]) || (word == "FILE" && text[end] == 's');
            if (placeholder && alone) {
                out += "\\fI";
                out += word;
                out += "\\fR";
            } else {
                out += word;
            }
            // The loop's increment then continues just after the run.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Writes the intro sentence, then one .TP paragraph per OptionTable row: each name in bold, the
// value in italics, then the text with "{captions}" expanded.
std::string ManOptionsSection() {
    std::string section = RoffText(kOptionsIntro);
    section += '\n';
    for (const OptionRow& option : OptionTable()) {
        section += ".TP\n";
        std::string_view names = option.names;
        // Splits at ", " so "-h, --help" becomes "\fB\-h\fR, \fB\-\-help\fR".
        while (!names.empty()) {
            const std::size_t comma = names.find(", ");
            section += boldOption(names.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            section += ", ";
            names.remove_prefix(comma + 2);
        }
        if (!option.value.empty()) {
            section += " \\fI";
            section += RoffText(option.value);
            section += "\\fR";
        }
        section += '\n';
        section += RoffText(ExpandOptionText(option.text));
        section += '\n';
    }
    return section;
}

// Writes one .TP paragraph per exit status, with the number in bold and its text below it.
std::string ManExitStatusSection() {
    std::string section;
    for (const ExitStatusHelp& status : ExitStatusTable()) {
        section += ".TP\n.B ";
        AppendDecimal(section, status.status);
        section += '\n';
        section += RoffText(status.text);
        section += '\n';
    }
    return section;
}

// If there is no CONFIGURATION heading, the section stays empty and every key in kConfKeys is
// reported as undescribed.
std::vector<std::string> ManConfKeyProblems(std::string_view page) {
    constexpr std::string_view kHeading = ".SH CONFIGURATION\n";
    std::string_view section;
    if (const std::size_t start = page.find(kHeading); start != std::string_view::npos) {
        section = page.substr(start + kHeading.size());
        section = section.substr(0, section.find("\n.SH "));
    }
    std::vector<std::string> described;
    for (const std::string_view line : SplitConfLines(section)) {
        if (!line.starts_with(".BI ")) {
            continue;
        }
        // ".BI STATION_LATITUDE= "degrees  " STATION_LONGITUDE= degrees" describes two.
        for (std::string_view word : SplitAtBlanks(line)) {
            // Only words of at least two characters ending in '=' count, and the name before the
            // '=' must be only uppercase letters, digits and '_'. A lone "=" and "degrees" are
            // skipped.
            if (word.size() > 1 && word.ends_with('=')) {
                word.remove_suffix(1);
                if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                    std::string_view::npos) {
                    described.emplace_back(word);
                }
            }
        }
    }
    std::vector<std::string> problems;
    // Checks in both directions: described names conf.ini does not know, then known keys left
    // undescribed.
    for (const std::string& key : described) {
        if (FindConfKey(key) == nullptr) {
            problems.push_back("the CONFIGURATION section describes " + key +
                               ", which conf.ini does not know");
        }
    }
    for (const ConfKey& key : kConfKeys) {
        if (std::ranges::find(described, key.name) == described.end()) {
            problems.push_back("the CONFIGURATION section does not describe the conf.ini key " +
                               std::string(key.name));
        }
    }
    return problems;
}

// Copies the page line by line and swaps each marker line for its generated section. It returns no
// value unless both markers appear. Every copied line ends in '\n', even a last line that had
// none.
std::optional<std::string> FillManPage(std::string_view page) {
    std::string result;
    bool options = false;
    bool exitStatus = false;
    while (!page.empty()) {
        const std::size_t end = page.find('\n');
        const std::string_view line = page.substr(0, end);
        // With no newline left, this line is the last one, and the loop ends.
        page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
        if (line == kManOptionsMarker) {
            result += ManOptionsSection();
            options = true;
        } else if (line == kManExitStatusMarker) {
            result += ManExitStatusSection();
            exitStatus = true;
        } else {
            result += line;
            result += '\n';
        }
    }
    if (!options || !exitStatus) {
        return std::nullopt;
    }
    return result;
}

}  // namespace zephyra
