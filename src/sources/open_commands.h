// The two File commands that load recorded frames, "Open KISS File" and "Open SatNOGS CSV",
// with the file-open dialog behind a small interface.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoder.h"
#include "sources/source_window.h"

namespace zephyra {

inline constexpr std::string_view kKissFilter = "KISS Files (*.kss)|*.kss|All Files (*.*)|*.*";
inline constexpr std::string_view kSatnogsFilter = "Log Files (*.csv)|*.csv|All Files (*.*)|*.*";
/// The dialog's buffer for the returned names, in characters.
inline constexpr std::size_t kMaxSelectionLength = 2048;
inline constexpr std::string_view kTooManyFilesMessage = "Es wurden zu viele Dateien ausgewählt!";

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

/// Whether `path` ends in ".csv" in any letter case: a SatNOGS export rather than a KISS log.
bool EndsWithCsv(std::string_view path);

/// KISS logs first, then SatNOGS exports (names ending in ".csv" in any letter case), each group
/// in the open commands' order: ascending, letter case ignored.
struct OpenBatch {
    std::vector<std::string> kissFiles;
    std::vector<std::string> csvFiles;
};
OpenBatch SplitOpenBatch(const std::vector<std::string>& files);

class OpenCommands {
public:
    OpenCommands(const CoreContext& core, SourceWindow& window, FileDialog& dialog)
        : m_core(core), m_window(window), m_dialog(dialog) {}

    /// File, Open KISS File.
    void openKissFiles();
    /// File, Open SatNOGS CSV.
    void openSatnogsCsv();

    /// Opens files named on the command line as one batch, as the File commands would: one
    /// reset, then the KISS logs and then the SatNOGS exports, each list in the order given.
    void openFiles(const std::vector<std::string>& kissPaths,
                   const std::vector<std::string>& csvPaths);

    /// Runs with true when a command starts and with false when it ends; the window disables
    /// its two menu items meanwhile.
    void setBusyHandler(std::function<void(bool)> handler) { m_onBusy = std::move(handler); }
    bool busy() const { return m_busy; }

    /// `List3`: the paths of the last selection, sorted.
    const std::vector<std::string>& List3() const { return m_list3; }

private:
    enum class Kind { Kiss, Satnogs };
    void run(Kind kind);
    void runUnguarded(Kind kind);
    void reset();
    /// Imports one file of the list; false when the command must end (an export whose line
    /// ends could not be rewritten).
    bool importFile(Kind kind, const std::string& path);

    CoreContext m_core;
    SourceWindow& m_window;
    FileDialog& m_dialog;
    std::function<void(bool)> m_onBusy;
    bool m_busy = false;
    std::vector<std::string> m_list3;
};

}  // namespace zephyra
