// The file-open dialog behind a small interface, and the codec of what it returns: the packed
// folder and names, the filter texts, the case-insensitive order of the chosen paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zephyra {

/// The dialog's buffer for the returned names, in characters.
inline constexpr std::size_t kMaxSelectionLength = 2048;

/// What the open commands ask of a file-open dialog with multiple selection.
struct FileDialogRequest {
    /// Pairs of description and pattern, all separated by "|".
    std::string_view filter;
    std::size_t maxSelectionLength = kMaxSelectionLength;
};

struct FileDialogResult {
    enum class Outcome { Chosen, Cancelled, TooManyNames, Failed };
    Outcome outcome = Outcome::Cancelled;
    /// With Chosen: one full path, or the folder, NUL, name, NUL, name … (no NUL at the end).
    std::string names;
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual FileDialogResult showOpen(const FileDialogRequest& request) = 0;
};

/// Packs the full paths a dialog returned into its result: one path as it is, several as the
/// folder of the first and the names, NUL-separated; too many names when that text would be
/// longer than `maxLength` characters (UTF-8 sequences count once); cancelled for none.
FileDialogResult PackSelection(const std::vector<std::string>& paths, std::size_t maxLength);

/// A "description|pattern|…" filter in Qt's form, "description (patterns);;…", with "*.*"
/// written as "*" so that it also matches names without a dot.
std::string QtNameFilter(std::string_view filter);

/// The full paths of a dialog's returned names, in the order given: one path, or the folder
/// joined with "/" to every name after it.
std::vector<std::string> SelectionPaths(std::string_view names);

/// Ascending text order with the letter case ignored, as the hidden sorted list keeps it.
bool PathLessIgnoringCase(std::string_view a, std::string_view b);

}  // namespace zephyra
