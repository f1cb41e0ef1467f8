// The program run as a process with --plot: the picture's size, where a line lands, the rules
// for OUT and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <map>

#include "support/beacon_builder.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::BeaconFields;
using test::KissBeacon;
using test::KissFramed;
using test::ReadBytes;
using test::RunProcess;
using test::TempFolder;
using test::TypicalFields;

const std::string kProgram = std::string(ZEPHYRA_BINARY_DIR) + "/zephyra5-decoder";
const QColor kFirstSeries(70, 130, 180);

std::string TextTimestamp(std::string_view time) {
    return std::string("\xC0\x09", 2) + std::string(time) + " UTC\xC0";
}

/// Ten beacons a minute apart from 12:00, Battery Volt 4000 throughout.
std::string ConstantLog() {
    std::string log;
    for (int minute = 0; minute < 10; ++minute) {
        log += TextTimestamp("2022-01-26 12:0" + std::to_string(minute) + ":00.000");
        log += KissFramed(KissBeacon(TypicalFields()));
    }
    return log;
}

/// Ten beacons of `ConstantLog` and one more at 12:30 with Battery Volt 5000, behind the bytes
/// a PNG file begins with: a file that passes for an earlier picture and for a KISS log.
std::string PictureThatIsALog() {
    BeaconFields high = TypicalFields();
    high.raw[2] = 5000;
    return std::string("\x89PNG\r\n\x1a\n", 8) + TextTimestamp("2022-01-26 12:30:00.000") +
           KissFramed(KissBeacon(high));
}

/// The rows of a 400x300 picture that hold pixels of the first series, each with how many.
std::map<int, int> SeriesPixelsPerRow(const QImage& image) {
    // The data area runs from column 70 to 379 and from row 34 to 255.
    std::map<int, int> seriesPixelsPerRow;
    for (int y = 34; y < 256; ++y) {
        for (int x = 70; x < 380; ++x) {
            if (image.pixelColor(x, y) == kFirstSeries) {
                ++seriesPixelsPerRow[y];
            }
        }
    }
    return seriesPixelsPerRow;
}

class PlotProcess : public testing::Test {
protected:
    /// Runs the program with a toolkit platform that has no display here: the picture is only
    /// made when the program picks the offscreen one itself.
    test::ProcessResult run(const std::vector<std::string>& args) const {
        return RunProcess(kProgram, args, environment());
    }
    /// Runs the program in the test's folder through the shell, which adds `redirections`.
    test::ProcessResult runHere(const std::vector<std::string>& args,
                                const std::string& redirections = "") const {
        std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\" " + redirections,
                                          folder.string(), kProgram};
        shell.insert(shell.end(), args.begin(), args.end());
        return RunProcess("/bin/sh", shell, environment());
    }
    std::vector<std::string> environment() const {
        // A runtime folder, as a session has one: without it the toolkit says so.
        return {"LC_ALL=C", "HOME=" + folder.string(), "QT_QPA_PLATFORM=xcb",
                "XDG_RUNTIME_DIR=" + runtime.string()};
    }
    TempFolder folder;
    TempFolder runtime;
};

TEST_F(PlotProcess, AConstantChannelIsOneLineAtItsRow) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, "--size", "400x300", "--channel", "BATTERY volt", log});
    ASSERT_EQ(0, result.exitCode) << result.err;

    const QImage image(QString::fromStdString(out));
    ASSERT_EQ(QSize(400, 300), image.size());
    // The axis for 4000 alone is 3999 to 4001, so 4000 lies half way, on row 145, and a line
    // two pixels wide covers rows 144 and 145.
    EXPECT_EQ((std::map<int, int>{{144, 310}, {145, 310}}), SeriesPixelsPerRow(image));
}

TEST_F(PlotProcess, OutInAnInputFolderIsNeitherReadNorNamed) {
    folder.write("day.kss", ConstantLog());
    const std::string out = folder.write("chart.kss", PictureThatIsALog());
    const auto result = run({"--plot", out, "--size", "400x300", folder.string()});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    // Had the beacon at 5000 mV been read, the line would not lie on the rows of 4000 alone.
    EXPECT_EQ((std::map<int, int>{{144, 310}, {145, 310}}),
              SeriesPixelsPerRow(QImage(QString::fromStdString(out))));
}

TEST_F(PlotProcess, OutIsOpenedBeforeAnythingIsRead) {
    const std::string missing = folder.file("gone.kss");
    const std::string out = folder.file("no/such/chart.png");
    const auto result = run({"--plot", out, missing});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(0u, result.err.find("zephyra5-decoder: " + out + ": ")) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find(missing)) << result.err;
}

TEST_F(PlotProcess, APictureWithoutBeaconsIsSaid) {
    folder.write("day.kss", ConstantLog());
    // Two beacons before the first timestamp.
    folder.write("untimed.kss",
                 KissFramed(KissBeacon(TypicalFields())) + KissFramed(KissBeacon(TypicalFields())));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {"AfterTheLastBeacon",
         {"--from", "2023-01-01", "day.kss"},
         "zephyra5-decoder: no beacon lies from 2023-01-01 00:00:00 UTC on; the picture is "
         "empty\n"},
        {"BeforeTheFirstBeacon",
         {"--to", "2022-01-26T11:00:00Z", "day.kss"},
         "zephyra5-decoder: no beacon lies up to 2022-01-26 11:00:00 UTC; the picture is "
         "empty\n"},
        {"BetweenTwoBeacons",
         {"--from", "2022-01-26T12:03:10Z", "--to", "2022-01-26T12:03:50Z", "day.kss"},
         "zephyra5-decoder: no beacon lies between 2022-01-26 12:03:10 UTC and 2022-01-26 "
         "12:03:50 UTC; the picture is empty\n"},
        {"NoTimedBeacon",
         {"untimed.kss"},
         "zephyra5-decoder: 2 beacons without a reception time are left out\n"
         "zephyra5-decoder: no beacon with a reception time was read; the picture is empty\n"},
        {"ABeaconInTheSpan", {"--from", "2022-01-26T12:09:00Z", "day.kss"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"--plot", "chart.png"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const auto result = runHere(args);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_EQ(row.err, result.err);
        EXPECT_EQ(QSize(1200, 600),
                  QImage(QString::fromStdString(folder.file("chart.png"))).size());
    }
}

TEST_F(PlotProcess, DashAndDescriptorsTakeThePicture) {
    const std::string log = ConstantLog();
    folder.write("day.kss", log);
    const auto dash = runHere({"--plot", "-", "--size", "300x200", "day.kss"});
    ASSERT_EQ(0, dash.exitCode) << dash.err;
    EXPECT_EQ(QSize(300, 200), QImage::fromData(reinterpret_cast<const uchar*>(dash.out.data()),
                                                static_cast<int>(dash.out.size()))
                                   .size());
    EXPECT_EQ((std::vector<std::string>{"day.kss"}), test::FolderNames(folder.string()));

    const auto descriptor = runHere({"--plot", "/dev/fd/3", "day.kss"}, "3> chart.png");
    ASSERT_EQ(0, descriptor.exitCode) << descriptor.err;
    EXPECT_EQ(QSize(1200, 600), QImage(QString::fromStdString(folder.file("chart.png"))).size());

    // The file behind a descriptor is never an input.
    const auto input = runHere({"--plot", "/dev/stdout", "day.kss"}, ">> day.kss");
    EXPECT_EQ(2, input.exitCode);
    EXPECT_EQ("zephyra5-decoder: /dev/stdout: the picture would go into the input day.kss\n",
              input.err);
    EXPECT_EQ(log, ReadBytes(folder.file("day.kss")));
}

TEST_F(PlotProcess, FolderEntriesThatAreNotRegularFilesAreNamed) {
    folder.write("day.kss", ConstantLog());
    ASSERT_EQ(0, ::mkfifo(folder.file("pipe.kss").c_str(), 0600));
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, folder.string()});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("zephyra5-decoder: " + folder.file("pipe.kss") +
                  ": is not a regular file; it is left out\n",
              result.err);
    EXPECT_EQ(QSize(1200, 600), QImage(QString::fromStdString(out)).size());
}

TEST_F(PlotProcess, AThirdUnitIsAUsageError) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, "--channel", "Battery Volt", "--channel", "System Curr",
                             "--channel", "Battery Temp", log});
    EXPECT_EQ(2, result.exitCode);
    EXPECT_EQ(
        "zephyra5-decoder: option '--channel': at most two units are drawn, one on each axis; "
        "'Battery Temp' (C) would be a third beside mV and mA\n"
        "Try 'zephyra5-decoder --help' for more information.\n",
        result.err);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PlotProcess, TheDefaultPictureIs1200By600) {
    folder.write("day.kss", ConstantLog());
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, folder.string()});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(QSize(1200, 600), QImage(QString::fromStdString(out)).size());
}

TEST_F(PlotProcess, OutIsReplacedOnlyWhenItIsAPicture) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string notes = folder.write("notes.png", "my notes");
    const auto refused = run({"--plot", notes, log});
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_EQ(
        "zephyra5-decoder: " + notes + ": exists and is not a PNG picture; it is left as it is\n",
        refused.err);
    EXPECT_EQ("my notes", ReadBytes(notes));

    const auto input = run({"--plot", log, log});
    EXPECT_EQ(2, input.exitCode);
    EXPECT_EQ("zephyra5-decoder: " + log + ": the picture would replace the input " + log + "\n",
              input.err);

    const auto folderOut = run({"--plot", folder.string(), log});
    EXPECT_EQ(2, folderOut.exitCode);

    const std::string earlier = folder.file("earlier.png");
    ASSERT_EQ(0, run({"--plot", earlier, "--size", "100x100", log}).exitCode);
    ASSERT_EQ(0, run({"--plot", earlier, "--size", "200x100", log}).exitCode);
    EXPECT_EQ(QSize(200, 100), QImage(QString::fromStdString(earlier)).size());
}

TEST_F(PlotProcess, AFileThatCannotBeReadLeavesThePictureIncomplete) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string missing = folder.file("gone.kss");
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, log, missing});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find(missing));
    EXPECT_EQ(QSize(1200, 600), QImage(QString::fromStdString(out)).size());
}

TEST_F(PlotProcess, AnUnknownChannelIsAUsageError) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, "--channel", "Volt", log});
    EXPECT_EQ(2, result.exitCode);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The message lists the captions.
    for (const char* caption : {"\"OBC Reboots\"", "\"Battery Volt\"", "\"RX Packets\""}) {
        EXPECT_NE(std::string::npos, result.err.find(caption)) << result.err;
    }
}

}  // namespace
}  // namespace zephyra
