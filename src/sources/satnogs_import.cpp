// The SatNOGS CSV import of the window.
#include "sources/satnogs_import.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/text.h"
#include "core/window_store.h"
#include "files/file_io.h"
#include "sources/satnogs_line_ends.h"
#include "sources/satnogs_lines.h"

namespace zephyra {

namespace {

constexpr std::size_t kProgressStep = 100;

void appendCountLine(SourceWindow& window, std::string_view caption, std::size_t count) {
    std::string line(caption);
    AppendDecimal(line, count);
    line += kCrLf;
    window.appendFrameLogLine(line);
}

/// The import after the first yield: counts, duplicates, then every line from the last.
void importExport(const SourceContext& sources, ExportBytes& bytes, std::size_t pieceSize) {
    SourceWindow& window = sources.window;
    WindowStore store(sources.core(), FrameLogLines::None);
    SatnogsFrameMaker frames(store);

    // A first walk counts the lines and the lines kept.
    std::uint64_t kept = 0;
    SatnogsLineWalker counter(bytes, kCrLf, pieceSize);
    while (counter.next()) {
        ++kept;
    }
    const std::uint64_t lines = counter.linesRead();
    appendCountLine(window, "records from SatNOGS: ", lines);
    // Nothing repaints while the comparisons run, so the box shows the last number only.
    if (lines >= 2) {
        window.setPositionText(DecimalText(lines));
    }
    appendCountLine(window, "after removing duplicates: ", kept);

    SatnogsLineWalker walker(bytes, kCrLf, pieceSize);
    for (std::uint64_t j = kept; j >= 1 && walker.next(); --j) {
        // The yield comes before the line is set up, so that a live frame arriving meanwhile
        // is decoded whole with its own reception time.
        if (j % kProgressStep == 0) {
            window.setPositionText(DecimalText(j));
            window.yieldToEventLoop();
            if (window.closing()) {
                return;
            }
        }
        frames.takeLine(walker.time(), walker.hexHead(), walker.hexLength());
    }
}

}  // namespace

std::vector<std::string_view> RemoveAdjacentDuplicates(std::vector<std::string_view> lines,
                                                       SourceWindow& window) {
    const std::size_t compared = lines.size();
    // Compacted in place: each line is compared with the last one kept.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (kept == 0 || lines[i] != lines[kept - 1]) {
            lines[kept++] = lines[i];
        }
    }
    lines.resize(kept);
    // Nothing repaints while the comparisons run, so the box shows the last number only.
    if (compared >= 2) {
        window.setPositionText(DecimalText(compared));
    }
    return lines;
}

void ImportSatnogsBytes(const SourceContext& sources, std::string_view bytes) {
    sources.window.setPointerBusy(true);
    sources.window.yieldToEventLoop();
    ExportText text(bytes);
    importExport(sources, text, std::max<std::size_t>(bytes.size(), 4));
    RefreshAfterImport(sources.window);
}

void ImportSatnogsCsv(const SourceContext& sources, const std::string& path) {
    sources.window.setPointerBusy(true);
    sources.window.yieldToEventLoop();
    if (sources.window.closing()) {
        sources.window.setPointerBusy(false);
        return;
    }
    // Walked in pieces from its end, so that a large export never has to fit in memory; an
    // export that cannot be read counts as empty.
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    struct stat info {};
    if (fd.valid() && ::fstat(fd.get(), &info) == 0) {
        ExportFile file(fd.get(), static_cast<std::uint64_t>(info.st_size));
        importExport(sources, file, kExportPieceSize);
    } else {
        ExportText nothing({});
        importExport(sources, nothing, 4);
    }
    RefreshAfterImport(sources.window);
}

}  // namespace zephyra
