// Building, extending and asking the blocks of a series' extremes: each level from the one
// below, a stretch from a few blocks of each level plus the points at its ends.
#include "core/extrema_pyramid.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace zephyra {

namespace {

/// The smallest blocks hold 2^kBaseShift points; shorter stretches are scanned.
constexpr unsigned kBaseShift = 4;

/// Blocks store 32-bit indices; points beyond them are always scanned.
constexpr std::size_t kMaxCovered = std::numeric_limits<std::uint32_t>::max();

using Extremes = ExtremaPyramid::Extremes;

/// The extremes of `earlier` followed by `later`: of equal values the earlier one.
template <typename Value>
Extremes joined(std::span<const Value> values, const Extremes& earlier, const Extremes& later) {
    return {values[later.lowest] < values[earlier.lowest] ? later.lowest : earlier.lowest,
            values[later.highest] > values[earlier.highest] ? later.highest : earlier.highest};
}

template <typename Value>
std::optional<Extremes> joined(std::span<const Value> values,
                               const std::optional<Extremes>& earlier,
                               const std::optional<Extremes>& later) {
    if (!earlier) {
        return later;
    }
    if (!later) {
        return earlier;
    }
    return joined(values, *earlier, *later);
}

/// The extremes of values[begin, end) point by point; none for an empty stretch.
template <typename Value>
std::optional<Extremes> scanned(std::span<const Value> values, std::size_t begin, std::size_t end) {
    if (begin >= end) {
        return std::nullopt;
    }
    std::size_t lowest = begin;
    std::size_t highest = begin;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (values[i] < values[lowest]) {
            lowest = i;
        }
        if (values[i] > values[highest]) {
            highest = i;
        }
    }
    return Extremes{lowest, highest};
}

}  // namespace

void ExtremaPyramid::update(std::span<const double> values) {
    updateWith(values);
}

void ExtremaPyramid::update(const ChannelColumn& values) {
    values.visit([this](auto raws) { updateWith(raws); });
}

template <typename Value>
void ExtremaPyramid::updateWith(std::span<const Value> values) {
    const std::size_t count = std::min(values.size(), kMaxCovered);
    const std::size_t from = std::min(m_covered, count);
    for (std::size_t level = 0;; ++level) {
        const unsigned shift = kBaseShift + static_cast<unsigned>(level);
        // A level without a whole block would never be asked.
        if ((count >> shift) == 0) {
            m_levels.resize(level);
            break;
        }
        if (m_levels.size() <= level) {
            m_levels.emplace_back();
        }
        std::vector<Block>& blocks = m_levels[level];
        const std::size_t first = std::min(from >> shift, blocks.size());
        const std::size_t blockCount = (count + (std::size_t{1} << shift) - 1) >> shift;
        blocks.resize(blockCount);
        for (std::size_t j = first; j < blockCount; ++j) {
            Extremes e;
            if (level == 0) {
                e = *scanned(values, j << shift, std::min((j + 1) << shift, count));
            } else {
                const std::vector<Block>& below = m_levels[level - 1];
                const Block& left = below[2 * j];
                e = {left.lowest, left.highest};
                if (2 * j + 1 < below.size()) {
                    const Block& right = below[2 * j + 1];
                    e = joined(values, e, {right.lowest, right.highest});
                }
            }
            blocks[j] = {static_cast<std::uint32_t>(e.lowest),
                         static_cast<std::uint32_t>(e.highest)};
        }
    }
    m_covered = count;
}

void ExtremaPyramid::changedFrom(std::size_t index) {
    m_covered = std::min(m_covered, index);
}

ExtremaPyramid::Extremes ExtremaPyramid::extremes(std::span<const double> values, std::size_t begin,
                                                  std::size_t end) const {
    return extremesOf(values, begin, end);
}

ExtremaPyramid::Extremes ExtremaPyramid::extremes(const ChannelColumn& values, std::size_t begin,
                                                  std::size_t end) const {
    return values.visit([&](auto raws) { return extremesOf(raws, begin, end); });
}

template <typename Value>
ExtremaPyramid::Extremes ExtremaPyramid::extremesOf(std::span<const Value> values,
                                                    std::size_t begin, std::size_t end) const {
    const std::size_t coveredEnd = std::min(end, m_covered);
    // Whole smallest blocks [l, r) inside the stretch and the covered points.
    std::size_t l = (begin + (std::size_t{1} << kBaseShift) - 1) >> kBaseShift;
    std::size_t r = coveredEnd >> kBaseShift;
    if (begin >= coveredEnd || l >= r) {
        return *scanned(values, begin, end);
    }
    const std::size_t blocksBegin = l << kBaseShift;
    const std::size_t blocksEnd = r << kBaseShift;
    std::optional<Extremes> left = scanned(values, begin, blocksBegin);
    std::optional<Extremes> right;
    // Up the levels, taking the blocks at the edges that do not pair into a block above.
    for (std::size_t level = 0; l < r; ++level, l >>= 1, r >>= 1) {
        const std::vector<Block>& blocks = m_levels[level];
        if ((l & 1) != 0) {
            const Block& b = blocks[l++];
            left = joined(values, left, Extremes{b.lowest, b.highest});
        }
        if ((r & 1) != 0) {
            const Block& b = blocks[--r];
            right = joined(values, Extremes{b.lowest, b.highest}, right);
        }
    }
    return *joined(values, joined(values, left, right), scanned(values, blocksEnd, end));
}

}  // namespace zephyra
