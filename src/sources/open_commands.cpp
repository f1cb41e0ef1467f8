// The open commands: reset, dialog, sorted list of paths, one import per file.
#include "sources/open_commands.h"

#include <algorithm>

#include "sources/kiss_import.h"
#include "sources/satnogs_import.h"

namespace zephyra {

namespace {

constexpr char kSeparator = '/';

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind(kSeparator);
    if (slash == std::string_view::npos) {
        return {};
    }
    // The root folder keeps its slash.
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string_view nameOf(std::string_view path) {
    const std::size_t slash = path.rfind(kSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// Characters of a UTF-8 text: every byte that does not continue a character.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != kSeparator) {
        path += kSeparator;
    }
    path += name;
    return path;
}

/// Clears the busy flag and tells the window, also when the command ends by an exception.
class BusyScope {
public:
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

FileDialogResult PackSelection(const std::vector<std::string>& paths, std::size_t maxLength) {
    FileDialogResult result;
    if (paths.empty()) {
        result.outcome = FileDialogResult::Outcome::Cancelled;
        return result;
    }
    if (paths.size() == 1) {
        result.names = paths.front();
    } else {
        result.names = folderOf(paths.front());
        for (const std::string& path : paths) {
            result.names += '\0';
            result.names += nameOf(path);
        }
    }
    if (characterCount(result.names) > maxLength) {
        result.names.clear();
        result.outcome = FileDialogResult::Outcome::TooManyNames;
        return result;
    }
    result.outcome = FileDialogResult::Outcome::Chosen;
    return result;
}

std::string QtNameFilter(std::string_view filter) {
    std::string out;
    std::size_t at = 0;
    while (at < filter.size()) {
        const std::size_t descriptionEnd = std::min(filter.find('|', at), filter.size());
        const std::size_t patternEnd =
            std::min(filter.find('|', std::min(descriptionEnd + 1, filter.size())), filter.size());
        std::string_view description = filter.substr(at, descriptionEnd - at);
        const std::string_view patterns =
            descriptionEnd < filter.size()
                ? filter.substr(descriptionEnd + 1, patternEnd - descriptionEnd - 1)
                : std::string_view();
        at = patternEnd + 1;

        // The description's own "(…)" is replaced by the patterns, which Qt reads from there.
        if (const std::size_t paren = description.rfind(" ("); paren != std::string_view::npos) {
            description = description.substr(0, paren);
        }
        if (!out.empty()) {
            out += ";;";
        }
        out += description;
        out += " (";
        std::size_t p = 0;
        bool first = true;
        while (p <= patterns.size()) {
            const std::size_t end = std::min(patterns.find(';', p), patterns.size());
            std::string_view pattern = patterns.substr(p, end - p);
            p = end + 1;
            if (pattern.empty()) {
                continue;
            }
            if (pattern == "*.*") {
                pattern = "*";
            }
            if (!first) {
                out += ' ';
            }
            out += pattern;
            first = false;
        }
        out += ')';
    }
    return out;
}

std::vector<std::string> SelectionPaths(std::string_view names) {
    std::vector<std::string> paths;
    const std::size_t firstNul = names.find('\0');
    if (firstNul == std::string_view::npos) {
        if (!names.empty()) {
            paths.emplace_back(names);
        }
        return paths;
    }
    const std::string_view folder = names.substr(0, firstNul);
    std::size_t at = firstNul + 1;
    while (at <= names.size()) {
        const std::size_t end = std::min(names.find('\0', at), names.size());
        const std::string_view name = names.substr(at, end - at);
        if (!name.empty()) {
            paths.push_back(joinPath(folder, name));
        }
        at = end + 1;
    }
    return paths;
}

bool PathLessIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    // Names equal but for the letter case keep a fixed order.
    return a < b;
}

bool EndsWithCsv(std::string_view path) {
    constexpr std::string_view ext = ".csv";
    if (path.size() < ext.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

OpenBatch SplitOpenBatch(const std::vector<std::string>& files) {
    OpenBatch batch;
    for (const std::string& file : files) {
        (EndsWithCsv(file) ? batch.csvFiles : batch.kissFiles).push_back(file);
    }
    std::stable_sort(batch.kissFiles.begin(), batch.kissFiles.end(), PathLessIgnoringCase);
    std::stable_sort(batch.csvFiles.begin(), batch.csvFiles.end(), PathLessIgnoringCase);
    return batch;
}

void OpenCommands::openKissFiles() {
    run(Kind::Kiss);
}

void OpenCommands::openSatnogsCsv() {
    run(Kind::Satnogs);
}

void OpenCommands::run(Kind kind) {
    // A second command started during a yield of the first would reset the store under it.
    if (m_busy) {
        return;
    }
    BusyScope scope(m_busy, m_onBusy);
    try {
        runUnguarded(kind);
    } catch (...) {
        // A menu command ends silently on an unexpected error.
    }
}

void OpenCommands::openFiles(const std::vector<std::string>& kissPaths,
                             const std::vector<std::string>& csvPaths) {
    if (m_busy) {
        return;
    }
    BusyScope scope(m_busy, m_onBusy);
    try {
        reset();
        m_list3 = kissPaths;
        m_list3.insert(m_list3.end(), csvPaths.begin(), csvPaths.end());
        for (const std::string& path : kissPaths) {
            importFile(Kind::Kiss, path);
        }
        for (const std::string& path : csvPaths) {
            if (!importFile(Kind::Satnogs, path)) {
                return;
            }
        }
    } catch (...) {
        // Ends silently, as a menu command does.
    }
}

void OpenCommands::reset() {
    m_window.InitChannelLabels();
    m_window.clearValueBoxes();
    m_core.state.resetStore();
    m_core.state.FrameLog.clear();
    m_core.state.OpenedFiles.clear();
    m_window.frameLogReset();
}

bool OpenCommands::importFile(Kind kind, const std::string& path) {
    m_core.state.CurrentFilePath = path;
    m_core.state.OpenedFiles.push_back(path);
    m_window.setStatusText(path);
    if (kind == Kind::Kiss) {
        m_window.yieldToEventLoop();
        ImportKissFile(m_core, m_window, path);
        return true;
    }
    std::string reason;
    switch (NormaliseLineEnds(path, &reason)) {
        case LineEndResult::Unchanged:
        case LineEndResult::Rewritten:
            break;
        case LineEndResult::Unreadable:
            return false;
        case LineEndResult::NotRewritten:
            // The command ends here; the status line says why.
            m_window.setStatusText(path +
                                   " could not be rewritten with CR LF line ends: " + reason);
            return false;
    }
    ImportSatnogsCsv(m_core, m_window, path);
    return true;
}

void OpenCommands::runUnguarded(Kind kind) {
    reset();

    FileDialogRequest request;
    request.filter = kind == Kind::Kiss ? kKissFilter : kSatnogsFilter;
    const FileDialogResult result = m_dialog.showOpen(request);
    switch (result.outcome) {
        case FileDialogResult::Outcome::Chosen:
            break;
        case FileDialogResult::Outcome::TooManyNames:
            m_window.showMessage(kTooManyFilesMessage);
            return;
        case FileDialogResult::Outcome::Cancelled:
        case FileDialogResult::Outcome::Failed:
            return;
    }

    m_list3 = SelectionPaths(result.names);
    std::sort(m_list3.begin(), m_list3.end(), [](const std::string& a, const std::string& b) {
        return PathLessIgnoringCase(a, b);
    });

    // The list is not touched while the command runs: the busy guard keeps a second command out.
    for (const std::string& path : m_list3) {
        if (!importFile(kind, path)) {
            return;
        }
    }
}

}  // namespace zephyra
