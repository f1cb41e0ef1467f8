// A channel's raw fields at their width.
#include "core/channel_column.h"

#include <iterator>

namespace zephyra {

// Picks the vector type held in the variant from the channel's FieldKind, so every later push,
// insert or read works at that width. `channel` must satisfy IsChannel, since it indexes
// ChannelTable directly.
ChannelColumn::ChannelColumn(int channel) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
    m_tenths = info.tenths;
    switch (info.kind) {
        case FieldKind::U32:
            m_raws.emplace<std::vector<std::uint32_t>>();
            break;
        case FieldKind::U16:
            m_raws.emplace<std::vector<std::uint16_t>>();
            break;
        case FieldKind::S16:
            m_raws.emplace<std::vector<std::int16_t>>();
            break;
    }
}

// The value is cast to the column's element type, so a value too wide for it wraps: 70000 pushed
// into a U16 column is stored as 4464.
void ChannelColumn::push_back(std::int64_t raw) {
    std::visit(
        [raw](auto& raws) {
            raws.push_back(static_cast<typename std::decay_t<decltype(raws)>::value_type>(raw));
        },
        m_raws);
}

void ChannelColumn::insert(std::size_t index, std::int64_t raw) {
    std::visit(
        [index, raw](auto& raws) {
            using Raw = typename std::decay_t<decltype(raws)>::value_type;
            raws.insert(raws.begin() + static_cast<std::ptrdiff_t>(index), static_cast<Raw>(raw));
        },
        m_raws);
}

// std::min clamps the count, so dropping more values than the column holds empties it rather than
// running past its end.
void ChannelColumn::eraseFront(std::size_t count) {
    std::visit(
        [count](auto& raws) {
            raws.erase(raws.begin(),
                       raws.begin() + static_cast<std::ptrdiff_t>(std::min(count, raws.size())));
        },
        m_raws);
}

// The picked values go to a separate vector first, because writing them in place could overwrite a
// value that a later entry of `order` still reads. With {a,b,c,d}, begin 1 and order {3,1,2}, the
// column becomes {a,d,b,c}.
void ChannelColumn::permuteFrom(std::size_t begin, const std::vector<std::uint32_t>& order) {
    std::visit(
        [begin, &order](auto& raws) {
            if (raws.empty()) {
                return;
            }
            std::decay_t<decltype(raws)> sorted;
            sorted.reserve(order.size());
            for (const std::uint32_t i : order) {
                sorted.push_back(raws[i]);
            }
            std::copy(sorted.begin(), sorted.end(),
                      raws.begin() + static_cast<std::ptrdiff_t>(begin));
        },
        m_raws);
}

void ChannelColumn::clear() {
    std::visit([](auto& raws) { raws.clear(); }, m_raws);
}

// Each element is default-built as a channel-0 column and then replaced by the column of its own
// index.
std::array<ChannelColumn, kChannelCount> ChannelColumns() {
    std::array<ChannelColumn, kChannelCount> columns;
    for (int c = 0; c < kChannelCount; ++c) {
        columns[static_cast<std::size_t>(c)] = ChannelColumn(c);
    }
    return columns;
}

}  // namespace zephyra
