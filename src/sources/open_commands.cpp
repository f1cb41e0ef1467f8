// The open commands: reset, dialog, sorted list of paths, one import per file.
#include "sources/open_commands.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "core/text.h"
#include "sources/kiss_import.h"
#include "sources/satnogs_import.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"

namespace zephyra {

namespace {

/// Clears the busy flag and tells the window, also when the command ends by an exception.
class BusyScope {
public:
    // Sets the flag and tells the handler true; the destructor clears it and tells false, so the
    // menu items come back even when the command ends by an exception. The handler is held by
    // reference, so the function it names must outlive the scope.
    BusyScope(bool& busy, const std::function<void(bool)>& onBusy)
        : m_busy(busy), m_onBusy(onBusy) {
        m_busy = true;
        notify(true);
    }
    ~BusyScope() {
        m_busy = false;
        notify(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    // Runs in the destructor as well, so it must not throw: an exception escaping a destructor
    // ends the program. An empty handler is skipped.
    void notify(bool value) noexcept {
        if (m_onBusy) {
            try {
                m_onBusy(value);
            } catch (...) {
                // The menu items keep their state; the command itself is unaffected.
            }
        }
    }

    bool& m_busy;
    const std::function<void(bool)>& m_onBusy;
};

}  // namespace

bool EndsWithCsv(std::string_view path) {
    return EndsWithIgnoringCase(path, ".csv");
}

// Each path goes to csvFiles when FileKindOf calls it a SatNOGS file, otherwise to kissFiles. The
// stable sort keeps paths that compare equal with case ignored in their given order: "b.kss",
// "A.kss", "a.KSS" become "A.kss", "a.KSS", "b.kss".
OpenBatch SplitOpenBatch(const std::vector<std::string>& files) {
    OpenBatch batch;
    for (const std::string& file : files) {
        (FileKindOf(file) == FileKind::Satnogs ? batch.csvFiles : batch.kissFiles).push_back(file);
    }
    std::stable_sort(batch.kissFiles.begin(), batch.kissFiles.end(), PathLessIgnoringCase);
    std::stable_sort(batch.csvFiles.begin(), batch.csvFiles.end(), PathLessIgnoringCase);
    return batch;
}

// An argument that cannot be stat'ed, or is no folder, is taken as a file unchanged, so a missing
// path fails later at its import rather than here.
OpenBatch PlanOpenBatch(const std::vector<std::string>& arguments,
                        const std::function<bool(const std::string&)>& leaveOut) {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> unlisted;
    std::vector<std::pair<std::string, std::string>> notRegular;
    for (const std::string& argument : arguments) {
        struct stat info {};
        if (::stat(argument.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            files.push_back(argument);
            continue;
        }
        // closedir runs on every way out of this iteration, the continues included.
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(argument.c_str()), ::closedir);
        if (!folder) {
            // errno is read at once, before any other call can change it.
            unlisted.emplace_back(argument, std::generic_category().message(errno));
            continue;
        }
        // Avoids a doubled slash: "logs" and "logs/" both give the prefix "logs/".
        const std::string prefix = argument.ends_with('/') ? argument : argument + "/";
        // readdir gives no set order; SplitOpenBatch sorts later. "." and ".." are dropped by the
        // name test.
        while (const dirent* entry = ::readdir(folder.get())) {
            const std::string_view name = entry->d_name;
            if (!EndsWithIgnoringCase(name, ".kss") && !EndsWithIgnoringCase(name, ".csv")) {
                continue;
            }
            std::string path = prefix + std::string(name);
            struct stat entryInfo {};
            // stat follows links. errno is saved because lstat may overwrite it; a link whose
            // target is missing fails stat with ENOENT while lstat still sees the link itself.
            if (::stat(path.c_str(), &entryInfo) != 0) {
                const int error = errno;
                struct stat linkInfo {};
                notRegular.emplace_back(
                    path, error == ENOENT && ::lstat(path.c_str(), &linkInfo) == 0 &&
                                  S_ISLNK(linkInfo.st_mode)
                              ? "is a link to nothing; it is left out"
                              : std::generic_category().message(error) + "; it is left out");
                continue;
            }
            // Subfolders are skipped without a note, unlike other non-regular entries.
            if (S_ISDIR(entryInfo.st_mode)) {
                continue;
            }
            if (!S_ISREG(entryInfo.st_mode)) {
                notRegular.emplace_back(path, "is not a regular file; it is left out");
                continue;
            }
            // leaveOut is asked only about folder entries; a file named on its own always reaches
            // the batch.
            if (leaveOut && leaveOut(path)) {
                continue;
            }
            files.push_back(std::move(path));
        }
    }
    OpenBatch batch = SplitOpenBatch(files);
    batch.unlistedFolders = std::move(unlisted);
    // Sorted by path and then reason, case sensitive; unlisted folders keep argument order.
    std::sort(notRegular.begin(), notRegular.end());
    batch.notRegularEntries = std::move(notRegular);
    return batch;
}

OpenBatch PlanWindowOpenBatch(const std::vector<std::string>& arguments) {
    std::vector<std::string> skipped;
    // Only files found in a folder come here; a file named on its own is taken as it is.
    OpenBatch batch = PlanOpenBatch(arguments, [&skipped](const std::string& path) {
        // true, leave out, only for a ".csv" entry without the export form; ".kss" entries are
        // always kept.
        if (!EndsWithCsv(path) || HasSatnogsExportForm(path)) {
            return false;
        }
        skipped.push_back(path);
        return true;
    });
    // Sorted like the csv group, so the skipped list follows the same order.
    std::stable_sort(skipped.begin(), skipped.end(), PathLessIgnoringCase);
    batch.skippedFiles = std::move(skipped);
    return batch;
}

void OpenCommands::openKissFiles() {
    run(FileKind::Kiss);
}

void OpenCommands::openSatnogsCsv() {
    run(FileKind::Satnogs);
}

// A call while busy returns without any notice.
void OpenCommands::run(FileKind kind) {
    // A second command started during a yield of the first would reset the store under it.
    if (m_busy) {
        return;
    }
    BusyScope scope(m_busy, m_onBusy);
    try {
        runUnguarded(kind);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
    } catch (...) {
        // A menu command ends silently on an unexpected error.
    }
}

// m_list3 holds the KISS paths and then the CSV paths in the order given, not sorted again. A KISS
// import that ends the command keeps every CSV file unread.
void OpenCommands::openFiles(const std::vector<std::string>& kissPaths,
                             const std::vector<std::string>& csvPaths,
                             const std::vector<std::string>& skippedFiles) {
    if (m_busy) {
        return;
    }
    BusyScope scope(m_busy, m_onBusy);
    try {
        reset();
        m_list3 = kissPaths;
        m_list3.insert(m_list3.end(), csvPaths.begin(), csvPaths.end());
        if (importFiles(FileKind::Kiss, kissPaths)) {
            importFiles(FileKind::Satnogs, csvPaths);
        }
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
    } catch (...) {
        // Ends silently, as a menu command does.
    }
    // Runs after the catch, so the skipped files are named even after memory ran out, but not when
    // the busy guard returned.
    showSkippedFiles(skippedFiles);
}

bool OpenCommands::importFiles(FileKind kind, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (!importFile(kind, path)) {
            return false;
        }
    }
    return true;
}

// The window gets the text before it is moved into m_status; the other order would show an empty
// line.
void OpenCommands::showStatus(std::string text) {
    m_sources.window.setStatusText(text);
    m_status = std::move(text);
}

// Builds "<last status>; skipped, not SatNOGS exports: a, b" with the store's note last.
void OpenCommands::showSkippedFiles(const std::vector<std::string>& skippedFiles) noexcept {
    if (skippedFiles.empty()) {
        return;
    }
    try {
        std::string text = m_status.empty() ? std::string() : m_status + "; ";
        text += "skipped, not SatNOGS exports: ";
        for (std::size_t i = 0; i < skippedFiles.size(); ++i) {
            text += i == 0 ? "" : ", ";
            text += skippedFiles[i];
        }
        // The note on a full store stays last.
        showStatus(text + notStoredNote());
    } catch (...) {
        // The status line keeps what the command said last.
    }
}

// Clearing m_status keeps an earlier command's status out of the skipped-files notice.
void OpenCommands::reset() {
    m_sources.window.InitChannelLabels();
    m_sources.window.clearValueBoxes();
    m_sources.state.resetStore();
    m_sources.state.FrameLog.clear();
    m_sources.state.OpenedFiles.clear();
    m_sources.window.frameLogReset();
    m_status.clear();
}

// CurrentFilePath is set by importFile before each read, so it names the file being read when the
// allocation failed.
void OpenCommands::reportOutOfMemory() {
    m_sources.window.setPointerBusy(false);
    showStatus("memory ran out while reading " + m_sources.state.CurrentFilePath +
               "; the command has ended");
}

// The path is recorded and shown before the read, so a failure during the read leaves it in the
// status line.
bool OpenCommands::importFile(FileKind kind, const std::string& path) {
    // After File, Exit no further file is read or rewritten.
    if (m_sources.window.closing()) {
        return false;
    }
    m_sources.state.CurrentFilePath = path;
    m_sources.state.OpenedFiles.push_back(path);
    showStatus(path);
    if (kind == FileKind::Kiss) {
        // The user may choose File, Exit during the yield, hence the second check.
        m_sources.window.yieldToEventLoop();
        if (m_sources.window.closing()) {
            return false;
        }
        ImportKissFile(m_sources, path);
        sayBeaconsNotStored(path);
        return true;
    }
    std::string reason;
    switch (NormaliseLineEnds(path, &reason)) {
        case LineEndResult::Unchanged:
        case LineEndResult::Rewritten:
            break;
        // Ends the command silently; the status line still shows the path.
        case LineEndResult::Unreadable:
            return false;
        case LineEndResult::NotRewritten:
            // The command ends here; the status line says why.
            showStatus(path + " could not be rewritten with CR LF line ends: " + reason);
            return false;
    }
    ImportSatnogsCsv(m_sources, path);
    sayBeaconsNotStored(path);
    // The import may have yielded, so closing is checked again to stop the list.
    return !m_sources.window.closing();
}

// Example: RecordCount 1000 and BeaconsNotStored 3 give "; 1000 records kept, 3 beacons not stored
// (File, History... shows all)"; with 1 it says "beacon".
std::string OpenCommands::notStoredNote() const {
    const std::int64_t notStored = m_sources.state.BeaconsNotStored;
    if (notStored <= 0) {
        return {};
    }
    std::string note = "; ";
    note += DecimalText(m_sources.state.RecordCount);
    note += " records kept, ";
    note += DecimalText(notStored);
    note += notStored == 1 ? " beacon" : " beacons";
    note += " not stored (File, History... shows all)";
    return note;
}

// Writes the window directly, not through showStatus, so m_status keeps the bare path and the
// skipped-files notice adds the note only once.
void OpenCommands::sayBeaconsNotStored(const std::string& path) {
    if (const std::string note = notStoredNote(); !note.empty()) {
        m_sources.window.setStatusText(path + note);
    }
}

void OpenCommands::runUnguarded(FileKind kind) {
    // The reset comes before the dialog, so a cancelled or failed dialog still leaves the store
    // and frame log empty.
    reset();

    FileDialogRequest request;
    request.filter = kind == FileKind::Kiss ? kKissFilter : kSatnogsFilter;
    const FileDialogResult result = m_dialog.showOpen(request);
    switch (result.outcome) {
        case FileDialogResult::Outcome::Chosen:
            break;
        case FileDialogResult::Outcome::TooManyNames:
            m_sources.window.showMessage(kTooManyFilesMessage);
            return;
        case FileDialogResult::Outcome::Cancelled:
        case FileDialogResult::Outcome::Failed:
            return;
    }

    // The sort is not stable: paths equal with case ignored may come in either order.
    m_list3 = SelectionPaths(result.names);
    std::sort(m_list3.begin(), m_list3.end(), [](const std::string& a, const std::string& b) {
        return PathLessIgnoringCase(a, b);
    });

    // The list is not touched while the command runs: the busy guard keeps a second command out.
    for (const std::string& path : m_list3) {
        // The first file that ends the command stops the rest of the list.
        if (!importFile(kind, path)) {
            return;
        }
    }
}

}  // namespace zephyra
