// The retry policy: which answers are retried, refused or done, the Retry-After header in both
// forms, and the doubling wait.
#include "forwarding/retry_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

struct ClassRow {
    std::string name;
    int status;
    AnswerClass expected;
};

class ClassifyAnswerTest : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ClassifyAnswerTest, Gives) {
    EXPECT_EQ(GetParam().expected, ClassifyAnswer(GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(Rows, ClassifyAnswerTest,
                         ::testing::Values(ClassRow{"NoAnswer", kNoAnswer, AnswerClass::Retry},
                                           ClassRow{"Ok", 200, AnswerClass::Success},
                                           ClassRow{"Created", 201, AnswerClass::Success},
                                           ClassRow{"NoContent", 204, AnswerClass::Success},
                                           ClassRow{"Moved", 301, AnswerClass::Retry},
                                           ClassRow{"BadRequest", 400, AnswerClass::Rejected},
                                           ClassRow{"Forbidden", 403, AnswerClass::Rejected},
                                           ClassRow{"NotFound", 404, AnswerClass::Rejected},
                                           ClassRow{"RequestTimeout", 408, AnswerClass::Retry},
                                           ClassRow{"TooLarge", 413, AnswerClass::Rejected},
                                           ClassRow{"TooManyRequests", 429, AnswerClass::Retry},
                                           ClassRow{"InternalError", 500, AnswerClass::Retry},
                                           ClassRow{"BadGateway", 502, AnswerClass::Retry},
                                           ClassRow{"Unavailable", 503, AnswerClass::Retry}),
                         test::RowName());

// 1994-11-06 08:49:37 UTC
constexpr std::int64_t kExampleDate = 784111777;

struct RetryAfterRow {
    std::string name;
    std::string header;
    std::optional<milliseconds> expected;
};

class RetryAfterTest : public ::testing::TestWithParam<RetryAfterRow> {};

TEST_P(RetryAfterTest, Gives) {
    // Now is 1994-11-06 08:49:07.250 UTC, 29.75 s before the example date.
    EXPECT_EQ(GetParam().expected, RetryAfterDelay(GetParam().header, kExampleDate * 1000 - 29750));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RetryAfterTest,
    ::testing::Values(
        RetryAfterRow{"Seconds", "120", seconds(120)}, RetryAfterRow{"Zero", "0", seconds(0)},
        RetryAfterRow{"Blanks", "  7 ", seconds(7)},
        RetryAfterRow{"HugeSeconds", "99999999999999999999999", seconds(1000000000)},
        RetryAfterRow{"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", milliseconds(29750)},
        RetryAfterRow{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", milliseconds(29750)},
        RetryAfterRow{"Asctime", "Sun Nov  6 08:49:37 1994", milliseconds(29750)},
        RetryAfterRow{"DateInThePast", "Sun, 06 Nov 1994 08:48:00 GMT", milliseconds(0)},
        RetryAfterRow{"Empty", "", std::nullopt}, RetryAfterRow{"Negative", "-5", std::nullopt},
        RetryAfterRow{"Fraction", "1.5", std::nullopt},
        RetryAfterRow{"NotADate", "soon", std::nullopt},
        RetryAfterRow{"ImpossibleDay", "Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        RetryAfterRow{"NoZone", "Sun, 06 Nov 1994 08:49:37", std::nullopt}),
    test::RowName());

TEST(HttpDateTest, ReadsEachFormToTheSecond) {
    EXPECT_EQ(kExampleDate, ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_EQ(951868799, ParseHttpDate("Tue, 29 Feb 2000 23:59:59 GMT"));
    EXPECT_EQ(std::nullopt, ParseHttpDate("Tue, 29 Feb 2001 23:59:59 GMT"));
    EXPECT_EQ(1797157293, ParseHttpDate("Sunday, 13-Dec-26 10:21:33 GMT"));
}

TEST(BackoffTest, DoublesFromTheFirstWaitUpToTheCeilingAndStartsAgainAfterASuccess) {
    Backoff backoff;
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 10; ++i) {
        waits.push_back(std::chrono::duration_cast<seconds>(backoff.next()).count());
    }
    EXPECT_EQ((std::vector<std::int64_t>{5, 10, 20, 40, 80, 160, 320, 600, 600, 600}), waits);
    backoff.reset();
    EXPECT_EQ(seconds(5), backoff.next());
}

TEST(BackoffTest, ARetryAfterTakesThePlaceOfTheWaitUpToItsCeiling) {
    Backoff backoff({milliseconds(10), milliseconds(80), seconds(3600)});
    EXPECT_EQ(seconds(30), backoff.next(seconds(30)));
    EXPECT_EQ(milliseconds(20), backoff.next());
    EXPECT_EQ(seconds(3600), backoff.next(seconds(1000000000)));
    EXPECT_EQ(milliseconds(0), backoff.next(milliseconds(0)));
}

struct WaitRow {
    std::string name;
    milliseconds wait;
    std::string expected;
};

class WaitTextTest : public ::testing::TestWithParam<WaitRow> {};

TEST_P(WaitTextTest, Gives) {
    EXPECT_EQ(GetParam().expected, WaitText(GetParam().wait));
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitTextTest,
                         testing::Values(WaitRow{"Milliseconds", milliseconds(20), "20 ms"},
                                         WaitRow{"OneSecond", seconds(1), "1 s"},
                                         WaitRow{"SecondsCutDown", milliseconds(5999), "5 s"},
                                         WaitRow{"JustUnderTwoMinutes", seconds(119), "119 s"},
                                         WaitRow{"TwoMinutes", seconds(120), "2 min"},
                                         WaitRow{"MinutesRounded", seconds(600 + 30), "11 min"}),
                         test::RowName());

}  // namespace
}  // namespace zephyra
