// The two File commands that load recorded frames, "Open KISS File" and "Open SatNOGS CSV",
// and the order in which files named on the command line are opened.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/file_batch.h"
#include "sources/file_selection.h"
#include "sources/source_window.h"

namespace zephyra {

inline constexpr std::string_view kKissFilter = "KISS Files (*.kss)|*.kss|All Files (*.*)|*.*";
inline constexpr std::string_view kSatnogsFilter = "Log Files (*.csv)|*.csv|All Files (*.*)|*.*";
inline constexpr std::string_view kTooManyFilesMessage = "Es wurden zu viele Dateien ausgewählt!";

/// Whether `path` ends in ".csv" in any letter case: a SatNOGS export rather than a KISS log.
bool EndsWithCsv(std::string_view path);

/// KISS logs first, then SatNOGS exports (names ending in ".csv" in any letter case), each group
/// in the open commands' order: ascending, letter case ignored.
struct OpenBatch {
    std::vector<std::string> kissFiles;
    std::vector<std::string> csvFiles;
    /// Folders that could not be listed, each with the system's reason.
    std::vector<std::pair<std::string, std::string>> unlistedFolders;
    /// Files of a named folder that were left out as no SatNOGS exports (PlanWindowOpenBatch).
    std::vector<std::string> skippedFiles;
    /// Entries of named folders with a fitting name that were left out because they are not
    /// regular files (a FIFO, a device, a link to nothing), each with why, sorted by path.
    std::vector<std::pair<std::string, std::string>> notRegularEntries;
};
OpenBatch SplitOpenBatch(const std::vector<std::string>& files);

/// The plan of a batch of files named on the command line, for the window and the headless
/// batch alike: every named file, and in place of a named folder its regular files whose names
/// end in ".kss" or ".csv" (any letter case; subfolders are not entered), less those for which
/// `leaveOut` is true; then split and ordered as SplitOpenBatch does. Other entries with such
/// names, but subfolders, are listed in `notRegularEntries`.
OpenBatch PlanOpenBatch(const std::vector<std::string>& arguments,
                        const std::function<bool(const std::string&)>& leaveOut = {});

/// The plan of the files named on the window's command line: PlanOpenBatch, less the ".csv"
/// files of a named folder that do not have the form of a SatNOGS export
/// (HasSatnogsExportForm), so that a spreadsheet or another file is never rewritten. Those are
/// listed, in the same order, in `skippedFiles`.
OpenBatch PlanWindowOpenBatch(const std::vector<std::string>& arguments);

class OpenCommands {
public:
    OpenCommands(const SourceContext& sources, FileDialog& dialog)
        : m_sources(sources), m_dialog(dialog) {}

    /// File, Open KISS File.
    void openKissFiles();
    /// File, Open SatNOGS CSV.
    void openSatnogsCsv();

    /// Opens files named on the command line as one batch, as the File commands would: one
    /// reset, then the KISS logs and then the SatNOGS exports, each list in the order given.
    /// The files the plan left out are named once, at the end, after the status it ends with.
    void openFiles(const std::vector<std::string>& kissPaths,
                   const std::vector<std::string>& csvPaths,
                   const std::vector<std::string>& skippedFiles = {});

    /// Runs with true when a command starts and with false when it ends; the window disables
    /// its two menu items meanwhile.
    void setBusyHandler(std::function<void(bool)> handler) { m_onBusy = std::move(handler); }
    bool busy() const { return m_busy; }

    /// `List3`: the paths of the last selection, sorted.
    const std::vector<std::string>& List3() const { return m_list3; }

private:
    void run(FileKind kind);
    void runUnguarded(FileKind kind);
    void reset();
    /// Ends the command after an allocation failed, saying so in the status line.
    void reportOutOfMemory();
    /// Imports one file of the list; false when the command must end (an export whose line
    /// ends could not be rewritten).
    bool importFile(FileKind kind, const std::string& path);
    /// When beacons found the store full, the status line adds to `path` how many, and where
    /// they all are shown.
    void sayBeaconsNotStored(const std::string& path);
    /// "; 1000 records kept, N beacons not stored …", or empty while every beacon was stored.
    std::string notStoredNote() const;
    /// importFile for each of `paths`; false when the command must end.
    bool importFiles(FileKind kind, const std::vector<std::string>& paths);
    /// Shows `text` in the status line and keeps it as the command's last status.
    void showStatus(std::string text);
    /// Names the files the plan left out, after the command's last status.
    void showSkippedFiles(const std::vector<std::string>& skippedFiles) noexcept;

    SourceContext m_sources;
    FileDialog& m_dialog;
    std::function<void(bool)> m_onBusy;
    bool m_busy = false;
    std::vector<std::string> m_list3;
    std::string m_status;  ///< what the running command last showed in the status line
};

}  // namespace zephyra
