// The history's CSV table is written row by row into an atomic writer, so that a long table
// never has to stand whole in memory.
#include "window/history_export.h"

#include <algorithm>
#include <new>

#include "core/file_io.h"
#include "core/history_plot.h"
#include "core/telemetry_state.h"
#include "reports/report_texts.h"

namespace zephyra {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 20;

}  // namespace

std::string WriteHistoryCsv(const std::string& path, const HistoryData& data, std::int64_t from,
                            std::int64_t to, const RegionalFormats& formats) {
    for (const auto& column : data.values) {
        if (column.size() != data.size()) {
            return "the history holds only some of the channels";
        }
    }
    try {
        AtomicFileWriter writer(path);
        std::string text = CsvHeaderLine(ChannelTableCaptions());
        TelemetryRecord record;
        const auto begin = std::lower_bound(data.times.begin(), data.times.end(), from);
        const auto end = std::upper_bound(begin, data.times.end(), to);
        for (auto at = begin; at != end && writer.valid(); ++at) {
            const auto i = static_cast<std::size_t>(at - data.times.begin());
            record.RxTime = UtcMillisecondsText(*at);
            for (int c = 0; c < kChannelCount; ++c) {
                record.Values[static_cast<std::size_t>(c)] =
                    HistoryValueText(formats, c, data.values[static_cast<std::size_t>(c)][i]);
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
        return writer.reason().empty() ? "it could not be written" : writer.reason();
    } catch (const std::bad_alloc&) {
        return "memory ran out";
    }
}

std::string InputNamedBy(const std::string& path, const std::vector<std::string>& inputs) {
    const std::optional<std::size_t> input = FindSameFile(path, inputs);
    return input ? inputs[*input] : std::string();
}

}  // namespace zephyra
