// The headless CSV batch.
#include "app/batch_run.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "core/decoder.h"
#include "core/file_io.h"
#include "core/text.h"
#include "reports/report_texts.h"
#include "sources/headless_source_window.h"
#include "sources/kiss_import.h"
#include "sources/open_commands.h"
#include "sources/satnogs_import.h"

namespace zephyra {

namespace {

constexpr std::string_view kPrefix = "zephyra5-decoder: ";

std::string unreadableReason() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "cannot be read";
}

}  // namespace

int RunCsvBatch(const std::vector<std::string>& files, const std::string& outPath,
                const RegionalFormats& regional, const Clock& clock, std::ostream& out,
                std::ostream& err) {
    TelemetryState state;
    HeadlessSourceWindow window(state);
    const SourceContext sources{state, window, regional, clock};
    bool complete = true;

    // The open commands' reset, once for the whole batch.
    window.InitChannelLabels();
    window.clearValueBoxes();
    state.resetStore();
    state.FrameLog.clear();

    // The file's bytes, or no value after telling why it cannot be read.
    const auto read = [&](const std::string& path) {
        state.CurrentFilePath = path;
        std::string reason;
        std::optional<std::string> bytes;
        try {
            bytes = ReadWholeFile(path, &reason);
        } catch (const std::bad_alloc&) {
            reason = "out of memory";
        }
        if (!bytes) {
            err << kPrefix << path << ": " << reason << '\n';
            complete = false;
        }
        return bytes;
    };

    const OpenBatch batch = SplitOpenBatch(files);
    for (const std::string& path : batch.kissFiles) {
        const std::optional<std::string> bytes = read(path);
        if (!bytes) {
            continue;
        }
        ImportKissBytes(sources.core(), *bytes);
        RefreshAfterImport(window);
    }
    for (const std::string& path : batch.csvFiles) {
        state.CurrentFilePath = path;
        errno = 0;
        if (const LineEndResult result = NormaliseLineEnds(path);
            result == LineEndResult::Unreadable || result == LineEndResult::NotRewritten) {
            err << kPrefix << path << ": " << unreadableReason()
                << " (the file could not be read or its line ends not rewritten)\n";
            complete = false;
            continue;
        }
        const std::optional<std::string> bytes = read(path);
        if (!bytes) {
            continue;
        }
        ImportSatnogsBytes(sources, *bytes);
    }

    if (state.BeaconsNotStored > 0) {
        err << kPrefix << DecimalText(state.BeaconsNotStored)
            << " beacons did not fit into the 1000 records and are not in the report\n";
        complete = false;
    }

    const std::string report = CsvReportText(state, ChannelTableCaptions(), state.RecordCount);
    if (outPath == "-") {
        out.write(report.data(), static_cast<std::streamsize>(report.size()));
        out.flush();
        if (!out) {
            err << kPrefix << "standard output: the report could not be written\n";
            return kBatchIncomplete;
        }
    } else {
        const FileWriteResult written = WriteFileAtomically(outPath, report);
        if (!written.written) {
            err << kPrefix << outPath << ": " << written.reason << '\n';
            return kBatchIncomplete;
        }
    }
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
