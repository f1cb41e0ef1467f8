// The manual page's OPTIONS and EXIT STATUS sections, made from the tables behind --help, so
// that the page and --help say the same; and the check that its CONFIGURATION section
// describes the keys of conf.ini's table, no more and no fewer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

/// The lines of the page's source that the two sections replace.
inline constexpr std::string_view kManOptionsMarker = ".\\\" OPTIONS from the option table";
inline constexpr std::string_view kManExitStatusMarker =
    ".\\\" EXIT STATUS from the exit status table";

/// `text` as roff input text: backslashes and hyphens escaped, a sentence to a line, no line
/// starting with a control character, no line break inside double quotes, and the
/// placeholders OUT, FILE, TIME, CAPTION and N in italics.
std::string RoffText(std::string_view text);

/// The body of the OPTIONS section: the opening sentence, then one tagged paragraph per option.
std::string ManOptionsSection();
/// The body of the EXIT STATUS section: one tagged paragraph per status.
std::string ManExitStatusSection();

/// What is wrong with the keys that the page's CONFIGURATION section describes (each "KEY="
/// of a ".BI" line): first each key that conf.ini does not know, then each key of kConfKeys
/// that is not described, one text each; empty when they match.
std::vector<std::string> ManConfKeyProblems(std::string_view page);

/// `page` with each marker line replaced by its section; no value when a marker is missing.
std::optional<std::string> FillManPage(std::string_view page);

}  // namespace zephyra
