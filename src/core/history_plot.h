// The arithmetic of the history chart over reception times in milliseconds since 1970 UTC: the
// date and time ticks that fit a visible span, line breaks at gaps and the thinning of a series
// to pixel columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel_table.h"
#include "core/clock.h"
#include "core/extrema_pyramid.h"
#include "core/regional.h"

namespace zephyra {

/// A gap in time longer than this breaks the line by default.
inline constexpr std::int64_t kDefaultGapMilliseconds = 30 * kMillisecondsPerMinute;

enum class TickUnit { Second, Minute, Hour, Day, Month, Year };

/// The distance between two ticks of the time axis: `count` units.
struct TickStep {
    TickUnit unit = TickUnit::Second;
    int count = 1;
    friend bool operator==(const TickStep&, const TickStep&) = default;
};

/// The smallest step of the ladder 1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10, 15, 30 min; 1, 3, 6,
/// 12 h; 1, 2, 7, 14 days; 1, 3, 6 months; 1, 2, 5, 10, 20, 50, 100 years whose ticks stand at
/// least `minSpacing` pixels apart when `span` milliseconds fill `pixels` pixels.
TickStep ChooseTickStep(std::int64_t span, int pixels, int minSpacing = 90);

/// The ticks of `step` in [from, to], on calendar boundaries (whole minutes, midnight, the
/// first of a month, the first of January), in UTC.
std::vector<std::int64_t> TickTimes(std::int64_t from, std::int64_t to, TickStep step);

/// The label of a tick in the regional forms: "yyyy" for years, the short date without its
/// day for months, the short date for days, the long time without its seconds for hours and
/// minutes, the long time for seconds.
std::string RegionalTickLabel(const RegionalFormats& formats, std::int64_t time, TickStep step);

/// Whether ticks of `step` leave the date out of their label (hours and shorter), so that the
/// chart writes it below them where the day changes.
bool TickLabelNeedsDate(TickStep step);

/// The short date of `time` in UTC.
std::string RegionalDateText(const RegionalFormats& formats, std::int64_t time);

/// A time in UTC as the window shows reception times: short date, blank, long time.
std::string RegionalUtcTimeText(const RegionalFormats& formats, std::int64_t time);

/// The label of a value-axis tick: as many decimals as `step` needs, the regional separator.
std::string AxisValueText(const RegionalFormats& formats, double value, double step);

/// A channel's value as the panel shows it (tenths for the channels that count them).
std::string HistoryValueText(const RegionalFormats& formats, int channel, double value);

/// Half-open index ranges of `times` (ascending) between which no step is longer than `gap`.
struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};
std::vector<IndexRange> SplitAtGaps(std::span<const std::int64_t> times, std::int64_t gap);

/// The indices of `range` in `times`/`values` worth drawing when [from, to] spans `columns`
/// pixel columns: per column its first, lowest, highest and last point, in time order, each
/// once; plus the last point before `from` and the first after `to`, so that the line reaches
/// the edges. `times` ascend.
void DecimateToColumns(std::span<const std::int64_t> times, std::span<const double> values,
                       IndexRange range, std::int64_t from, std::int64_t to, int columns,
                       std::vector<std::size_t>& kept);

/// The same indices as DecimateToColumns above, found with the blocks of `extremes` (kept up
/// to date with `values`): a column costs a few steps however many points it holds.
void DecimateToColumns(std::span<const std::int64_t> times, std::span<const double> values,
                       const ExtremaPyramid& extremes, IndexRange range, std::int64_t from,
                       std::int64_t to, int columns, std::vector<std::size_t>& kept);
void DecimateToColumns(std::span<const std::int64_t> times, const ChannelColumn& values,
                       const ExtremaPyramid& extremes, IndexRange range, std::int64_t from,
                       std::int64_t to, int columns, std::vector<std::size_t>& kept);

/// A value axis: from `low` to `high` with a tick every `step`, all on multiples of `step`.
struct ValueAxis {
    double low = 0;
    double high = 1;
    double step = 1;
    friend bool operator==(const ValueAxis&, const ValueAxis&) = default;
};

/// The axis of 1, 2 or 5 times a power of ten that holds [lowest, highest] with at most
/// `maxTicks` steps; a single value v gets [v - 1, v + 1] first.
ValueAxis ChooseValueAxis(double lowest, double highest, int maxTicks = 8);

/// The channels ticked after ticking `channel` in `ticked` (ChannelTable indices, in the order
/// they were ticked): at most two units stand at once, so a channel of a third unit clears the
/// channels of the unit ticked first. A channel already ticked changes nothing.
std::vector<int> WithChannelTicked(std::vector<int> ticked, int channel);

/// The units of `ticked` in the order they were first ticked (at most two after
/// WithChannelTicked): the first goes on the left axis, the second on the right.
std::vector<std::string_view> UnitsOf(const std::vector<int>& ticked);

/// The pixel column of `time` when [from, to] spans `columns` columns (may lie outside).
inline std::int64_t ColumnOf(std::int64_t time, std::int64_t from, std::int64_t to, int columns) {
    const std::int64_t span = to > from ? to - from : 1;
    return static_cast<std::int64_t>(static_cast<double>(time - from) * columns /
                                     static_cast<double>(span));
}

}  // namespace zephyra
