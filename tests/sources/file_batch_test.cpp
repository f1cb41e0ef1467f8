// The reading loop over a batch of files: the reception time carried over or cleared between
// files, the file kinds, progress that stops the reading, and files that cannot be read.
#include "sources/file_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/decoder.h"
#include "files/file_io.h"
#include "support/import_test_support.h"

namespace zephyra::test {
namespace {

/// Keeps the reception time's text and the "TX Packets" channel of every beacon.
class TimeSink : public BeaconSink {
public:
    // An untimed beacon yields an empty time text, so its entry starts with " #". The number is
    // raw[7]. The expectations show it carries n for NumberedKissBeacon(n).
    void takeBeacon(const Beacon& beacon, const ReceptionTime& time) override {
        std::string text;
        AppendReceptionTimeText(text, time, RegionalFormats::Posix());
        beacons.push_back(text + " #" + std::to_string(beacon.raw[7]));
    }
    std::vector<std::string> beacons;
};

// Written into a.kss as its own KISS frame ahead of the beacon. It is the timestamp frame that
// sets the reception time.
const std::string kStamp =
    "\x09"
    "2024-03-10 09:53:03.250 UTC";

/// a.kss sets a time before its beacon, b.kss has no timestamp frame.
struct TwoLogs {
    // folder is declared before files, so it is built first and exists when this initializer
    // writes into it.
    TwoLogs()
        : files{{folder.write("a.kss", KissFramed(kStamp) + KissFramed(NumberedKissBeacon(1))),
                 FileKind::Kiss},
                {folder.write("b.kss", KissFramed(NumberedKissBeacon(2))), FileKind::Kiss}} {}
    TempFolder folder;
    std::vector<BatchFile> files;
};

TEST(ReadFileBatch, CarriedOverTimeReachesTheNextFilesFirstBeacons) {
    const TwoLogs logs;
    TimeSink sink;
    BeaconDecoder decoder(sink);
    FileBatchOptions options;
    options.timeBetweenFiles = TimeBetweenFiles::CarriedOver;
    // b.kss has no timestamp of its own, so its beacon takes the time left over from a.kss.
    EXPECT_TRUE(ReadFileBatch(logs.files, decoder, options));
    EXPECT_EQ((std::vector<std::string>{"2024-03-10 09:53:03.250 UTC #1",
                                        "2024-03-10 09:53:03.250 UTC #2"}),
              sink.beacons);
}

TEST(ReadFileBatch, ClearedTimeLeavesTheNextFilesFirstBeaconsWithoutOne) {
    const TwoLogs logs;
    TimeSink sink;
    BeaconDecoder decoder(sink);
    FileBatchOptions options;
    options.timeBetweenFiles = TimeBetweenFiles::Cleared;
    EXPECT_TRUE(ReadFileBatch(logs.files, decoder, options));
    // Cleared drops the time at the file boundary, so beacon 2 comes with an empty time text.
    EXPECT_EQ((std::vector<std::string>{"2024-03-10 09:53:03.250 UTC #1", " #2"}), sink.beacons);
}

TEST(ReadFileBatch, TellsEachFileAndProblemAndStopsWhenProgressSaysSo) {
    TwoLogs logs;
    // A path that was never written, placed between the two real files.
    logs.files.insert(logs.files.begin() + 1, {logs.folder.file("gone.kss"), FileKind::Kiss});
    TimeSink sink;
    BeaconDecoder decoder(sink);
    std::vector<std::string> events;
    FileBatchOptions options;
    options.fileBegins = [&](std::size_t index, const std::string& path) {
        events.push_back("file " + std::to_string(index) + " " + std::string(FileNameOf(path)));
    };
    options.problem = [&](const std::string& path, const std::string& why) {
        events.push_back("problem " + std::string(FileNameOf(path)) + ": " + why);
    };
    options.progress = [&](std::size_t done, std::size_t total) {
        events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
        // Returning false stops the batch. Here that happens at the report of two files done, so
        // b.kss is never opened.
        return done < 2;
    };
    EXPECT_FALSE(ReadFileBatch(logs.files, decoder, options));
    // Progress is reported before the first file, twice around a.kss, and after the failed file.
    // Its system error text is passed to the problem callback.
    EXPECT_EQ((std::vector<std::string>{
                  "progress 0/3", "file 0 a.kss", "progress 0/3", "progress 1/3", "file 1 gone.kss",
                  "problem gone.kss: No such file or directory", "progress 2/3"}),
              events);
    EXPECT_EQ(1u, sink.beacons.size());
}

TEST(FileKindOf, CsvInAnyLetterCaseIsAnExport) {
    EXPECT_EQ(FileKind::Satnogs, FileKindOf("/logs/export.CSV"));
    EXPECT_EQ(FileKind::Satnogs, FileKindOf("export.csv"));
    EXPECT_EQ(FileKind::Kiss, FileKindOf("/logs/2022-02-09_talon_b.kss"));
    // Only a ".csv" extension, in any case, marks an export. A bare name "csv" stays KISS.
    EXPECT_EQ(FileKind::Kiss, FileKindOf("/logs/csv"));
}

}  // namespace
}  // namespace zephyra::test
