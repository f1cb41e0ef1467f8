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
        RetryAfterRow{"Seconds", "120", seconds(120)}, RetryAfterRow{"Zero", "0", std::nullopt},
        RetryAfterRow{"Blanks", "  7 ", seconds(7)},
        RetryAfterRow{"LongSeconds", "99999999999", seconds(1000000000)},
        RetryAfterRow{"TooLongForTheCount", "99999999999999999999999", std::nullopt},
        RetryAfterRow{"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", milliseconds(29750)},
        RetryAfterRow{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", milliseconds(29750)},
        RetryAfterRow{"Asctime", "Sun Nov  6 08:49:37 1994", milliseconds(29750)},
        RetryAfterRow{"DateInThePast", "Sun, 06 Nov 1994 08:48:00 GMT", std::nullopt},
        RetryAfterRow{"Empty", "", std::nullopt}, RetryAfterRow{"Negative", "-5", std::nullopt},
        RetryAfterRow{"Fraction", "1.5", std::nullopt},
        RetryAfterRow{"NotADate", "soon", std::nullopt},
        RetryAfterRow{"ImpossibleDay", "Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        RetryAfterRow{"NoZone", "Sun, 06 Nov 1994 08:49:37", std::nullopt}),
    test::RowName());

// 2026-12-13 10:21:33.560 UTC
constexpr std::int64_t kNowMs = 1797157293560;

struct WaitRow {
    std::string name;
    int failuresBefore;  ///< failed attempts since the last success
    std::string retryAfter;
    milliseconds expected;
};

class WaitAfterFailureTest : public ::testing::TestWithParam<WaitRow> {};

// The wait of a sender with the standard times (5 s doubling up to 10 min, a Retry-After up to
// 1 h) after a failed attempt whose answer carried `retryAfter`.
TEST_P(WaitAfterFailureTest, IsTheLongerOfTheStepAndAValidRetryAfter) {
    Backoff backoff;
    for (int i = 0; i < GetParam().failuresBefore; ++i) {
        backoff.next();
    }
    EXPECT_EQ(GetParam().expected, backoff.next(RetryAfterDelay(GetParam().retryAfter, kNowMs)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WaitAfterFailureTest,
    ::testing::Values(
        // Forms that ask for no wait or cannot be read: the step alone.
        WaitRow{"Absent", 0, "", seconds(5)},
        WaitRow{"PastDate", 0, "Wed, 21 Oct 2015 07:28:00 GMT", seconds(5)},
        WaitRow{"PastDateLater", 8, "Wed, 21 Oct 2015 07:28:00 GMT", seconds(600)},
        WaitRow{"ThisVerySecond", 0, "Sun, 13 Dec 2026 10:21:33 GMT", seconds(5)},
        WaitRow{"Zero", 0, "0", seconds(5)}, WaitRow{"Zeros", 2, "000", seconds(20)},
        WaitRow{"Negative", 0, "-30", seconds(5)}, WaitRow{"PlusSign", 0, "+30", seconds(5)},
        WaitRow{"Fraction", 0, "30.5", seconds(5)}, WaitRow{"Exponent", 0, "3e1", seconds(5)},
        WaitRow{"Garbage", 0, "later, please", seconds(5)},
        WaitRow{"TwentyDigits", 0, "99999999999999999999", seconds(5)},
        WaitRow{"ThirtyFirstOfNovember", 0, "Mon, 31 Nov 2026 10:21:33 GMT", seconds(5)},
        WaitRow{"LeapDayOfACommonYear", 0, "Mon, 29 Feb 2027 10:21:33 GMT", seconds(5)},
        WaitRow{"HourTwentyFour", 0, "Sun, 13 Dec 2026 24:00:00 GMT", seconds(5)},
        WaitRow{"LowerCaseZone", 0, "Sun, 13 Dec 2026 10:31:33 gmt", seconds(5)},
        // Valid ones: the longer of the two, a Retry-After cut at 1 h.
        WaitRow{"ShorterThanTheStep", 0, "2", seconds(5)},
        WaitRow{"ShorterThanALaterStep", 3, "30", seconds(40)},
        WaitRow{"Seconds", 0, "120", seconds(120)},
        WaitRow{"DateAhead", 0, "Sun, 13 Dec 2026 10:23:33 GMT", milliseconds(119440)},
        WaitRow{"LongerThanTheCeiling", 8, "1800", seconds(1800)},
        WaitRow{"ADay", 0, "86400", seconds(3600)},
        WaitRow{"TwelveDigits", 0, "999999999999", seconds(3600)},
        WaitRow{"LastDateThereIs", 0, "Fri, 31 Dec 9999 23:59:59 GMT", seconds(3600)}),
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

TEST(BackoffTest, ARetryAfterLengthensTheWaitUpToItsCeilingAndNeverShortensIt) {
    Backoff backoff({milliseconds(10), milliseconds(80), seconds(3600)});
    EXPECT_EQ(seconds(30), backoff.next(seconds(30)));
    EXPECT_EQ(milliseconds(20), backoff.next());
    EXPECT_EQ(seconds(3600), backoff.next(seconds(1000000000)));
    EXPECT_EQ(milliseconds(80), backoff.next(milliseconds(0)));
    EXPECT_EQ(milliseconds(80), backoff.next(milliseconds(-5000)));
    EXPECT_EQ(milliseconds(80), backoff.next(milliseconds(1)));
}

TEST(WaitTextTest, GivesMillisecondsSecondsOrRoundedMinutes) {
    EXPECT_EQ("20 ms", WaitText(milliseconds(20)));
    EXPECT_EQ("5 s", WaitText(milliseconds(5999)));
    EXPECT_EQ("119 s", WaitText(seconds(119)));
    EXPECT_EQ("2 min", WaitText(seconds(120)));
    EXPECT_EQ("3 min", WaitText(seconds(150)));
    EXPECT_EQ("10 min", WaitText(seconds(600)));
}

}  // namespace
}  // namespace zephyra
