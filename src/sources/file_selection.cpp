// The file-open dialog's selection codec.
#include "sources/file_selection.h"

#include <algorithm>

#include "core/text.h"
#include "files/file_io.h"

namespace zephyra {

namespace {

/// Characters of a UTF-8 text: every byte that does not continue a character.
std::size_t characterCount(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a sequence and are not counted, so "é" (C3 A9) counts
    // once. The NUL separators count as characters.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // Only one slash separates folder and name: "/" with "a" gives "/a", and an empty folder gives
    // "/a" as well.
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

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
        // Every name is joined to the folder of the first path. Paths from other folders keep only
        // their names.
        result.names = FolderOf(paths.front());
        for (const std::string& path : paths) {
            result.names += '\0';
            result.names += FileNameOf(path);
        }
    }
    // The limit covers the folder, the separators and the names together. Over it, nothing is
    // returned but the outcome.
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
        // When no '|' remains, find gives npos and min clamps it to the end.
        const std::size_t descriptionEnd = std::min(filter.find('|', at), filter.size());
        const std::size_t patternEnd =
            std::min(filter.find('|', std::min(descriptionEnd + 1, filter.size())), filter.size());
        std::string_view description = filter.substr(at, descriptionEnd - at);
        const std::string_view patterns =
            descriptionEnd < filter.size()
                ? filter.substr(descriptionEnd + 1, patternEnd - descriptionEnd - 1)
                : std::string_view();
        // After the last pair this passes the end, which ends the loop. For example, "Logs
        // (*.kss)|*.kss|All (*.*)|*.*" becomes "Logs (*.kss);;All (*)".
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
        // Using <= lets the pattern after the last ';' be read. Empty patterns from ";;" or a
        // trailing ';' are skipped.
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
    // Without a NUL the text is one full path. An empty text gives no paths.
    const std::size_t firstNul = names.find('\0');
    if (firstNul == std::string_view::npos) {
        if (!names.empty()) {
            paths.emplace_back(names);
        }
        return paths;
    }
    const std::string_view folder = names.substr(0, firstNul);
    std::size_t at = firstNul + 1;
    // Empty names are skipped, so a trailing NUL adds no path.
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
        // Bytes are compared as unsigned, so bytes from 0x80 up order after ASCII.
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    // A prefix sorts first: "ab" before "abc".
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    // Names equal but for the letter case keep a fixed order.
    return a < b;
}

}  // namespace zephyra
