// The reading loop over a batch of files.
#include "sources/file_batch.h"

#include <new>

#include "sources/kiss_import.h"
#include "sources/open_commands.h"
#include "sources/satnogs_lines.h"

namespace zephyra {

// Any path that EndsWithCsv rejects, an empty one included, is read as a KISS log.
FileKind FileKindOf(std::string_view path) {
    return EndsWithCsv(path) ? FileKind::Satnogs : FileKind::Kiss;
}

std::vector<BatchFile> BatchFiles(const std::vector<std::string>& kissFiles,
                                  const std::vector<std::string>& csvFiles) {
    std::vector<BatchFile> files;
    files.reserve(kissFiles.size() + csvFiles.size());
    for (const std::string& path : kissFiles) {
        files.push_back({path, FileKind::Kiss});
    }
    for (const std::string& path : csvFiles) {
        files.push_back({path, FileKind::Satnogs});
    }
    return files;
}

bool ReadFileBatch(const std::vector<BatchFile>& files, FrameSink& sink,
                   const FileBatchOptions& options) {
    HeldReceptionTime time;
    std::size_t done = 0;
    // With no progress function the batch never stops early. It is asked before each file, after
    // each piece a reader hands back, and once at the end.
    const auto goOn = [&] { return !options.progress || options.progress(done, files.size()); };
    for (std::size_t index = 0; index < files.size(); ++index) {
        const BatchFile& file = files[index];
        if (!goOn()) {
            return false;
        }
        // This also runs before the first file, where the time is still empty.
        if (options.timeBetweenFiles == TimeBetweenFiles::Cleared) {
            time.clear();
        }
        if (options.fileBegins) {
            options.fileBegins(index, file.path);
        }
        bool stopped = false;
        // The flag tells the loop that the reader quit because progress said stop, not because the
        // file failed. The returned value is what the reader gets to go on or stop.
        const auto afterPiece = [&](std::uint64_t) {
            stopped = !goOn();
            return !stopped;
        };
        std::string why;
        try {
            why = file.kind == FileKind::Kiss
                      ? ReadKissFile(file.path, sink, time, options.pieceSize, afterPiece)
                      : ReadSatnogsFile(file.path, sink, time, options.pieceSize, afterPiece);
        } catch (const std::bad_alloc&) {
            why = "out of memory; " + options.outOfMemoryNote;
        }
        // A file counts as done even when it failed or was stopped, so `done` reaches files.size()
        // once every file has been tried.
        ++done;
        if (!why.empty() && options.problem) {
            options.problem(file.path, why);
        }
        // The problem of a file stopped midway is still reported before the batch returns false.
        if (stopped) {
            return false;
        }
    }
    // This final call lets progress see every file done, for example (3, 3). For an empty batch it
    // is the only call, with (0, 0), and its false still makes the result false.
    return goOn();
}

}  // namespace zephyra
