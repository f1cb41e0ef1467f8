// The line-end check and rewrite of a SatNOGS export.
#include "sources/satnogs_line_ends.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "files/file_io.h"
#include "sources/satnogs_lines.h"

namespace zephyra {

namespace {

/// Whether `piece` holds a CR LF, counting a CR that ended the piece before (`crBefore`).
bool holdsCrLf(std::string_view piece, bool crBefore) {
    return (crBefore && !piece.empty() && piece.front() == '\n') ||
           piece.find(kCrLf) != std::string_view::npos;
}

/// Whether the file described by `now` is still the one described by `before`.
bool sameFile(const struct stat& before, const struct stat& now) {
    return before.st_dev == now.st_dev && before.st_ino == now.st_ino &&
           before.st_size == now.st_size && before.st_mtim.tv_sec == now.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

/// Reads the first `size` bytes of a file in pieces of kExportPieceSize.
class PieceReader {
public:
    PieceReader(int fd, std::uint64_t size)
        : m_fd(fd), m_size(size), m_piece(kExportPieceSize, '\0') {}

    /// The piece at `offset`, empty at `size`; no value after a read error (`why` says which)
    /// or when the file ends before `size` (`shortened` is then set).
    std::optional<std::string_view> at(std::uint64_t offset, std::string& why) {
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(m_size - std::min(offset, m_size), m_piece.size()));
        if (length == 0) {
            return std::string_view();
        }
        const ReadResult read = ReadSome(m_fd, {m_piece.data(), length}, offset);
        if (read.error != 0) {
            why = std::generic_category().message(read.error);
            return std::nullopt;
        }
        if (read.size == 0) {
            shortened = true;
            return std::nullopt;
        }
        return std::string_view(m_piece.data(), read.size);
    }

    bool shortened = false;

private:
    int m_fd;
    std::uint64_t m_size;
    std::string m_piece;
};

/// One reading of the file for NormaliseLineEnds; no value when the file changed meanwhile.
std::optional<LineEndResult> rewriteLineEnds(const std::string& path, std::string& why,
                                             const std::function<void()>& afterCopy) {
    const FileDescriptor fd = OpenRegularFile(path, why);
    if (!fd.valid()) {
        return LineEndResult::Unreadable;
    }
    // What the file was when its reading began; only these bytes are read.
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) {
        why = std::generic_category().message(errno);
        return LineEndResult::Unreadable;
    }
    const auto size = static_cast<std::uint64_t>(before.st_size);
    PieceReader reader(fd.get(), size);

    // A file with a CR LF, or without any LF, is left as it is.
    bool anyLf = false;
    bool crBefore = false;
    for (std::uint64_t offset = 0; offset < size;) {
        const auto piece = reader.at(offset, why);
        if (!piece) {
            return reader.shortened ? std::nullopt : std::optional(LineEndResult::Unreadable);
        }
        if (holdsCrLf(*piece, crBefore)) {
            return LineEndResult::Unchanged;
        }
        anyLf = anyLf || piece->find('\n') != std::string_view::npos;
        crBefore = piece->back() == '\r';
        offset += piece->size();
    }
    if (!anyLf) {
        return LineEndResult::Unchanged;
    }

    // Written piece by piece beside the file and put in its place in one step, unless the file
    // has changed since its reading began: lines appended meanwhile would be lost.
    AtomicFileWriter writer(path);
    std::string converted;
    for (std::uint64_t offset = 0; writer.valid() && offset < size;) {
        const auto piece = reader.at(offset, why);
        if (!piece) {
            return reader.shortened ? std::nullopt : std::optional(LineEndResult::NotRewritten);
        }
        converted.assign(WithCrLfLineEnds(*piece));
        writer.write(converted);
        offset += piece->size();
    }
    if (afterCopy && writer.valid()) {
        afterCopy();
    }
    // The check runs after the copy is flushed, right before the rename; only a change in the
    // moment between the two goes unseen.
    bool changed = false;
    const bool committed = writer.commit([&] {
        struct stat now {};
        changed = ::stat(writer.target().c_str(), &now) != 0 || !sameFile(before, now);
        return changed ? std::string(kChangedWhileRead) : std::string();
    });
    if (changed) {
        return std::nullopt;
    }
    if (!committed) {
        why = writer.reason();
        return LineEndResult::NotRewritten;
    }
    return LineEndResult::Rewritten;
}

}  // namespace

std::string WithCrLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

LineEndResult NormaliseLineEnds(const std::string& path, std::string* reason,
                                const std::function<void()>& afterCopy) {
    std::string why;
    // A file that changes while it is read is read once more; the second time it must hold.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<LineEndResult> result = rewriteLineEnds(path, why, afterCopy);
        if (result) {
            if (*result != LineEndResult::Unchanged && *result != LineEndResult::Rewritten &&
                reason != nullptr) {
                *reason = why;
            }
            return *result;
        }
    }
    if (reason != nullptr) {
        *reason = kChangedWhileRead;
    }
    return LineEndResult::NotRewritten;
}

}  // namespace zephyra
