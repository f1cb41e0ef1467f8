// Reading a history: the batch's plan of files, each streamed through its import into a sink
// that keeps a point per timed beacon.
#include "sources/history.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "core/history_plot.h"
#include "sources/headless_source_window.h"
#include "sources/kiss_import.h"
#include "sources/open_commands.h"
#include "sources/satnogs_import.h"

namespace zephyra {

namespace {

/// Thrown from a progress callback to leave a reader when the cancel flag is set.
struct HistoryCancelled {};

/// Puts column[order[k]] at column[begin + k] for every k.
template <typename T>
void permuteFrom(std::vector<T>& column, std::size_t begin,
                 const std::vector<std::uint32_t>& order) {
    if (column.empty()) {
        return;
    }
    std::vector<T> sorted;
    sorted.reserve(order.size());
    for (const std::uint32_t i : order) {
        sorted.push_back(column[i]);
    }
    std::copy(sorted.begin(), sorted.end(), column.begin() + static_cast<std::ptrdiff_t>(begin));
}

}  // namespace

void HistoryData::append(std::int64_t time, const std::array<double, kChannelCount>& channelValues,
                         std::uint32_t file) {
    times.push_back(time);
    files.push_back(file);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (kept[c]) {
            values[c].push_back(channelValues[c]);
        }
    }
}

void HistoryData::sortByTime() {
    const auto unsorted = std::is_sorted_until(times.begin(), times.end());
    if (unsorted == times.end()) {
        return;
    }
    // The points up to the earliest time after the sorted run stay where they are.
    const std::int64_t earliest = *std::min_element(unsorted, times.end());
    const auto begin = static_cast<std::size_t>(
        std::upper_bound(times.begin(), unsorted, earliest) - times.begin());
    std::vector<std::uint32_t> order(times.size() - begin);
    std::iota(order.begin(), order.end(), static_cast<std::uint32_t>(begin));
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
    permuteFrom(times, begin, order);
    permuteFrom(files, begin, order);
    for (std::size_t c = 0; c < values.size(); ++c) {
        permuteFrom(values[c], begin, order);
        extremes[c].changedFrom(begin);
    }
    updateExtremes();
}

void HistoryData::updateExtremes() {
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (values[c].size() == times.size()) {
            extremes[c].update(values[c]);
        }
    }
}

std::size_t InsertByTime(HistoryData& data, std::int64_t time,
                         const std::array<double, kChannelCount>& channelValues,
                         std::uint32_t file) {
    if (data.size() >= data.limit && data.size() > 0) {
        const std::size_t drop = std::max<std::size_t>(data.size() / 8, 1);
        const auto eraseFront = [drop](auto& column) {
            if (column.size() >= drop) {
                column.erase(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(drop));
            }
        };
        eraseFront(data.times);
        eraseFront(data.files);
        for (auto& column : data.values) {
            eraseFront(column);
        }
        data.overLimit += drop;
        for (auto& extremes : data.extremes) {
            extremes.changedFrom(0);
        }
    }
    if (data.times.empty() || time >= data.times.back()) {
        data.append(time, channelValues, file);
        data.updateExtremes();
        return data.size() - 1;
    }
    const auto at = std::upper_bound(data.times.begin(), data.times.end(), time);
    const auto index = at - data.times.begin();
    data.times.insert(at, time);
    data.files.insert(data.files.begin() + index, file);
    for (std::size_t c = 0; c < data.values.size(); ++c) {
        if (data.kept[c]) {
            data.values[c].insert(data.values[c].begin() + index, channelValues[c]);
            data.extremes[c].changedFrom(static_cast<std::size_t>(index));
        }
    }
    data.updateExtremes();
    return static_cast<std::size_t>(index);
}

std::optional<std::int64_t> BeaconTime(const TelemetryState& state, std::string_view rxTimeText) {
    if (state.RxTimeMilliseconds >= 0) {
        return state.RxTimeMilliseconds;
    }
    return ParseUtcMilliseconds(rxTimeText);
}

std::array<double, kChannelCount> BeaconValues(const TelemetryState& state) {
    std::array<double, kChannelCount> values{};
    for (int c = 0; c < kChannelCount; ++c) {
        values[static_cast<std::size_t>(c)] = ChannelValue(state.FrameBuffer, c);
    }
    return values;
}

void HistorySink::takeRecord(const TelemetryRecord& record) {
    const auto time = BeaconTime(m_state, record.RxTime);
    if (!time) {
        ++m_data.untimed;
        return;
    }
    if (m_data.size() >= m_data.limit) {
        ++m_data.overLimit;
        return;
    }
    std::array<double, kChannelCount> channelValues{};
    for (int c = 0; c < kChannelCount; ++c) {
        if (m_data.kept[static_cast<std::size_t>(c)]) {
            channelValues[static_cast<std::size_t>(c)] = ChannelValue(m_state.FrameBuffer, c);
        }
    }
    m_data.append(*time, channelValues, m_file);
}

HistoryReadResult ReadHistory(const std::vector<std::string>& arguments,
                              const RegionalFormats& regional, const Clock& clock,
                              const HistoryReadOptions& options) {
    HistoryReadResult result;
    result.data.kept = options.channels;
    result.data.limit = options.limit;
    const OpenBatch batch = PlanOpenBatch(arguments);
    result.problems = batch.unlistedFolders;

    TelemetryState state;
    HeadlessSourceWindow window(state);
    HistorySink sink(state, result.data);
    const CoreContext core{state, window, regional, clock, &sink};
    const std::size_t total = batch.kissFiles.size() + batch.csvFiles.size();
    std::size_t done = 0;
    const auto afterPiece = [&](std::uint64_t) {
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            throw HistoryCancelled{};
        }
        if (options.progress) {
            options.progress(done, total, result.data.size());
        }
    };

    const auto read = [&](const std::string& path, bool kiss) {
        // A file's beacons before its first timestamp have no reception time of their own.
        state.RxTimeText.clear();
        state.RxTimeMilliseconds = -1;
        sink.setFile(static_cast<std::uint32_t>(result.data.fileNames.size()));
        result.data.fileNames.push_back(path);
        std::string reason;
        try {
            reason = kiss ? StreamKissFile(core, path, options.pieceSize, afterPiece)
                          : StreamSatnogsFile(core, path, options.pieceSize, afterPiece);
        } catch (const std::bad_alloc&) {
            reason = "out of memory; the file's beacons are missing or incomplete";
        }
        ++done;
        if (!reason.empty()) {
            result.problems.emplace_back(path, reason);
        }
    };
    try {
        for (const std::string& path : batch.kissFiles) {
            afterPiece(0);
            read(path, true);
        }
        for (const std::string& path : batch.csvFiles) {
            afterPiece(0);
            read(path, false);
        }
        afterPiece(0);
    } catch (const HistoryCancelled&) {
        result.cancelled = true;
    }
    result.data.sortByTime();
    result.data.updateExtremes();
    return result;
}

}  // namespace zephyra
