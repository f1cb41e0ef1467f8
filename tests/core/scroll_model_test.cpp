// The record scroll bar's range and the change handling that a lowered maximum runs.
#include "core/scroll_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace zephyra {
namespace {

TEST(ScrollModel, MaximumBelowThePositionMovesItAndRunsTheHandlerInside) {
    ScrollModel scroll;
    std::vector<int> seen;
    scroll.setChangeHandler([&] { seen.push_back(scroll.position()); });
    scroll.setMaximum(120);
    scroll.setPosition(7);
    EXPECT_EQ((std::vector<int>{7}), seen);

    scroll.setMaximum(5);  // below the position: moves to 5 inside the call
    EXPECT_EQ((std::vector<int>{7, 5}), seen);
    scroll.setMaximum(50);  // above: nothing moves
    EXPECT_EQ(2u, seen.size());

    scroll.setMaximum(0);  // below the minimum: the position rests on 1
    EXPECT_EQ((std::vector<int>{7, 5, 1}), seen);
    EXPECT_EQ(0, scroll.maximum());
    scroll.setMaximum(-3);
    EXPECT_EQ(3u, seen.size());
}

TEST(ScrollModel, PositionIsClampedToTheRange) {
    ScrollModel scroll;
    scroll.setMaximum(10);
    scroll.setPosition(99);
    EXPECT_EQ(10, scroll.position());
    scroll.setPosition(-4);
    EXPECT_EQ(1, scroll.position());
    scroll.setMaximum(0);
    scroll.setPosition(0);  // the range 0..1 while the maximum lies below the minimum
    EXPECT_EQ(0, scroll.position());
}

}  // namespace
}  // namespace zephyra
