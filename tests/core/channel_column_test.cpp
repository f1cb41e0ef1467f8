// A channel's column: raw fields kept at their width and read in the channel's unit, inserted,
// dropped and reordered as a history's points are.
#include "core/channel_column.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace zephyra {
namespace {

std::vector<double> Units(const ChannelColumn& column) {
    std::vector<double> values;
    for (std::size_t i = 0; i < column.size(); ++i) {
        values.push_back(column[i]);
    }
    return values;
}

TEST(ChannelColumn, KeepsEachChannelsFieldAndReadsItInTheUnit) {
    struct Row {
        const char* name;
        int channel;
        std::int64_t raw;
        double unit;
        std::size_t rawBytes;
    };
    const Row rows[] = {
        {"RebootsAllOnes", 0, 4294967295, 4294967295.0, 4},
        {"BatteryVolt", 2, 4000, 4000.0, 2},
        {"SystemCurrentMostNegative", 4, -32768, -32768.0, 2},
        {"PaTemperatureTenths", 6, -5, -0.5, 2},
        {"RxPackets", 8, 7654321, 7654321.0, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelColumn column(row.channel);
        column.push_back(row.raw);
        EXPECT_EQ(row.unit, column[0]);
        EXPECT_EQ(row.raw, column.raw(0));
        EXPECT_EQ(row.rawBytes, column.visit([](auto raws) { return sizeof(raws[0]); }));
    }
}

TEST(ChannelColumn, InsertsDropsAndReordersItsValues) {
    ChannelColumn column(6);
    for (const std::int64_t raw : {10, 20, 30, 40}) {
        column.push_back(raw);
    }
    column.insert(1, 15);
    EXPECT_EQ((std::vector<double>{1, 1.5, 2, 3, 4}), Units(column));
    column.eraseFront(2);
    EXPECT_EQ((std::vector<double>{2, 3, 4}), Units(column));
    column.permuteFrom(1, {2, 1});
    EXPECT_EQ((std::vector<double>{2, 4, 3}), Units(column));
    EXPECT_EQ(3.0, column.back());
    column.clear();
    EXPECT_TRUE(column.empty());
}

TEST(ChannelColumns, OneForEachChannelInItsOrder) {
    std::array<ChannelColumn, kChannelCount> columns = ChannelColumns();
    for (int c = 0; c < kChannelCount; ++c) {
        SCOPED_TRACE(c);
        columns[static_cast<std::size_t>(c)].push_back(-5);
    }
    // The signed channels keep -5; the tenths channel reads it as -0.5.
    EXPECT_EQ(-5.0, columns[4][0]);
    EXPECT_EQ(-5.0, columns[5][0]);
    EXPECT_EQ(-0.5, columns[6][0]);
    EXPECT_EQ(4294967291.0, columns[0][0]);  // an unsigned 32-bit field
    EXPECT_EQ(65531.0, columns[2][0]);       // an unsigned 16-bit field
}

}  // namespace
}  // namespace zephyra
