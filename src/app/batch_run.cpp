// The headless CSV batch: OUT checked first, then every file read through the reading loop into
// a sink of beacons that writes the report's rows.
#include "app/batch_run.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <new>
#include <optional>

#include "app/out_file.h"
#include "core/decoder.h"
#include "core/frame.h"
#include "core/text.h"
#include "reports/report_texts.h"
#include "sources/file_batch.h"
#include "sources/open_commands.h"

namespace zephyra {

namespace {

constexpr std::string_view kPrefix = "zephyra5-decoder: ";
constexpr std::size_t kRowBufferSize = std::size_t{1} << 20;

/// Turns every decoded beacon into a row and hands the rows on in large pieces. Once a write
/// has failed it writes no more.
class CsvRowSink : public BeaconSink {
public:
    CsvRowSink(OutFile& output, const RegionalFormats& regional)
        : m_output(output), m_regional(regional) {
        m_rows.reserve(kRowBufferSize + 4096);
    }
    void takeBeacon(const Beacon& beacon, const ReceptionTime& time) override {
        AppendCsvRow(m_rows, rxTimeText(time), beacon, m_regional);
        ++m_count;
        if (m_rows.size() >= kRowBufferSize) {
            flush();
        }
    }
    void write(std::string_view text) {
        m_rows += text;
        flush();
    }
    /// Writes the rows held; false once a write has failed.
    bool flush() {
        m_failed = m_failed || !m_output.write(m_rows);
        m_rows.clear();
        return !m_failed;
    }
    bool failed() const { return m_failed; }
    std::uint64_t count() const { return m_count; }

private:
    /// The reception time's text; a numeric timestamp's is made once for the beacons after it.
    std::string_view rxTimeText(const ReceptionTime& time) {
        if (!time.count) {
            return time.text;
        }
        if (m_madeCount != time.count) {
            m_madeText.clear();
            AppendReceptionTimeText(m_madeText, time, m_regional);
            m_madeCount = time.count;
        }
        return m_madeText;
    }

    OutFile& m_output;
    const RegionalFormats& m_regional;
    std::string m_rows;
    std::uint64_t m_count = 0;
    bool m_failed = false;
    std::optional<std::uint64_t> m_madeCount;
    std::string m_madeText;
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
                const RegionalFormats& regional, std::ostream& err, const BatchOptions& options) {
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

        const OpenBatch batch = PlanBatchBesideOut(arguments, *output, kPrefix, err, complete);

        CsvRowSink sink(*output, regional);
        BeaconDecoder decoder(sink);
        // The progress line would land in a report written to standard error.
        ProgressLine progress(err, options.showProgress && output->descriptor() != STDERR_FILENO);
        FileBatchOptions reading;
        reading.pieceSize = options.pieceSize;
        // As the open commands do: a log's first beacons take the time the last log left.
        reading.timeBetweenFiles = TimeBetweenFiles::CarriedOver;
        reading.outOfMemoryNote = "the file's rows are missing or incomplete";
        reading.progress = [&](std::size_t done, std::size_t total) {
            progress.update(done, total, sink.count());
            return !sink.failed();
        };
        reading.problem = [&](const std::string& path, const std::string& why) {
            progress.erase();
            err << kPrefix << path << ": " << why << '\n';
            complete = false;
        };

        sink.write(header);
        ReadFileBatch(BatchFiles(batch.kissFiles, batch.csvFiles), decoder, reading);
        progress.erase();
        if (!sink.flush() || !output->finish()) {
            err << kPrefix << output->name() << ": " << output->reason() << '\n';
            return kBatchIncomplete;
        }
    } catch (const std::bad_alloc&) {
        err << kPrefix << "out of memory; the report was not written\n";
        return kBatchIncomplete;
    }
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
