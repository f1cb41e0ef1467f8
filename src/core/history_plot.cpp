// The arithmetic of the history chart: ticks, gaps and the thinning to columns.
#include "core/history_plot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/clock.h"
#include "core/text.h"

namespace zephyra {

namespace {

// Midnight UTC of a civil date; TickTimes uses it for the first of each month it walks.
std::int64_t millisecondsOf(int year, int month, int day) {
    return DaysFromCivil(year, month, day) * kMillisecondsPerDay;
}

/// The length of one step in milliseconds, months as 30 days and years as 365.
std::int64_t nominalLength(TickStep step) {
    // The lengths are nominal: ChooseTickStep compares them with the pixel spacing. TickTimes
    // steps by them only for seconds to days.
    switch (step.unit) {
        case TickUnit::Second:
            return step.count * kMillisecondsPerSecond;
        case TickUnit::Minute:
            return step.count * kMillisecondsPerMinute;
        case TickUnit::Hour:
            return step.count * kMillisecondsPerHour;
        case TickUnit::Day:
            return step.count * kMillisecondsPerDay;
        case TickUnit::Month:
            return step.count * 30 * kMillisecondsPerDay;
        case TickUnit::Year:
            return step.count * 365 * kMillisecondsPerDay;
    }
    return kMillisecondsPerSecond;
}

// Ordered by ascending nominal length, so the first entry that fits in ChooseTickStep is the
// smallest.
constexpr std::array<TickStep, 33> kLadder{{
    {TickUnit::Second, 1},  {TickUnit::Second, 2},  {TickUnit::Second, 5},  {TickUnit::Second, 10},
    {TickUnit::Second, 15}, {TickUnit::Second, 30}, {TickUnit::Minute, 1},  {TickUnit::Minute, 2},
    {TickUnit::Minute, 5},  {TickUnit::Minute, 10}, {TickUnit::Minute, 15}, {TickUnit::Minute, 30},
    {TickUnit::Hour, 1},    {TickUnit::Hour, 3},    {TickUnit::Hour, 6},    {TickUnit::Hour, 12},
    {TickUnit::Day, 1},     {TickUnit::Day, 2},     {TickUnit::Day, 7},     {TickUnit::Day, 14},
    {TickUnit::Month, 1},   {TickUnit::Month, 3},   {TickUnit::Month, 6},   {TickUnit::Year, 1},
    {TickUnit::Year, 2},    {TickUnit::Year, 5},    {TickUnit::Year, 10},   {TickUnit::Year, 20},
    {TickUnit::Year, 50},   {TickUnit::Year, 100},  {TickUnit::Year, 200},  {TickUnit::Year, 500},
    {TickUnit::Year, 1000},
}};

}  // namespace

TickStep ChooseTickStep(std::int64_t span, int pixels, int minSpacing) {
    // Span and pixels are raised to at least 1 so that nothing is divided by zero. Example: one
    // hour over 800 pixels is 4500 ms per pixel. A spacing of 90 then needs 405,000 ms, so 5 min
    // (66.7 px) fails and 10 min is chosen.
    const double perPixel =
        static_cast<double>(std::max<std::int64_t>(span, 1)) / std::max(pixels, 1);
    for (const TickStep& step : kLadder) {
        if (static_cast<double>(nominalLength(step)) / perPixel >= minSpacing) {
            return step;
        }
    }
    // A span too wide even for 1000-year steps still gets them, standing closer than minSpacing.
    return kLadder.back();
}

std::vector<std::int64_t> TickTimes(std::int64_t from, std::int64_t to, TickStep step) {
    std::vector<std::int64_t> ticks;
    if (to < from) {
        return ticks;
    }
    // Month lengths vary, so months and years walk calendar months instead of adding a length; a
    // year step is 12 × count months.
    if (step.unit == TickUnit::Month || step.unit == TickUnit::Year) {
        const DateTime start = CivilFromMilliseconds(from);
        const int stepMonths = step.unit == TickUnit::Year ? 12 * step.count : step.count;
        // Months counted from year 0, aligned to whole steps.
        std::int64_t index = static_cast<std::int64_t>(start.year) * 12 + (start.month - 1);
        // Flooring the months since year 0 to a multiple of the step aligns the ticks, so 3-month
        // steps fall on January, April, July and October. Example: February 2023 with 3 months
        // gives index 24277, floored to 24276 (January 2023). That tick lies before from and is
        // skipped, so April 2023 comes first.
        index = FloorDivide(index, stepMonths) * stepMonths;
        for (;; index += stepMonths) {
            const auto year = static_cast<int>(FloorDivide(index, 12));
            const auto month = static_cast<int>(index - FloorDivide(index, 12) * 12) + 1;
            const std::int64_t t = millisecondsOf(year, month, 1);
            if (t > to) {
                break;
            }
            if (t >= from) {
                ticks.push_back(t);
            }
        }
        return ticks;
    }
    const std::int64_t length = nominalLength(step);
    // Fixed-length steps are multiples of their length since 1970: whole hours, or 00:00 and 12:00
    // UTC for a 12-hour step.
    std::int64_t t = FloorDivide(from, length) * length;
    if (step.unit == TickUnit::Day && step.count == 7) {
        // Weeks begin on Mondays; 1970-01-05 was one.
        const std::int64_t monday = 4 * kMillisecondsPerDay;
        // Plain week multiples since 1970 would fall on Thursdays. Example: from = 0 gives
        // FloorDivide(-4 days, 7 days) = -1, so t is 1969-12-29, which is skipped; the first tick
        // is 1970-01-05.
        t = FloorDivide(from - monday, length) * length + monday;
    }
    for (; t <= to; t += length) {
        if (t >= from) {
            ticks.push_back(t);
        }
    }
    return ticks;
}

std::string RegionalTickLabel(const RegionalFormats& formats, std::int64_t time, TickStep step) {
    const DateTime t = CivilFromMilliseconds(time);
    std::string out;
    switch (step.unit) {
        case TickUnit::Year:
            AppendDecimal(out, t.year, 4);
            break;
        case TickUnit::Month:
            // "dd.MM.yyyy" becomes "MM.yyyy", and "M/d/yyyy" becomes "M/yyyy".
            AppendPatternText(out, formats, PatternWithout(formats.shortDate, 'd'), t);
            break;
        case TickUnit::Day:
            AppendPatternText(out, formats, formats.shortDate, t);
            break;
        case TickUnit::Hour:
        case TickUnit::Minute:
            // "HH:mm:ss" becomes "HH:mm", and "h:mm:ss tt" becomes "h:mm tt".
            AppendPatternText(out, formats, PatternWithout(formats.longTime, 's'), t);
            break;
        case TickUnit::Second:
            AppendPatternText(out, formats, formats.longTime, t);
            break;
    }
    return out;
}

bool TickLabelNeedsDate(TickStep step) {
    return step.unit == TickUnit::Hour || step.unit == TickUnit::Minute ||
           step.unit == TickUnit::Second;
}

std::string RegionalDateText(const RegionalFormats& formats, std::int64_t time) {
    std::string out;
    AppendPatternText(out, formats, formats.shortDate, CivilFromMilliseconds(time));
    return out;
}

// Unlike AppendDateTimeText, this always writes the time, midnight included.
std::string RegionalUtcTimeText(const RegionalFormats& formats, std::int64_t time) {
    const DateTime t = CivilFromMilliseconds(time);
    std::string out;
    AppendPatternText(out, formats, formats.shortDate, t);
    out += ' ';
    AppendPatternText(out, formats, formats.longTime, t);
    return out;
}

std::string AxisValueText(const RegionalFormats& formats, double value, double step) {
    int decimals = 0;
    if (step > 0 && step < 1) {
        // A step of 0.2 needs 1 decimal and 0.05 needs 2. The 1e-9 keeps 0.1, whose -log10 may
        // land a hair above 1, at 1 decimal rather than 2. Steps of 1 or more get none.
        decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    }
    decimals = std::clamp(decimals, 0, 12);
    if (std::abs(value) < step * 1e-6) {
        value = 0;  // no "-0" at the axis's zero
    }
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A fixed text longer than the 64-byte buffer, as for a value near 1e70, makes the conversion
    // fail, and the label shows "?".
    if (error != std::errc{}) {
        return "?";
    }
    std::string out(buffer, end);
    std::replace(out.begin(), out.end(), '.', formats.decimalSeparator);
    return out;
}

std::string HistoryValueText(const RegionalFormats& formats, int channel, double value) {
    const bool tenths =
        IsChannel(channel) && ChannelTable[static_cast<std::size_t>(channel)].tenths;
    // Tenths channels round to raw tenths: 12.34 gives 123, shown as "12,3" with a comma
    // separator. Other values, non-channel indices included, round to whole numbers.
    return ChannelValueText(formats, std::llround(tenths ? value * 10 : value), tenths);
}

ValueAxis ChooseValueAxis(double lowest, double highest, int maxTicks) {
    // Written as a negation so that a NaN bound also gets the default axis.
    if (!(lowest <= highest)) {
        return {};
    }
    // Equal bounds are widened by 1 each way, so that the rough step and its logarithm stay
    // finite.
    if (highest - lowest < 1e-9 * std::max(1.0, std::abs(lowest))) {
        lowest -= 1;
        highest += 1;
    }
    const double rough = (highest - lowest) / std::max(maxTicks, 1);
    // Tries 1, 2 and 5 times each decade, starting at the decade at or below the rough step, until
    // the bounds rounded out to the step need at most maxTicks steps. Example: 3 to 47 with 8
    // ticks: steps 1, 2 and 5 need 44, 23 and 10 steps, and step 10 gives 0 to 50 in 5.
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (;;) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * power;
            const double low = std::floor(lowest / step) * step;
            const double high = std::ceil(highest / step) * step;
            if ((high - low) / step <= maxTicks + 1e-9) {
                return {low, high, step};
            }
        }
        power *= 10;
    }
}

// Entries are used as ChannelTable indices without a check.
std::vector<std::string_view> UnitsOf(const std::vector<int>& ticked) {
    std::vector<std::string_view> units;
    for (const int channel : ticked) {
        const std::string_view unit = ChannelTable[static_cast<std::size_t>(channel)].unit;
        if (std::find(units.begin(), units.end(), unit) == units.end()) {
            units.push_back(unit);
        }
    }
    return units;
}

std::vector<int> WithChannelTicked(std::vector<int> ticked, int channel) {
    if (!IsChannel(channel) || std::find(ticked.begin(), ticked.end(), channel) != ticked.end()) {
        return ticked;
    }
    const std::vector<std::string_view> units = UnitsOf(ticked);
    const std::string_view unit = ChannelTable[static_cast<std::size_t>(channel)].unit;
    // Example: with channels of unit U and then V ticked, ticking a channel of W removes every U
    // channel. V's channels are left, followed by the new one, so V takes the left axis and W the
    // right.
    if (units.size() >= 2 && std::find(units.begin(), units.end(), unit) == units.end()) {
        std::erase_if(ticked, [&units](int c) {
            return ChannelTable[static_cast<std::size_t>(c)].unit == units.front();
        });
    }
    ticked.push_back(channel);
    return ticked;
}

std::vector<IndexRange> SplitAtGaps(std::span<const std::int64_t> times, std::int64_t gap) {
    std::vector<IndexRange> ranges;
    std::size_t begin = 0;
    // Running the loop up to times.size() closes the last range; a step exactly equal to gap does
    // not split. Example: 0, 10, 50, 55 with gap 20 give [0, 2) and [2, 4).
    for (std::size_t i = 1; i <= times.size(); ++i) {
        if (i == times.size() || times[i] - times[i - 1] > gap) {
            if (i > begin) {
                ranges.push_back({begin, i});
            }
            begin = i;
        }
    }
    return ranges;
}

void DecimateToColumns(std::span<const std::int64_t> times, std::span<const double> values,
                       IndexRange range, std::int64_t from, std::int64_t to, int columns,
                       std::vector<std::size_t>& kept) {
    // Without blocks every column is scanned point by point.
    DecimateToColumns(times, values, ExtremaPyramid{}, range, from, to, columns, kept);
}

namespace {

/// DecimateToColumns over `values`, a span of numbers or a channel column.
template <typename Values>
void decimate(std::span<const std::int64_t> times, const Values& values,
              const ExtremaPyramid& extremes, IndexRange range, std::int64_t from, std::int64_t to,
              int columns, std::vector<std::size_t>& kept) {
    // These binary searches need the times to ascend within the range.
    const auto first =
        std::lower_bound(times.begin() + static_cast<std::ptrdiff_t>(range.begin),
                         times.begin() + static_cast<std::ptrdiff_t>(range.end), from);
    const auto last =
        std::upper_bound(first, times.begin() + static_cast<std::ptrdiff_t>(range.end), to);
    auto begin = static_cast<std::size_t>(first - times.begin());
    const auto end = static_cast<std::size_t>(last - times.begin());
    if (begin > range.begin) {
        kept.push_back(begin - 1);
    }
    const auto keep = [&kept](std::size_t index) {
        // Comparing with the last kept index is enough, because each column pushes ascending
        // indices (begin, min, max, outside - 1); a one-point column yields a single index.
        if (kept.empty() || kept.back() != index) {
            kept.push_back(index);
        }
    };
    const auto columnOf = [&](std::size_t i) {
        // A point at exactly `to` maps to column `columns`. Example: from 0, to 1000 and 100
        // columns, time 1000 gives 100, clamped to 99.
        return std::min<std::int64_t>(ColumnOf(times[i], from, to, columns), columns - 1);
    };
    while (begin < end) {
        // The column's points end where the column changes: found by doubling steps, then
        // halving (columns grow with time).
        const std::int64_t column = columnOf(begin);
        std::size_t inside = begin;
        std::size_t outside = end;
        // Invariant: inside lies in the column, and outside does not or is end. Doubling costs
        // about log2 of the column's point count, then halving narrows to the first point outside.
        for (std::size_t step = 1; inside + step < end; step *= 2) {
            if (columnOf(inside + step) != column) {
                outside = inside + step;
                break;
            }
            inside += step;
        }
        while (outside - inside > 1) {
            const std::size_t middle = inside + (outside - inside) / 2;
            (columnOf(middle) == column ? inside : outside) = middle;
        }
        const ExtremaPyramid::Extremes e = extremes.extremes(values, begin, outside);
        keep(begin);
        // Lowest and highest are indices; the earlier one is pushed first so that kept stays in
        // time order.
        keep(std::min(e.lowest, e.highest));
        keep(std::max(e.lowest, e.highest));
        keep(outside - 1);
        begin = outside;
    }
    if (end < range.end) {
        keep(end);
    }
}

}  // namespace

void DecimateToColumns(std::span<const std::int64_t> times, std::span<const double> values,
                       const ExtremaPyramid& extremes, IndexRange range, std::int64_t from,
                       std::int64_t to, int columns, std::vector<std::size_t>& kept) {
    decimate(times, values, extremes, range, from, to, columns, kept);
}

void DecimateToColumns(std::span<const std::int64_t> times, const ChannelColumn& values,
                       const ExtremaPyramid& extremes, IndexRange range, std::int64_t from,
                       std::int64_t to, int columns, std::vector<std::size_t>& kept) {
    decimate(times, values, extremes, range, from, to, columns, kept);
}

}  // namespace zephyra
