// The line ends of a SatNOGS export: the check whether an export holds CR LF and the atomic
// rewrite of one whose lines end in bare LF, which the window runs before it imports the file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zephyra {

/// The window reads and rewrites exports in pieces of this size.
inline constexpr std::size_t kExportPieceSize = std::size_t{1} << 20;

enum class LineEndResult {
    Unchanged,     ///< the file holds CR LF (or no LF at all) and was left as it was
    Rewritten,     ///< bare LF line ends were replaced by CR LF
    Unreadable,    ///< the file could not be read; it is untouched
    NotRewritten,  ///< it was read but could not be replaced; it is untouched
};

/// The text with every LF replaced by CR LF.
std::string WithCrLfLineEnds(std::string_view text);

/// What NormaliseLineEnds says when the file kept changing while it was read.
inline constexpr std::string_view kChangedWhileRead = "the file changed while it was read";

/// Rewrites a file whose lines end in bare LF with CR LF line ends, atomically; a file with at
/// least one CR LF is left as it is. The file is read and written in pieces, so that it never
/// has to fit in memory. The copy takes the file's place only when the file is still the one
/// that was read (inode, size, modification time); after a change it is read once more, and
/// after a second change it stays as it is (NotRewritten, kChangedWhileRead). `reason`, when
/// given, receives why it failed; `afterCopy`, when given, runs each time the copy has been
/// written, before that check.
LineEndResult NormaliseLineEnds(const std::string& path, std::string* reason = nullptr,
                                const std::function<void()>& afterCopy = {});

}  // namespace zephyra
