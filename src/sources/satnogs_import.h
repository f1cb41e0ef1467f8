// The window's command for a SatNOGS CSV export: hourglass and yields, the two count lines in
// the frame log, every line from the last to the first into the window's store, and the
// end-of-import refresh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sources/source_window.h"

namespace zephyra {

/// `lines` with every run of equal neighbouring lines (exact comparison) collapsed to its first
/// line. Writes the number of the last line compared into the position box.
std::vector<std::string_view> RemoveAdjacentDuplicates(std::vector<std::string_view> lines,
                                                       SourceWindow& window);

/// Imports a SatNOGS export held in `bytes`: hourglass, a yield, the two count lines in the
/// frame log, every line from the last to the first (a yield at every 100th), 47-byte frames
/// decoded, and the end-of-import refresh.
void ImportSatnogsBytes(const SourceContext& sources, std::string_view bytes);

/// The same for the file at `path`, walked in pieces from its end after the first yield; an
/// unreadable file counts as empty.
void ImportSatnogsCsv(const SourceContext& sources, const std::string& path);

}  // namespace zephyra
