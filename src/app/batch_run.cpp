// The headless batch: OUT checked first, then every file read through the reading loop into a
// sink that decodes the beacons and writes the line of each in the output's format.
#include "app/batch_run.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <new>
#include <optional>

#include "app/out_file.h"
#include "core/beacon_export.h"
#include "core/decoder.h"
#include "core/frame.h"
#include "core/text.h"
#include "reports/report_texts.h"
#include "sources/file_batch.h"
#include "sources/open_commands.h"

namespace zephyra {

namespace {

constexpr std::string_view kPrefix = "zephyra5-decoder: ";
constexpr std::size_t kTextBufferSize = std::size_t{1} << 20;

/// How one kind of output writes the beacons: what its OUT may replace, what goes first, and
/// the line of each beacon.
class BeaconLines {
public:
    virtual ~BeaconLines() = default;
    virtual OutRules outRules() const = 0;
    /// What goes before the first beacon; empty for nothing.
    virtual std::string header() const { return {}; }
    /// Appends the line of `beacon`, decoded from `frame`, with its line end; false, with
    /// nothing appended, when the beacon has no line: no reception time that the output takes.
    virtual bool append(std::string& out, const Beacon& beacon, const FrameValue& frame) = 0;
};

/// Rows of the CSV report, with the reception time as the source gives it.
class CsvLines final : public BeaconLines {
public:
    explicit CsvLines(const RegionalFormats& regional) : m_regional(regional) {}
    OutRules outRules() const override { return {"report", {header()}, kNotAnEarlierReport}; }
    std::string header() const override { return CsvHeaderLine(ChannelTableCaptions()); }
    bool append(std::string& out, const Beacon& beacon, const FrameValue& frame) override {
        AppendCsvRow(out, rxTimeText(frame.time), beacon, m_regional);
        return true;
    }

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

    const RegionalFormats& m_regional;
    std::optional<std::uint64_t> m_madeCount;
    std::string m_madeText;
};

/// One JSON object per line.
class JsonLines final : public BeaconLines {
public:
    explicit JsonLines(std::string_view station) : m_station(station) {}
    OutRules outRules() const override {
        // How AppendBeaconJson begins every object.
        return {"export", {"{\"rx_time\":"}, kNotAnEarlierJsonExport};
    }
    bool append(std::string& out, const Beacon& beacon, const FrameValue& frame) override {
        const std::optional<std::int64_t> instant = m_instants.read(frame.time);
        if (!instant) {
            return false;
        }
        AppendBeaconJson(out, beacon, {*instant, m_station, FramePayload(frame)});
        out += '\n';
        return true;
    }

private:
    std::string_view m_station;
    ReceptionInstantReader m_instants;
};

/// Lines of InfluxDB's line protocol, those of one reception time 1 ns apart.
class InfluxLines final : public BeaconLines {
public:
    explicit InfluxLines(std::string_view station) : m_station(station) {}
    OutRules outRules() const override {
        // The measurement, then a tag or the fields.
        const std::string measurement(kInfluxMeasurement);
        return {"export", {measurement + ',', measurement + ' '}, kNotAnEarlierInfluxExport};
    }
    bool append(std::string& out, const Beacon& beacon, const FrameValue& frame) override {
        const std::optional<std::int64_t> instant = m_instants.read(frame.time);
        const std::optional<std::int64_t> time = instant ? m_spacing.next(*instant) : instant;
        if (!time) {
            return false;
        }
        AppendInfluxLine(out, beacon, m_station, kInfluxSourceFile, *time);
        out += '\n';
        return true;
    }

private:
    std::string_view m_station;
    ReceptionInstantReader m_instants;
    InfluxTimeSpacing m_spacing;
};

std::unique_ptr<BeaconLines> MakeBeaconLines(BatchFormat format, const RegionalFormats& regional,
                                             std::string_view station) {
    switch (format) {
        case BatchFormat::Json:
            return std::make_unique<JsonLines>(station);
        case BatchFormat::Influx:
            return std::make_unique<InfluxLines>(station);
        case BatchFormat::Csv:
            break;
    }
    return std::make_unique<CsvLines>(regional);
}

/// Decodes the beacons among the frames, turns each into its line and hands the text on in
/// large pieces; counts the beacons written and those without a line. Once a write has failed
/// it writes no more.
class BatchSink final : public FrameSink {
public:
    BatchSink(OutFile& output, BeaconLines& lines) : m_output(output), m_lines(lines) {
        m_text.reserve(kTextBufferSize + 4096);
    }
    void takeFrame(const FrameValue& frame) override {
        const std::optional<Beacon> beacon = DecodeBeaconNumbers(frame);
        if (!beacon) {
            return;
        }
        if (!m_lines.append(m_text, *beacon, frame)) {
            ++m_untimed;
            return;
        }
        ++m_written;
        if (m_text.size() >= kTextBufferSize) {
            flush();
        }
    }
    void write(std::string_view text) {
        m_text += text;
        flush();
    }
    /// Writes the text held; false once a write has failed.
    bool flush() {
        m_failed = m_failed || !m_output.write(m_text);
        m_text.clear();
        return !m_failed;
    }
    bool failed() const { return m_failed; }
    /// The beacons decoded so far.
    std::uint64_t beacons() const { return m_written + m_untimed; }
    /// The beacons left out without a reception time.
    std::uint64_t untimed() const { return m_untimed; }

private:
    OutFile& m_output;
    BeaconLines& m_lines;
    std::string m_text;
    std::uint64_t m_written = 0;
    std::uint64_t m_untimed = 0;
    bool m_failed = false;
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

std::string UntimedBeaconsText(std::uint64_t count) {
    return DecimalText(count) + (count == 1 ? " beacon without a reception time is left out"
                                            : " beacons without a reception time are left out");
}

int RunBatch(const std::vector<std::string>& arguments, const std::string& outPath,
             BatchFormat format, const RegionalFormats& regional, std::ostream& err,
             const BatchOptions& options) {
    const std::unique_ptr<BeaconLines> lines = MakeBeaconLines(format, regional, options.station);
    const OutRules rules = lines->outRules();
    std::unique_ptr<OutFile> output;
    bool complete = true;
    try {
        // OUT first: nothing is read before it is known to be safe and writable.
        OutOpening opening = OpenOut(outPath, arguments, rules);
        if (!opening.file) {
            err << kPrefix << opening.message << '\n';
            return opening.refused ? kBatchUsage : kBatchIncomplete;
        }
        output = std::move(opening.file);

        const OpenBatch batch = PlanBatchBesideOut(arguments, *output, kPrefix, err, complete);

        BatchSink sink(*output, *lines);
        // The progress line would land in an output written to standard error.
        ProgressLine progress(err, options.showProgress && output->descriptor() != STDERR_FILENO);
        FileBatchOptions reading;
        reading.pieceSize = options.pieceSize;
        // As the open commands do: a log's first beacons take the time the last log left.
        reading.timeBetweenFiles = TimeBetweenFiles::CarriedOver;
        reading.outOfMemoryNote = "the file's rows are missing or incomplete";
        reading.progress = [&](std::size_t done, std::size_t total) {
            progress.update(done, total, sink.beacons());
            return !sink.failed();
        };
        reading.problem = [&](const std::string& path, const std::string& why) {
            progress.erase();
            err << kPrefix << path << ": " << why << '\n';
            complete = false;
        };

        sink.write(lines->header());
        ReadFileBatch(BatchFiles(batch.kissFiles, batch.csvFiles), sink, reading);
        progress.erase();
        if (!sink.flush() || !output->finish()) {
            err << kPrefix << output->name() << ": " << output->reason() << '\n';
            return kBatchIncomplete;
        }
        if (sink.untimed() > 0) {
            err << kPrefix << UntimedBeaconsText(sink.untimed()) << '\n';
        }
    } catch (const std::bad_alloc&) {
        err << kPrefix << "out of memory; the " << rules.what << " was not written\n";
        return kBatchIncomplete;
    }
    return complete ? kBatchComplete : kBatchIncomplete;
}

}  // namespace zephyra
