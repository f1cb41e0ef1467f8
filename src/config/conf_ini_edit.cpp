// Line-preserving edits of conf.ini and their atomic save.
#include "config/conf_ini_edit.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "config/conf_values.h"
#include "config/startup_settings.h"
#include "core/text.h"
#include "files/file_io.h"

namespace zephyra {

namespace {

// Stripped only from the first line, as the start-up reader does, so a key written right after the
// mark still matches.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Owner read and write only: used when the new text may hold a secret.
constexpr unsigned kOwnerOnly = 0600;

/// One line of the file: its text and the line end that follows it (empty for a last line
/// without one).
struct FileLine {
    std::string text;
    std::string end;
};

// Splits at CR, LF or CRLF and keeps each line's own end, so the file can be rebuilt byte for
// byte: "a\r\nb\nc" gives ("a", "\r\n"), ("b", "\n"), ("c", ""). Empty input gives no lines, and a
// final line end adds no empty line.
std::vector<FileLine> splitWithEnds(std::string_view bytes) {
    std::vector<FileLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.push_back({std::string(bytes.substr(start)), {}});
            break;
        }
        std::size_t next = stop + 1;
        if (bytes[stop] == '\r' && next < bytes.size() && bytes[next] == '\n') {
            ++next;
        }
        lines.push_back({std::string(bytes.substr(start, stop - start)),
                         std::string(bytes.substr(stop, next - stop))});
        start = next;
    }
    return lines;
}

/// The text of line `index` as the start-up reads it: the first without a byte-order mark.
std::string_view readText(const FileLine& line, std::size_t index) {
    std::string_view text = line.text;
    if (index == 0 && text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text;
}

/// The key of a setting line in upper case; empty for an empty line, a comment or a line
/// without "=".
std::string settingKey(std::string_view text) {
    // Only a "#" as the very first character makes a comment, as in ParseConfIni, so both see the
    // same setting lines.
    if (text.empty() || text.front() == '#') {
        return {};
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return UpperAscii(TrimBlanks(text.substr(0, equals)));
}

// Only ASCII letters, digits and "_" pass, which keeps a "=" or a line end out of the key of an
// added line.
bool isKeyName(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (const char c : key) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

/// What tells whether a file changed between two looks at it.
struct FileStamp {
    // Device and inode notice a file replaced by another; size and the modification time with its
    // nanoseconds notice a rewrite in place.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

}  // namespace

ConfEdit EditConfIni(std::string_view bytes, const std::vector<ConfChange>& changes) {
    std::vector<FileLine> lines = splitWithEnds(bytes);
    // Added lines take the end of the first line that has one, so a CRLF file stays CRLF; a file
    // without any line end gets "\n".
    std::string lineEnd = "\n";
    for (const FileLine& line : lines) {
        if (!line.end.empty()) {
            lineEnd = line.end;
            break;
        }
    }

    for (const ConfChange& change : changes) {
        // A bad key rejects the whole edit: no bytes are returned, not even those of the changes
        // before it.
        if (!isKeyName(change.key)) {
            return {{},
                    "the key " + QuotedConfValue(change.key) +
                        " is not a name of letters, digits and \"_\""};
        }
        const std::string key = UpperAscii(change.key);
        if (change.value && change.value->find_first_of("\r\n") != std::string::npos) {
            return {{}, "the value of " + key + " holds a line end"};
        }

        // No value removes every line of the key, in any letter case, not only the last one.
        if (!change.value) {
            std::vector<FileLine> kept;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (settingKey(readText(lines[i], i)) != key) {
                    kept.push_back(std::move(lines[i]));
                }
            }
            lines = std::move(kept);
            continue;
        }

        // A value changes only the last line of the key, the one that reading applies; earlier
        // lines stay as written.
        const std::string_view value = TrimBlanks(*change.value);
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (settingKey(readText(lines[i], i)) == key) {
                last = i;
            }
        }
        if (last) {
            // The key as written and the blanks after the "=" stay; a line that ends up
            // without a value has no blank after its "=".
            std::string& text = lines[*last].text;
            // Example: "Tcp_Port =  1234" set to 80 becomes "Tcp_Port =  80", and set to empty
            // becomes "Tcp_Port =". Only spaces are skipped, not tabs.
            std::size_t valueStart = text.find('=') + 1;
            if (!value.empty()) {
                while (valueStart < text.size() && text[valueStart] == ' ') {
                    ++valueStart;
                }
            }
            text.resize(valueStart);
            text += value;
        } else if (!value.empty()) {
            // A last line without a line end gets one first, so the added line does not join it.
            if (!lines.empty() && lines.back().end.empty()) {
                lines.back().end = lineEnd;
            }
            // An absent key set to empty adds nothing; an added line keeps the key's letter case
            // as the change gives it.
            lines.push_back({change.key + "=" + std::string(value), lineEnd});
        }
    }

    ConfEdit edit;
    edit.bytes.reserve(bytes.size() + 64);
    for (const FileLine& line : lines) {
        edit.bytes += line.text;
        edit.bytes += line.end;
    }
    return edit;
}

// The last line of the key wins, as in ParseConfIni; the value is trimmed but keeps its letter
// case, and there is no value when no line names the key.
std::optional<std::string> ConfIniValue(std::string_view bytes, std::string_view key) {
    const std::string wanted = UpperAscii(key);
    const std::vector<FileLine> lines = splitWithEnds(bytes);
    std::optional<std::string> value;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = readText(lines[i], i);
        if (settingKey(text) == wanted) {
            value = std::string(TrimBlanks(text.substr(text.find('=') + 1)));
        }
    }
    return value;
}

ConfSaveResult SaveConfIniChanges(const std::string& path, const std::vector<ConfChange>& changes) {
    ConfSaveResult result;
    if (path.empty()) {
        result.reason = "there is no folder for conf.ini";
        return result;
    }

    // Only a regular file is read, and nothing else is ever opened: a FIFO would wait.
    struct stat entry {};
    // A missing file is no error, since it will be created; any other failure of stat is reported
    // with the text of errno.
    const bool exists = ::stat(path.c_str(), &entry) == 0;
    if (!exists && errno != ENOENT) {
        result.reason = path + ": " + std::generic_category().message(errno);
        return result;
    }
    if (exists && !S_ISREG(entry.st_mode)) {
        result.reason = path + " " + std::string(kNotRegularFile);
        return result;
    }
    std::string old;
    std::optional<FileStamp> stamp;
    if (exists) {
        // The stamp is taken before the read and compared after it, so a change made by another
        // program while the file was read stops the save instead of being lost.
        stamp = stampOf(path);
        ConfIniText text = ReadConfIniFile(path);
        if (!text.bytes) {
            result.reason = text.reason.empty() ? path + " could not be read" : text.reason;
            return result;
        }
        if (!stamp || stampOf(path) != stamp) {
            result.reason = path + " changed while it was read; nothing was saved";
            return result;
        }
        old = std::move(*text.bytes);
    }

    ConfEdit edit = EditConfIni(old, changes);
    if (!edit.problem.empty()) {
        result.reason = std::move(edit.problem);
        return result;
    }
    // An edit that changes nothing counts as saved without a write, so the file and its time stay
    // as they are and written stays false.
    if (exists && edit.bytes == old) {
        result.saved = true;
        result.bytes = std::move(old);
        return result;
    }

    if (!exists) {
        if (std::string folder = CreateFolderOf(path); !folder.empty()) {
            result.reason = std::move(folder);
            return result;
        }
    }
    // 0600 is asked for only when the new text may hold a secret; otherwise no permissions are
    // passed to the writer.
    const std::optional<unsigned> permissions =
        ConfIniHoldsSecret(edit.bytes) ? std::optional<unsigned>(kOwnerOnly) : std::nullopt;
    AtomicFileWriter writer(path, TemporaryKind::Anonymous, permissions);
    // The callback checks the stamp once more just before the file is replaced; its non-empty
    // answer is the reason this save gives way.
    const bool committed = writer.write(edit.bytes) && writer.commit([&]() -> std::string {
        // An edit by hand since the read is kept: this save gives way to it.
        if (exists && stampOf(path) != stamp) {
            return path + " changed while it was written; nothing was saved";
        }
        return {};
    });
    if (!committed) {
        // The path is put in front of the writer's reason only when that reason does not name it
        // already.
        result.reason = writer.reason().find(path) == std::string::npos
                            ? path + ": " + writer.reason()
                            : writer.reason();
        return result;
    }
    result.saved = true;
    result.written = true;
    result.bytes = std::move(edit.bytes);
    return result;
}

}  // namespace zephyra
