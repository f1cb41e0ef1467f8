// The history reader: a reading on its worker thread with its progress, cancelled, followed by
// one asked for meanwhile, failing without leaving the thread, and ended by the reader's end.
#include "window/history_reader.h"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "support/event_loop_wait.h"
#include "support/fixed_clock.h"
#include "support/history_logs.h"
#include "support/named_rows.h"
#include "support/window_test_support.h"

namespace zephyra {

// Lets gtest print a HistoryReadProgress in failure messages; it sits in namespace zephyra so
// argument-dependent lookup finds it.
void PrintTo(const HistoryReadProgress& progress, std::ostream* out) {
    *out << progress.done << " of " << progress.total << " files, " << progress.beacons
         << " beacons";
}

namespace {

using test::PrintTo;

const FixedClock kClock({{2026, 12, 13, 13, 0, 0}, 0, 60});

/// Counts the reader's signals.
struct Signals {
    // Each lambda counts one emission of the reader's signal; both counts start at zero.
    explicit Signals(HistoryReader& reader) {
        QObject::connect(&reader, &HistoryReader::started, [this] { ++started; });
        QObject::connect(&reader, &HistoryReader::finished, [this] { ++finished; });
    }
    int started = 0;
    int finished = 0;
};

/// Waits on the worker thread until the reading is cancelled.
void untilCancelled(const HistoryReadOptions& options) {
    // Spins on the atomic flag the reader sets on cancel() or on its end, so a read function
    // calling this blocks until then.
    while (!options.cancel->load()) {
        std::this_thread::yield();
    }
}

/// A result that names the paths it was read from.
HistoryReadResult namedAfter(const std::vector<std::string>& paths, bool cancelled = false) {
    // Putting the paths into fileNames shows which call's result the reader kept.
    HistoryReadResult result;
    result.data.fileNames = paths;
    result.cancelled = cancelled;
    return result;
}

TEST(HistoryReader, ReadsTheSetOnItsThreadAndKeepsTheLastProgress) {
    test::TestApplication();
    const test::LogFolder logs;
    const RegionalFormats regional = RegionalFormats::German();
    // The argument is the beacon limit; three leaves one beacon of the folder out.
    HistoryReader reader(3);
    const Signals seen(reader);
    reader.read({logs.folder.string()});
    // True straight after read() because the work runs on the worker thread.
    EXPECT_TRUE(reader.reading());
    test::WaitForReading(reader);

    EXPECT_FALSE(reader.reading());
    EXPECT_EQ(1, seen.started);
    EXPECT_EQ(1, seen.finished);
    // The last report, all three files done and three beacons, is kept after the reading ends.
    EXPECT_EQ((HistoryReadProgress{3, 3, 3}), reader.progress());
    const HistoryReading reading = reader.takeReading();
    EXPECT_EQ("", reading.failure);
    // The KISS logs come first: the limit of three leaves the export's beacon out.
    EXPECT_EQ((std::vector<double>{3900, 4000, 4100}),
              test::UnitValues(reading.result.data.values[2]));
    // The folder's beacons beyond the limit and without a reception time are counted rather than
    // kept.
    EXPECT_EQ(1U, reading.result.data.overLimit);
    EXPECT_EQ(1U, reading.result.data.untimed);
    EXPECT_FALSE(reading.result.cancelled);
}

TEST(HistoryReader, ShowsTheProgressWhileReading) {
    test::TestApplication();
    // reported tells this thread that progress was sent; gate holds the worker so the reading is
    // still running when progress() is checked.
    std::promise<void> reported;
    std::promise<void> gate;
    // Shared so that the lambda can hold it by value.
    std::shared_future<void> open = gate.get_future().share();
    HistoryReader reader(
        [&reported, open](const std::vector<std::string>& paths,
                          const HistoryReadOptions& options) {
            options.progress(1, 2, 7);
            reported.set_value();
            open.wait();
            return namedAfter(paths);
        },
        100);
    reader.read({"/logs"});
    reported.get_future().wait();
    EXPECT_EQ((HistoryReadProgress{1, 2, 7}), reader.progress());
    EXPECT_TRUE(reader.reading());
    // Releasing the gate lets the read function return and the reading finish.
    gate.set_value();
    test::WaitForReading(reader);
    EXPECT_EQ((std::vector<std::string>{"/logs"}), reader.takeReading().result.data.fileNames);
}

TEST(HistoryReader, CancellingKeepsWhatWasRead) {
    test::TestApplication();
    std::size_t limit = 0;
    HistoryReader reader(
        [&limit](const std::vector<std::string>& paths, const HistoryReadOptions& options) {
            // Records the limit the reader hands on, to check it is the 42 given to the
            // constructor.
            limit = options.limit;
            untilCancelled(options);
            return namedAfter(paths, true);
        },
        42);
    const Signals seen(reader);
    reader.read({"/logs"});
    // Cancels at once; the read function waits in untilCancelled until this flag is set, and its
    // cancelled result is still delivered with finished.
    reader.cancel();
    test::WaitForReading(reader);
    EXPECT_EQ(1, seen.finished);
    EXPECT_EQ(42U, limit);
    const HistoryReading reading = reader.takeReading();
    EXPECT_TRUE(reading.result.cancelled);
    EXPECT_EQ((std::vector<std::string>{"/logs"}), reading.result.data.fileNames);
}

TEST(HistoryReader, AReadingAskedMeanwhileFollowsTheCancelledOne) {
    test::TestApplication();
    std::vector<std::vector<std::string>> calls;
    HistoryReader reader(
        [&calls](const std::vector<std::string>& paths, const HistoryReadOptions& options) {
            calls.push_back(paths);
            // Only the first call waits for its cancel; later ones return at once.
            if (calls.size() == 1) {
                untilCancelled(options);
            }
            return namedAfter(paths, calls.size() == 1);
        },
        100);
    const Signals seen(reader);
    reader.read({"/first"});
    // A read while one runs cancels it and waits its turn; /third then replaces /second, which is
    // never read.
    reader.read({"/second"});
    reader.read({"/third"});  // only the last asked for follows
    test::WaitForReading(reader);

    EXPECT_EQ((std::vector<std::vector<std::string>>{{"/first"}, {"/third"}}), calls);
    // Started twice, for /first and /third, but finished once: the cancelled first reading emits
    // no finished when a follow-up replaces it.
    EXPECT_EQ(2, seen.started);
    EXPECT_EQ(1, seen.finished);
    const HistoryReading reading = reader.takeReading();
    EXPECT_EQ((std::vector<std::string>{"/third"}), reading.result.data.fileNames);
    EXPECT_FALSE(reading.result.cancelled);
}

struct FailureRow {
    const char* name;
    std::function<void()> fail;
    const char* failure;
};

class HistoryReaderFailureTest : public testing::TestWithParam<FailureRow> {};

// A throw in the read function is caught on the worker, turned into failure text, and leaves an
// empty result.
TEST_P(HistoryReaderFailureTest, StaysOnTheThreadAndIsSaid) {
    test::TestApplication();
    const FailureRow& row = GetParam();
    HistoryReader reader(
        [&row](const std::vector<std::string>& paths, const HistoryReadOptions&) {
            row.fail();
            return namedAfter(paths);
        },
        100);
    const Signals seen(reader);
    reader.read({"/logs"});
    test::WaitForReading(reader);
    EXPECT_EQ(1, seen.finished);
    const HistoryReading reading = reader.takeReading();
    EXPECT_EQ(row.failure, reading.failure);
    EXPECT_EQ(0U, reading.result.data.size());
    EXPECT_TRUE(reading.result.data.fileNames.empty());
    EXPECT_TRUE(reading.result.problems.empty());
}

// bad_alloc has its own text, a std::exception's what() goes in brackets, and anything else gets
// the plain text.
INSTANTIATE_TEST_SUITE_P(
    Throws, HistoryReaderFailureTest,
    testing::Values(FailureRow{"OutOfMemory", [] { throw std::bad_alloc(); },
                               "memory ran out while reading; nothing is shown"},
                    FailureRow{"AnError", [] { throw std::runtime_error("disk on fire"); },
                               "reading failed (disk on fire); nothing is shown"},
                    FailureRow{"SomethingElse", [] { throw 7; },
                               "reading failed; nothing is shown"}),
    test::RowName());

TEST(HistoryReader, ItsEndCancelsTheReadingAndWaitsWithoutFinishing) {
    test::TestApplication();
    bool sawCancel = false;
    int finished = 0;
    {
        // Scoped so the reader is destroyed while its read function still waits for cancel.
        HistoryReader reader(
            [&sawCancel](const std::vector<std::string>& paths, const HistoryReadOptions& options) {
                untilCancelled(options);
                sawCancel = true;
                return namedAfter(paths, true);
            },
            100);
        QObject::connect(&reader, &HistoryReader::finished, [&finished] { ++finished; });
        reader.read({"/logs"});
    }
    // Delivers anything queued from the worker, so a finished sent during the end would be counted
    // here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(0, finished);
}

}  // namespace
}  // namespace zephyra
