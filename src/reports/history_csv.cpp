// The history's CSV table, flushed to the atomic writer a megabyte at a time.
#include "reports/history_csv.h"

#include <algorithm>
#include <new>

#include "core/history_plot.h"
#include "core/telemetry_state.h"
#include "files/file_io.h"
#include "reports/report_texts.h"

namespace zephyra {

namespace {

// A buffered CSV text of 1 MiB (1048576 bytes) or more is handed to the writer and cleared.
constexpr std::size_t kFlushSize = std::size_t{1} << 20;

}  // namespace

std::string WriteHistoryCsv(const std::string& path, std::span<const std::int64_t> times,
                            const std::array<ChannelColumn, kChannelCount>& values,
                            std::int64_t from, std::int64_t to, const RegionalFormats& formats) {
    // Every column must hold one value per time, or values[c][i] below would read past a column; a
    // mismatch writes nothing.
    for (const auto& column : values) {
        if (column.size() != times.size()) {
            return "the history holds only some of the channels";
        }
    }
    try {
        AtomicFileWriter writer(path);
        // The header uses the channel table's captions, not the panel's selectors.
        std::string text = CsvHeaderLine(ChannelTableCaptions());
        TelemetryRecord record;
        // times is ascending, so the two binary searches give the inclusive range [from, to]. If
        // from > to, end equals begin and only the header is written.
        const auto begin = std::lower_bound(times.begin(), times.end(), from);
        const auto end = std::upper_bound(begin, times.end(), to);
        // The loop stops once the writer is no longer valid, so a failed flush ends the rows
        // early. The failure then shows in the final write or commit.
        for (auto at = begin; at != end && writer.valid(); ++at) {
            const auto i = static_cast<std::size_t>(at - times.begin());
            record.RxTime = UtcMillisecondsText(*at);
            for (int c = 0; c < kChannelCount; ++c) {
                record.Values[static_cast<std::size_t>(c)] =
                    HistoryValueText(formats, c, values[static_cast<std::size_t>(c)][i]);
            }
            AppendCsvRow(text, record);
            if (text.size() >= kFlushSize) {
                writer.write(text);
                text.clear();
            }
        }
        if (writer.write(text) && writer.commit()) {
            return {};
        }
        // A writer that failed without giving a reason still yields a nonempty text, because an
        // empty text means success.
        return writer.reason().empty() ? "it could not be written" : writer.reason();
    } catch (const std::bad_alloc&) {
        return "memory ran out";
    }
}

}  // namespace zephyra
