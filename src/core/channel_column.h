// One channel's values over many beacons, kept as the raw fields at their width (32 or 16 bits,
// signed or not) and read as numbers in the channel's unit, so that a long history of beacons
// takes a few bytes per value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/channel_table.h"

namespace zephyra {

class ChannelColumn {
public:
    /// A column of channel 0 of the ChannelTable.
    ChannelColumn() = default;
    /// A column of the channel `channel` of the ChannelTable.
    explicit ChannelColumn(int channel);

    std::size_t size() const {
        return std::visit([](const auto& raws) { return raws.size(); }, m_raws);
    }
    bool empty() const { return size() == 0; }
    /// Value `index` in the channel's unit (tenths divided by ten).
    double operator[](std::size_t index) const {
        const double raw = std::visit(
            [index](const auto& raws) { return static_cast<double>(raws[index]); }, m_raws);
        return m_tenths ? raw / 10.0 : raw;
    }
    double back() const { return (*this)[size() - 1]; }
    /// The raw field of value `index`.
    std::int64_t raw(std::size_t index) const {
        return std::visit([index](const auto& raws) { return std::int64_t{raws[index]}; }, m_raws);
    }

    /// Appends a raw field (one that fits the channel's width).
    void push_back(std::int64_t raw);
    /// Inserts a raw field before value `index`.
    void insert(std::size_t index, std::int64_t raw);
    /// Drops the first `count` values.
    void eraseFront(std::size_t count);
    /// Puts value order[k] at `begin + k` for every k.
    void permuteFrom(std::size_t begin, const std::vector<std::uint32_t>& order);
    void clear();

    /// Calls `f` with the raw fields as a span of their own type (ordered as the values are,
    /// since the channel's scale is positive) and gives its result.
    template <typename F>
    decltype(auto) visit(F&& f) const {
        return std::visit(
            [&f](const auto& raws) -> decltype(auto) {
                using Raw = typename std::decay_t<decltype(raws)>::value_type;
                return f(std::span<const Raw>(raws));
            },
            m_raws);
    }

private:
    std::variant<std::vector<std::uint32_t>, std::vector<std::uint16_t>, std::vector<std::int16_t>>
        m_raws;
    bool m_tenths = false;
};

/// A column for each channel of the ChannelTable, in its order.
std::array<ChannelColumn, kChannelCount> ChannelColumns();

}  // namespace zephyra
