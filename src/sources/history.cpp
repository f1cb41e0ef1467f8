// Reading a history: the batch's plan of files, each streamed through its import into a sink
// that keeps a point per timed beacon.
#include "sources/history.h"

#include <algorithm>
#include <numeric>

#include "core/history_plot.h"
#include "sources/open_commands.h"

namespace zephyra {

namespace {

/// Puts column[order[k]] at column[begin + k] for every k.
template <typename T>
void permuteFrom(std::vector<T>& column, std::size_t begin,
                 const std::vector<std::uint32_t>& order) {
    // The columns of channels that are not kept are empty and are left as they are.
    if (column.empty()) {
        return;
    }
    // The values go through a copy because writing in place would overwrite entries that later
    // indices in `order` still read.
    std::vector<T> sorted;
    sorted.reserve(order.size());
    for (const std::uint32_t i : order) {
        sorted.push_back(column[i]);
    }
    std::copy(sorted.begin(), sorted.end(), column.begin() + static_cast<std::ptrdiff_t>(begin));
}

}  // namespace

void HistoryData::append(std::int64_t time, const std::array<std::int64_t, kChannelCount>& raw,
                         std::uint32_t file) {
    // times and files grow with every point, the value columns only for kept channels, so the
    // other columns stay empty.
    times.push_back(time);
    files.push_back(file);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (kept[c]) {
            values[c].push_back(raw[c]);
        }
    }
}

void HistoryData::sortByTime() {
    // An already sorted history is left untouched.
    const auto unsorted = std::is_sorted_until(times.begin(), times.end());
    if (unsorted == times.end()) {
        return;
    }
    // The points up to the earliest time after the sorted run stay where they are.
    const std::int64_t earliest = *std::min_element(unsorted, times.end());
    // For example, times 1,3,5,2,6 go out of order at the 2. The earliest time from there on is 2,
    // and upper_bound in 1,3,5 gives index 1, so only indices 1 to 4 are sorted, giving 1,2,3,5,6.
    // With upper_bound, an earlier point of the same time stays ahead of the later one.
    const auto begin = static_cast<std::size_t>(
        std::upper_bound(times.begin(), unsorted, earliest) - times.begin());
    std::vector<std::uint32_t> order(times.size() - begin);
    std::iota(order.begin(), order.end(), static_cast<std::uint32_t>(begin));
    // Sorting indices stably keeps points of the same time in arrival order, and lets every column
    // follow one permutation.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
    permuteFrom(times, begin, order);
    permuteFrom(files, begin, order);
    for (std::size_t c = 0; c < values.size(); ++c) {
        values[c].permuteFrom(begin, order);
        // Each summary is marked changed from `begin` on, and updateExtremes below rebuilds that
        // part.
        extremes[c].changedFrom(begin);
    }
    updateExtremes();
}

void HistoryData::updateExtremes() {
    for (std::size_t c = 0; c < values.size(); ++c) {
        // Only full columns, those of kept channels, are summarised.
        if (values[c].size() == times.size()) {
            extremes[c].update(values[c]);
        }
    }
}

std::size_t InsertByTime(HistoryData& data, std::int64_t time,
                         const std::array<std::int64_t, kChannelCount>& raw, std::uint32_t file) {
    if (data.size() >= data.limit && data.size() > 0) {
        // The drop is an eighth, at least one point: 10 points drop 1, and 80 points drop 10.
        const std::size_t drop = std::max<std::size_t>(data.size() / 8, 1);
        const auto eraseFront = [drop](auto& column) {
            // Columns shorter than the drop, such as the empty ones of channels not kept, are left
            // alone.
            if (column.size() >= drop) {
                column.erase(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(drop));
            }
        };
        eraseFront(data.times);
        eraseFront(data.files);
        for (ChannelColumn& column : data.values) {
            if (column.size() >= drop) {
                column.eraseFront(drop);
            }
        }
        // The dropped points are counted as left out. Every index has shifted, so every summary is
        // marked changed from the start.
        data.overLimit += drop;
        for (auto& extremes : data.extremes) {
            extremes.changedFrom(0);
        }
    }
    // The usual case appends at the end. A point of the same time as the last goes after it.
    if (data.times.empty() || time >= data.times.back()) {
        data.append(time, raw, file);
        data.updateExtremes();
        return data.size() - 1;
    }
    // upper_bound places the point after those of its time: inserting 3 into 1,3,3,5 gives index
    // 3.
    const auto at = std::upper_bound(data.times.begin(), data.times.end(), time);
    const auto index = at - data.times.begin();
    data.times.insert(at, time);
    data.files.insert(data.files.begin() + index, file);
    for (std::size_t c = 0; c < data.values.size(); ++c) {
        if (data.kept[c]) {
            data.values[c].insert(static_cast<std::size_t>(index), raw[c]);
            // Only the part from the insertion point on needs summarising again.
            data.extremes[c].changedFrom(static_cast<std::size_t>(index));
        }
    }
    data.updateExtremes();
    return static_cast<std::size_t>(index);
}

void HistorySink::takeBeacon(const Beacon& beacon, const ReceptionTime& time) {
    const std::optional<std::int64_t> instant = m_instants.read(time);
    // A beacon with no readable reception time is counted and gets no point.
    if (!instant) {
        ++m_data.untimed;
        return;
    }
    // Unlike InsertByTime, the sink keeps the earliest points and leaves out later ones.
    if (m_data.size() >= m_data.limit) {
        ++m_data.overLimit;
        return;
    }
    // Points arrive in reading order, not time order. ReadHistory sorts them at the end.
    m_data.append(*instant, beacon.raw, m_file);
}

HistoryReadResult ReadHistory(const std::vector<std::string>& arguments,
                              const HistoryReadOptions& options) {
    HistoryReadResult result;
    result.data.kept = options.channels;
    result.data.limit = options.limit;
    const OpenBatch batch = PlanOpenBatch(arguments);
    // Folders that could not be listed head the problem list, ahead of the file problems.
    result.problems = batch.unlistedFolders;

    HistorySink sink(result.data);
    // The batch hands its frames to the decoder, which was built on `sink`.
    BeaconDecoder decoder(sink);
    FileBatchOptions reading;
    reading.pieceSize = options.pieceSize;
    reading.timeBetweenFiles = options.timeBetweenFiles;
    reading.outOfMemoryNote = "the file's beacons are missing or incomplete";
    reading.fileBegins = [&](std::size_t, const std::string& path) {
        // A file's number is its place in fileNames. It is set before any of that file's beacons
        // arrive.
        sink.setFile(static_cast<std::uint32_t>(result.data.fileNames.size()));
        result.data.fileNames.push_back(path);
    };
    reading.progress = [&](std::size_t done, std::size_t total) {
        // The cancel flag is checked at every progress point, including after each piece, so a
        // long file stops partway.
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        if (options.progress) {
            options.progress(done, total, result.data.size());
        }
        return true;
    };
    reading.problem = [&](const std::string& path, const std::string& why) {
        result.problems.emplace_back(path, why);
    };
    result.cancelled =
        !ReadFileBatch(BatchFiles(batch.kissFiles, batch.csvFiles), decoder, reading);
    // A cancelled read keeps the beacons read so far and sorts them too.
    result.data.sortByTime();
    // This is still needed because sortByTime returns early for sorted data without updating the
    // summaries.
    result.data.updateExtremes();
    return result;
}

}  // namespace zephyra
