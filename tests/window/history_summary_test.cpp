// The history window's summary line and tip: the counts in agreeing words, what was left out,
// a cancelled reading, the problems and the last save's note; and the line while reading.
#include "window/history_summary.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

using Problems = std::vector<std::pair<std::string, std::string>>;

/// `beacons` beacons from `files` files, with `untimed` and `overLimit` left out.
HistoryData Counted(std::size_t beacons, std::size_t files, std::uint64_t untimed = 0,
                    std::uint64_t overLimit = 0) {
    // Times are 0, 1, 2 and so on, every channel is empty and all lie on file 0; only the counts
    // matter to the summary.
    HistoryData data;
    for (std::size_t i = 0; i < beacons; ++i) {
        data.append(static_cast<std::int64_t>(i), {}, 0);
    }
    for (std::size_t f = 0; f < files; ++f) {
        // Names are made up per file as /logs/0.kss, /logs/1.kss and so on.
        data.fileNames.push_back("/logs/" + std::to_string(f) + ".kss");
    }
    data.untimed = untimed;
    // untimed and overLimit are set directly as counts of left-out beacons; they add no points to
    // data.
    data.overLimit = overLimit;
    return data;
}

// problems pairs a path with its message; note is the last save's note, added after a full stop;
// text and tip are the expected outputs.
struct SummaryRow {
    const char* name;
    HistoryData data;
    Problems problems;
    bool cancelled;
    std::string note;
    std::string text;
    std::string tip;
};

class HistorySummaryTest : public testing::TestWithParam<SummaryRow> {};

// Each row feeds counts, problems, the cancelled flag and the note to HistorySummary and checks
// both the line and the tip.
TEST_P(HistorySummaryTest, CountsAndTellsWhatWasLeftOut) {
    const SummaryRow& row = GetParam();
    // 5'000'000 is the beacon limit, which appears in the over-limit clause.
    const HistorySummaryText summary =
        HistorySummary(row.data, row.problems, row.cancelled, row.note, 5'000'000);
    EXPECT_EQ(row.text, summary.text);
    EXPECT_EQ(row.tip, summary.tip);
}

// Nouns agree with 0, 1 and more; clauses follow a fixed order (untimed, over limit, cancelled,
// problems, then the note); the tip holds one problem per line, path and colon left out when the
// path is empty, and blanks at its ends trimmed.
INSTANTIATE_TEST_SUITE_P(
    Readings, HistorySummaryTest,
    testing::Values(
        SummaryRow{"Nothing", Counted(0, 0), {}, false, "", "0 beacons from 0 files", ""},
        SummaryRow{"OneOfEach", Counted(1, 1), {}, false, "", "1 beacon from 1 file", ""},
        SummaryRow{"Untimed",
                   Counted(4, 3, 1),
                   {},
                   false,
                   "",
                   "4 beacons from 3 files; 1 without a reception time left out",
                   ""},
        SummaryRow{"OverTheLimit",
                   Counted(2, 1, 0, 1),
                   {},
                   false,
                   "",
                   "2 beacons from 1 file; 1 left out beyond the limit of 5000000 beacons",
                   ""},
        SummaryRow{"Cancelled",
                   Counted(2, 2),
                   {},
                   true,
                   "",
                   "2 beacons from 2 files; reading cancelled",
                   ""},
        SummaryRow{"OneProblem",
                   Counted(2, 2),
                   {{"/logs/b.kss", "Permission denied"}},
                   false,
                   "",
                   "2 beacons from 2 files; 1 problem (see the tip)",
                   "/logs/b.kss: Permission denied"},
        SummaryRow{"ProblemsOfFilesAndOfTheReading",
                   Counted(0, 0),
                   {{"/logs/b.kss", "Permission denied"},
                    {"", "memory ran out while reading; nothing is shown"}},
                   false,
                   "",
                   "0 beacons from 0 files; 2 problems (see the tip)",
                   "/logs/b.kss: Permission denied\n"
                   "memory ran out while reading; nothing is shown"},
        SummaryRow{"BlanksAtTheEndsOfTheTipGo",
                   Counted(0, 0),
                   {{" /logs/b.kss", "no such file "}},
                   false,
                   "",
                   "0 beacons from 0 files; 1 problem (see the tip)",
                   "/logs/b.kss: no such file"},
        SummaryRow{"AllAtOnceWithASavesNote",
                   Counted(3, 2, 2, 5),
                   {{"/logs", "Permission denied"}},
                   true,
                   "/tmp/a.csv has been written",
                   "3 beacons from 2 files; 2 without a reception time left out; 5 left out "
                   "beyond the limit of 5000000 beacons; reading cancelled; 1 problem (see the "
                   "tip). /tmp/a.csv has been written",
                   "/logs: Permission denied"}),
    test::RowName());

// done and total count files, beacons the beacons read so far.
struct ProgressRow {
    const char* name;
    std::size_t done;
    std::size_t total;
    std::uint64_t beacons;
    const char* text;
};

class ReadingProgressTest : public testing::TestWithParam<ProgressRow> {};

TEST_P(ReadingProgressTest, SaysFilesAndBeacons) {
    const ProgressRow& row = GetParam();
    // beacon is singular at a count of 1, and the count is printed without digit grouping, as
    // 1234567 shows.
    EXPECT_EQ(row.text, ReadingProgressText(row.done, row.total, row.beacons));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReadingProgressTest,
    testing::Values(ProgressRow{"Start", 0, 0, 0, "Reading... 0 of 0 files, 0 beacons"},
                    ProgressRow{"OneBeacon", 0, 5, 1, "Reading... 0 of 5 files, 1 beacon"},
                    ProgressRow{"Many", 2, 5, 1234567, "Reading... 2 of 5 files, 1234567 beacons"}),
    test::RowName());

}  // namespace
}  // namespace zephyra
