// The headless CSV batch: OUT checked first, then every file streamed through the imports into
// a record sink that writes the report's rows.
#include "app/batch_run.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <new>

#include "app/out_file.h"
#include "core/decoder.h"
#include "core/text.h"
#include "reports/report_texts.h"
#include "sources/headless_source_window.h"
#include "sources/kiss_import.h"
#include "sources/open_commands.h"
#include "sources/satnogs_import.h"

namespace zephyra {

namespace {

constexpr std::string_view kPrefix = "zephyra5-decoder: ";
constexpr std::size_t kRowBufferSize = std::size_t{1} << 20;

/// Thrown from the sink when the report cannot be written: the batch stops there.
struct OutputFailed {};

/// Turns every decoded record into a row and hands the rows on in large pieces.
class CsvRowSink : public RecordSink {
public:
    explicit CsvRowSink(OutFile& output) : m_output(output) {
        m_rows.reserve(kRowBufferSize + 4096);
    }
    void takeRecord(const TelemetryRecord& record) override {
        AppendCsvRow(m_rows, record);
        ++m_count;
        if (m_rows.size() >= kRowBufferSize) {
            flush();
        }
    }
    void write(std::string_view text) {
        m_rows += text;
        flush();
    }
    void flush() {
        if (!m_output.write(m_rows)) {
            throw OutputFailed{};
        }
        m_rows.clear();
    }
    std::uint64_t count() const { return m_count; }

private:
    OutFile& m_output;
    std::string m_rows;
    std::uint64_t m_count = 0;
};

/// "3/12 files, 120000 beacons" on a terminal, rewritten in place, once the batch has run for
/// a second; erased at the end.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    void update(std::size_t filesDone, std::size_t files, std::uint64_t beacons) {
        if (!m_enabled) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) ||
            (m_shown && now - m_last < std::chrono::milliseconds(200))) {
            return;
        }
        m_last = now;
        m_shown = true;
        std::string line = "\r";
        line += kPrefix;
        AppendDecimal(line, filesDone);
        line += '/';
        AppendDecimal(line, files);
        line += " files, ";
        AppendDecimal(line, beacons);
        line += " beacons\x1b[K";
        m_err << line << std::flush;
    }
    void erase() {
        if (m_shown) {
            m_err << "\r\x1b[K" << std::flush;
            m_shown = false;
        }
    }

private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last;
};

}  // namespace

int RunCsvBatch(const std::vector<std::string>& arguments, const std::string& outPath,
                const RegionalFormats& regional, const Clock& clock, std::ostream& err,
                const BatchOptions& options) {
    const std::string header = CsvHeaderLine(ChannelTableCaptions());
    std::unique_ptr<OutFile> output;
    bool complete = true;
    try {
        // OUT first: nothing is read before it is known to be safe and writable.
        OutOpening opening = OpenOut(outPath, arguments, {"report", header, kNotAnEarlierReport});
        if (!opening.file) {
            err << kPrefix << opening.message << '\n';
            return opening.refused ? kBatchUsage : kBatchIncomplete;
        }
        output = std::move(opening.file);

        // A folder never contributes OUT itself.
        const OpenBatch batch = PlanOpenBatch(
            arguments, [&output](const std::string& path) { return output->isOut(path); });
        for (const auto& [path, reason] : batch.unlistedFolders) {
            err << kPrefix << path << ": " << reason << '\n';
            complete = false;
        }
        for (const auto& [path, reason] : batch.notRegularEntries) {
            // OUT itself may be a link whose target does not exist yet.
            if (!output->isOut(path)) {
                err << kPrefix << path << ": " << reason << '\n';
                complete = false;
            }
        }

        TelemetryState state;
        HeadlessSourceWindow window(state);
        CsvRowSink sink(*output);
        const CoreContext core{state, window, regional, clock, &sink};
        // The progress line would land in a report written to standard error.
        ProgressLine progress(err, options.showProgress && output->descriptor() != STDERR_FILENO);
        const std::size_t total = batch.kissFiles.size() + batch.csvFiles.size();
        std::size_t done = 0;
        const auto showProgress = [&](std::uint64_t) {
            progress.update(done, total, sink.count());
        };

        sink.write(header);
        const auto decode = [&](const std::string& path, bool kiss) {
            std::string reason;
            try {
                reason = kiss ? StreamKissFile(core, path, options.pieceSize, showProgress)
                              : StreamSatnogsFile(core, path, options.pieceSize, showProgress);
            } catch (const std::bad_alloc&) {
                reason = "out of memory; the file's rows are missing or incomplete";
            }
            ++done;
            if (!reason.empty()) {
                progress.erase();
                err << kPrefix << path << ": " << reason << '\n';
                complete = false;
            }
        };
        for (const std::string& path : batch.kissFiles) {
            decode(path, true);
        }
        for (const std::string& path : batch.csvFiles) {
            decode(path, false);
        }
        progress.erase();
        sink.flush();
        if (!output->finish()) {
            throw OutputFailed{};
        }
    } catch (const OutputFailed&) {
        err << kPrefix << output->name() << ": " << output->reason() << '\n';
        return kBatchIncomplete;
    } catch (const std::bad_alloc&) {
        err << kPrefix << "out of memory; the report was not written\n";
        return kBatchIncomplete;
    }
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
