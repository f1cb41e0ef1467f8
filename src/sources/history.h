// The long view of the telemetry: every beacon of a set of KISS logs and SatNOGS exports as a
// point in time, read through the reading loop into a sink of beacons, without a record limit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel_column.h"
#include "core/channel_table.h"
#include "core/decoder.h"
#include "core/extrema_pyramid.h"
#include "core/frame.h"
#include "sources/file_batch.h"

namespace zephyra {

/// Which channels a history keeps; the others stay empty.
using ChannelMask = std::array<bool, kChannelCount>;
inline constexpr ChannelMask kAllChannels{true, true, true, true, true, true, true, true, true};

/// The beacons of a history, one column per field: point i was received at times[i]
/// (milliseconds since 1970 UTC), carried values[c][i] on each kept channel c (in the
/// channel's unit; the column keeps the raw field at its width) and came from
/// fileNames[files[i]]. A point takes about 48 bytes with the extremes.
///
/// extremes[c] summarises values[c] for drawing. Points appended after the last
/// updateExtremes() are looked at one by one until the next; sortByTime() keeps the summaries
/// right. Whoever changes or inserts points in the columns by hand calls
/// extremes[c].changedFrom(first changed index) and then updateExtremes().
struct HistoryData {
    std::vector<std::int64_t> times;
    std::array<ChannelColumn, kChannelCount> values = ChannelColumns();
    std::vector<std::uint32_t> files;
    std::vector<std::string> fileNames;
    ChannelMask kept = kAllChannels;
    /// Beacons left out because they had no reception time that could be read.
    std::uint64_t untimed = 0;
    /// The most points the history keeps; the sink leaves out (and counts) the rest.
    std::size_t limit = static_cast<std::size_t>(-1);
    /// Beacons left out because the history was full.
    std::uint64_t overLimit = 0;

    std::size_t size() const { return times.size(); }
    /// Appends one point of the raw channel fields `raw`, read for the kept channels only.
    void append(std::int64_t time, const std::array<std::int64_t, kChannelCount>& raw,
                std::uint32_t file);
    /// Orders the points by reception time, points of the same time in the order they came.
    /// Only the points from the first one out of place on are moved and summarised again.
    void sortByTime();

    /// The lowest and highest values of blocks of points, one per kept channel.
    std::array<ExtremaPyramid, kChannelCount> extremes;
    /// Brings `extremes` up to date with the points appended or changed since the last call, in
    /// time proportional to their number.
    void updateExtremes();
};

/// Adds one point where its time belongs, after the points of the same time, and gives its
/// index; at the limit the oldest eighth of the points goes first. The extremes are brought up
/// to date.
std::size_t InsertByTime(HistoryData& data, std::int64_t time,
                         const std::array<std::int64_t, kChannelCount>& raw, std::uint32_t file);

/// Takes decoded beacons, one file at a time, into a history: a point for each beacon with a
/// reception time, of the kept channels.
class HistorySink : public BeaconSink {
public:
    explicit HistorySink(HistoryData& data) : m_data(data) {}
    void setFile(std::uint32_t file) { m_file = file; }
    void takeBeacon(const Beacon& beacon, const ReceptionTime& time) override;

private:
    HistoryData& m_data;
    std::uint32_t m_file = 0;
    ReceptionInstantReader m_instants;
};

struct HistoryReadOptions {
    ChannelMask channels = kAllChannels;
    std::size_t pieceSize = std::size_t{1} << 20;
    /// The most beacons kept; the rest are counted in HistoryData::overLimit.
    std::size_t limit = static_cast<std::size_t>(-1);
    /// Called now and then with the files done, the files in all and the beacons so far.
    std::function<void(std::size_t, std::size_t, std::uint64_t)> progress;
    /// Reading stops soon after this turns true.
    const std::atomic<bool>* cancel = nullptr;
    /// What becomes of the reception time between files; a history takes no beacon of one file
    /// as received at a time that another file gave.
    TimeBetweenFiles timeBetweenFiles = TimeBetweenFiles::Cleared;
};

struct HistoryReadResult {
    HistoryData data;
    /// Each file or folder that could not be read whole, with why.
    std::vector<std::pair<std::string, std::string>> problems;
    bool cancelled = false;
};

/// Reads `arguments` (files, and the *.kss and *.csv files of folders, not entered further)
/// as the batch does, KISS logs first, and gives every timed beacon sorted by time.
HistoryReadResult ReadHistory(const std::vector<std::string>& arguments,
                              const HistoryReadOptions& options = {});

}  // namespace zephyra
