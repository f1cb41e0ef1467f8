// The lowest and highest point of every block of 2^k points of a series, so that the extremes of
// any stretch of a long series are found in a few steps rather than by a scan of its points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/channel_column.h"

namespace zephyra {

/// Blocks of 16, 32, 64, ... points of a series, each with the index of its lowest and its
/// highest value. The blocks describe the first covered() points; points after them (appended
/// since, or changed) are looked at one by one until the next update(). Values are numbers (no
/// NaN), or the raw fields of a channel column, which order as its values do. The blocks take
/// about one byte per point.
class ExtremaPyramid {
public:
    /// Indices of the lowest and the highest value of a stretch; of equal values the first.
    struct Extremes {
        std::size_t lowest = 0;
        std::size_t highest = 0;
        friend bool operator==(const Extremes&, const Extremes&) = default;
    };

    /// Brings the blocks up to date with `values`: builds those of the points after covered()
    /// (appended or changed since the last update), in time proportional to their number.
    void update(std::span<const double> values);
    void update(const ChannelColumn& values);

    /// Forgets what the blocks say about the points from `index` on, after a point was changed
    /// or inserted there; earlier points must stand unchanged at the same indices.
    void changedFrom(std::size_t index);

    /// The number of leading points the blocks describe.
    std::size_t covered() const { return m_covered; }

    /// The lowest and highest of values[begin, end) (begin < end), the same as a scan finds:
    /// whole blocks inside the covered points, the rest point by point.
    Extremes extremes(std::span<const double> values, std::size_t begin, std::size_t end) const;
    Extremes extremes(const ChannelColumn& values, std::size_t begin, std::size_t end) const;

private:
    template <typename Value>
    void updateWith(std::span<const Value> values);
    template <typename Value>
    Extremes extremesOf(std::span<const Value> values, std::size_t begin, std::size_t end) const;

    struct Block {
        std::uint32_t lowest = 0;
        std::uint32_t highest = 0;
    };

    /// Level l holds blocks of 2^(kBaseShift + l) points, the last one possibly partial.
    std::vector<std::vector<Block>> m_levels;
    std::size_t m_covered = 0;
};

}  // namespace zephyra
