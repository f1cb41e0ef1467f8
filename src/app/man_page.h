// The manual page's OPTIONS and EXIT STATUS sections, made from the tables behind --help, so
// that the page and --help say the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

/// `page` with each marker line replaced by its section; no value when a marker is missing.
std::optional<std::string> FillManPage(std::string_view page);

}  // namespace zephyra
