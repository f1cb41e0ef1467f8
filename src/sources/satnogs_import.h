// Reading a SatNOGS CSV export: one frame per line as "time|HEX" (newer exports add
// "||observer"), walked from the last line to the first, adjacent duplicates dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoder.h"
#include "sources/source_window.h"

namespace zephyra {

/// The lines of a text split at CR LF. The empty piece after a final CR LF is no line, a last
/// line without a line break is one; an empty text has no lines.
std::vector<std::string_view> SplitCrLfLines(std::string_view text);

/// `lines` with every run of equal neighbouring lines (exact comparison) collapsed to its first
/// line. Writes the number of the last line compared into the position box.
std::vector<std::string_view> RemoveAdjacentDuplicates(std::vector<std::string_view> lines,
                                                       SourceWindow& window);

/// The hex text of a CSV line: from character 21 up to the first "|" after it, or to the end.
std::string_view SatnogsHexText(std::string_view line);

/// The byte value of one hex pair (or a single last digit), read as HexTextToLong reads it:
/// blanks skipped, digits taken up to the first other character.
std::uint8_t HexPairValue(std::string_view pair);

enum class LineEndResult {
    Unchanged,     ///< the file holds CR LF (or no LF at all) and was left as it was
    Rewritten,     ///< bare LF line ends were replaced by CR LF
    Unreadable,    ///< the file could not be read; it is untouched
    NotRewritten,  ///< it was read but could not be replaced; it is untouched
};

/// The text with every LF replaced by CR LF.
std::string WithCrLfLineEnds(std::string_view text);

/// Rewrites a file whose lines end in bare LF with CR LF line ends, atomically; a file with at
/// least one CR LF is left as it is. `reason`, when given, receives why it failed.
LineEndResult NormaliseLineEnds(const std::string& path, std::string* reason = nullptr);

/// Imports a SatNOGS export held in `bytes`: hourglass, a yield, the two count lines in the
/// frame log, every line from the last to the first (a yield at every 100th), 47-byte frames
/// decoded, and the end-of-import refresh.
void ImportSatnogsBytes(const SourceContext& sources, std::string_view bytes);

/// The same for the file at `path`, read whole after the first yield; an unreadable file counts
/// as empty.
void ImportSatnogsCsv(const SourceContext& sources, const std::string& path);

}  // namespace zephyra
