// Tests of the blocks of a series' extremes: the same lowest and highest points as a scan, while
// the series grows, and after points were changed.
#include "core/extrema_pyramid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zephyra {
namespace {

using Extremes = ExtremaPyramid::Extremes;

/// The plain scan the blocks must agree with: of equal values the first.
Extremes scan(const std::vector<double>& values, std::size_t begin, std::size_t end) {
    Extremes e{begin, begin};
    for (std::size_t i = begin; i < end; ++i) {
        if (values[i] < values[e.lowest]) {
            e.lowest = i;
        }
        if (values[i] > values[e.highest]) {
            e.highest = i;
        }
    }
    return e;
}

/// Random stretches of `values` asked of `pyramid` and of a scan.
void expectSameAsScan(const ExtremaPyramid& pyramid, const std::vector<double>& values,
                      std::mt19937& rng, int stretches) {
    for (int k = 0; k < stretches; ++k) {
        std::size_t begin = std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng);
        std::size_t end = std::uniform_int_distribution<std::size_t>(1, values.size())(rng);
        if (begin >= end) {
            std::swap(begin, end);
            ++end;
        }
        SCOPED_TRACE(testing::Message() << "[" << begin << ", " << end << ")");
        ASSERT_EQ(scan(values, begin, end), pyramid.extremes(values, begin, end));
    }
}

TEST(ExtremaPyramid, TakesTheFirstOfEqualExtremes) {
    // 40 points of 5: 1 at 3 and 35, 9 at 17 and 20, in blocks of 16 and 32.
    std::vector<double> values(40, 5);
    values[3] = values[35] = 1;
    values[17] = values[20] = 9;
    ExtremaPyramid pyramid;
    pyramid.update(values);
    EXPECT_EQ(40U, pyramid.covered());
    EXPECT_EQ((Extremes{3, 17}), pyramid.extremes(values, 0, 40));
    EXPECT_EQ((Extremes{35, 17}), pyramid.extremes(values, 4, 40));
    EXPECT_EQ((Extremes{35, 20}), pyramid.extremes(values, 18, 40));
    EXPECT_EQ((Extremes{3, 17}), pyramid.extremes(values, 0, 32));
    EXPECT_EQ((Extremes{16, 17}), pyramid.extremes(values, 16, 18));
    EXPECT_EQ((Extremes{39, 39}), pyramid.extremes(values, 39, 40));
}

// Grown in steps of random size, some steps not summarised, with many equal values.
TEST(ExtremaPyramid, FindsWhatAScanFindsWhileTheSeriesGrows) {
    std::mt19937 rng(16);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::vector<double> values;
        ExtremaPyramid pyramid;
        const int spread = std::uniform_int_distribution<int>(1, 1000)(rng);
        while (values.size() < 6000) {
            const auto step = std::uniform_int_distribution<std::size_t>(1, 700)(rng);
            for (std::size_t i = 0; i < step; ++i) {
                values.push_back(std::uniform_int_distribution<int>(-spread, spread)(rng));
            }
            if (std::bernoulli_distribution(0.7)(rng)) {
                pyramid.update(values);
                EXPECT_EQ(values.size(), pyramid.covered());
            }
            expectSameAsScan(pyramid, values, rng, 40);
        }
    }
}

// A point changed in the middle (as when one arrives out of order) holds the new extremes.
TEST(ExtremaPyramid, ChangedPointsAreFoundBeforeAndAfterTheUpdate) {
    std::mt19937 rng(17);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::vector<double> values(std::uniform_int_distribution<std::size_t>(100, 5000)(rng));
        for (double& v : values) {
            v = std::uniform_int_distribution<int>(0, 100)(rng);
        }
        ExtremaPyramid pyramid;
        pyramid.update(values);
        const auto changed = std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng);
        values[changed] = std::bernoulli_distribution(0.5)(rng) ? -1 : 101;
        for (std::size_t i = changed + 1; i < values.size(); ++i) {
            values[i] = std::uniform_int_distribution<int>(0, 100)(rng);
        }
        pyramid.changedFrom(changed);
        EXPECT_EQ(changed, pyramid.covered());
        const Extremes whole = pyramid.extremes(values, 0, values.size());
        EXPECT_EQ(changed, values[changed] < 0 ? whole.lowest : whole.highest);
        expectSameAsScan(pyramid, values, rng, 40);

        pyramid.update(values);
        EXPECT_EQ(values.size(), pyramid.covered());
        EXPECT_EQ(whole, pyramid.extremes(values, 0, values.size()));
        expectSameAsScan(pyramid, values, rng, 40);
    }
}

TEST(ExtremaPyramid, FollowsASeriesThatShrank) {
    std::vector<double> values(100);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>(i);
    }
    ExtremaPyramid pyramid;
    pyramid.update(values);
    values.resize(40);
    values[39] = -1;
    pyramid.changedFrom(39);
    pyramid.update(values);
    EXPECT_EQ(40U, pyramid.covered());
    EXPECT_EQ((Extremes{39, 38}), pyramid.extremes(values, 0, 40));
}

}  // namespace
}  // namespace zephyra
