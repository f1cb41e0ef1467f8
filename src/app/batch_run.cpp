// The headless CSV batch: OUT checked first, then every file streamed through the imports into
// a record sink that writes the report's rows.
#include "app/batch_run.h"

#include "app/out_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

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
constexpr std::size_t kRowBufferSize = std::size_t{1} << 20;

/// Where the report goes: standard output, a file that is not a regular one (written
/// directly), or a regular file replaced in one step.
class ReportOutput {
public:
    virtual ~ReportOutput() = default;
    virtual bool write(std::string_view piece) = 0;
    virtual bool finish() = 0;
    virtual std::string reason() const = 0;
};

class StreamOutput : public ReportOutput {
public:
    explicit StreamOutput(std::ostream& out) : m_out(out) {}
    bool write(std::string_view piece) override {
        m_out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return static_cast<bool>(m_out);
    }
    bool finish() override { return static_cast<bool>(m_out.flush()); }
    std::string reason() const override { return "the report could not be written"; }

private:
    std::ostream& m_out;
};

class DirectOutput : public ReportOutput {
public:
    explicit DirectOutput(const std::string& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) {
        if (!m_fd.valid()) {
            m_error = errno;
        }
    }
    bool write(std::string_view piece) override {
        while (m_error == 0 && !piece.empty()) {
            const ssize_t n = ::write(m_fd.get(), piece.data(), piece.size());
            if (n < 0 && errno != EINTR) {
                m_error = errno;
            } else if (n > 0) {
                piece.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        return m_error == 0;
    }
    bool finish() override {
        if (m_error == 0 && !m_fd.close()) {
            m_error = errno;
        }
        return m_error == 0;
    }
    std::string reason() const override {
        return m_error == 0 ? std::string() : std::generic_category().message(m_error);
    }

private:
    FileDescriptor m_fd;
    int m_error = 0;
};

class AtomicOutput : public ReportOutput {
public:
    explicit AtomicOutput(const std::string& path) : m_writer(path) {}
    bool write(std::string_view piece) override { return m_writer.write(piece); }
    bool finish() override { return m_writer.commit(); }
    std::string reason() const override { return m_writer.reason(); }

private:
    AtomicFileWriter m_writer;
};

/// Thrown from the sink when the report cannot be written: the batch stops there.
struct OutputFailed {};

/// Turns every decoded record into a row and hands the rows on in large pieces.
class CsvRowSink : public RecordSink {
public:
    explicit CsvRowSink(ReportOutput& output) : m_output(output) {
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
    ReportOutput& m_output;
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
                const RegionalFormats& regional, const Clock& clock, std::ostream& out,
                std::ostream& err, const BatchOptions& options) {
    const bool toStandardOutput = outPath == "-";
    const std::string header = CsvHeaderLine(ChannelTableCaptions());

    // OUT first: nothing is read or written before it is known to be safe.
    bool direct = false;
    if (!toStandardOutput) {
        if (const auto refusal =
                RefuseOut(outPath, arguments, "report", header, kNotAnEarlierReport, direct)) {
            err << kPrefix << outPath << ": " << *refusal << '\n';
            return kBatchUsage;
        }
    }

    bool complete = true;
    std::unique_ptr<ReportOutput> output;
    try {
        // A folder never contributes OUT itself.
        const OpenBatch batch = PlanOpenBatch(arguments, [&](const std::string& path) {
            return !toStandardOutput && NamesSameFile(outPath, path);
        });
        for (const auto& [folder, reason] : batch.unlistedFolders) {
            err << kPrefix << folder << ": " << reason << '\n';
            complete = false;
        }

        if (toStandardOutput) {
            output = std::make_unique<StreamOutput>(out);
        } else if (direct) {
            output = std::make_unique<DirectOutput>(outPath);
        } else {
            output = std::make_unique<AtomicOutput>(outPath);
        }
        if (!output->reason().empty() && !toStandardOutput) {
            err << kPrefix << outPath << ": " << output->reason() << '\n';
            return kBatchIncomplete;
        }

        TelemetryState state;
        HeadlessSourceWindow window(state);
        CsvRowSink sink(*output);
        const CoreContext core{state, window, regional, clock, &sink};
        ProgressLine progress(err, options.showProgress);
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
        err << kPrefix << (toStandardOutput ? std::string("standard output") : outPath) << ": "
            << output->reason() << '\n';
        return kBatchIncomplete;
    } catch (const std::bad_alloc&) {
        err << kPrefix << "out of memory; the report was not written\n";
        return kBatchIncomplete;
    }
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
