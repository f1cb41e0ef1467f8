// The bounded frame log.
#include "core/frame_log.h"

#include <gtest/gtest.h>

#include <string>

namespace zephyra::test {
namespace {

std::string Line(int number) {
    return "line " + std::to_string(number) + "\r\n";  // 9 or 10 bytes with CR LF
}

TEST(FrameLogTextTest, KeepsTheNewestWholeLinesWithinTwiceTheBound) {
    FrameLogText log(40);
    std::string all;
    for (int i = 0; i < 1000; ++i) {
        log.append(Line(i));
        all += Line(i);
        SCOPED_TRACE(i);
        ASSERT_LE(log.size(), 2u * 40 + Line(i).size());
        // What is kept is the end of everything appended, from the start of a line.
        ASSERT_EQ(all.substr(all.size() - log.size()), log.text());
        ASSERT_TRUE(log.size() == all.size() || all[all.size() - log.size() - 1] == '\n');
    }
    EXPECT_GE(log.size(), 40u);
    EXPECT_EQ(all.size(), log.appended());
    EXPECT_EQ(all.size() - log.size(), log.dropped());
    EXPECT_TRUE(log.text().ends_with(Line(999)));
}

TEST(FrameLogTextTest, LineLongerThanTheBoundStaysAloneUntilTheNextOne) {
    FrameLogText log(8);
    log.append("short\r\n");
    const std::string longLine = std::string(30, 'x') + "\r\n";
    log.append(longLine);
    EXPECT_EQ(longLine, log.text());
    log.append("next\r\n");
    EXPECT_EQ("next\r\n", log.text());
}

TEST(FrameLogTextTest, ClearAndAssignStartAfresh) {
    FrameLogText log(16);
    for (int i = 0; i < 20; ++i) {
        log += Line(i);
    }
    log = "fresh\r\n";
    EXPECT_EQ("fresh\r\n", log);
    EXPECT_EQ(7u, log.appended());
    log.clear();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0u, log.appended());
}

}  // namespace
}  // namespace zephyra::test
