// The program run as a process with --plot: the picture's size, where a line lands, the rules
// for OUT and the exit statuses.
#include <gtest/gtest.h>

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

class PlotProcess : public testing::Test {
protected:
    /// Runs the program with a toolkit platform that has no display here: the picture is only
    /// made when the program picks the offscreen one itself.
    test::ProcessResult run(const std::vector<std::string>& args) const {
        return RunProcess(kProgram, args,
                          {"LC_ALL=C", "HOME=" + folder.string(), "QT_QPA_PLATFORM=xcb"});
    }
    TempFolder folder;
};

TEST_F(PlotProcess, AConstantChannelIsOneLineAtItsRow) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string out = folder.file("chart.png");
    const auto result = run({"--plot", out, "--size", "400x300", "--channel", "BATTERY volt", log});
    ASSERT_EQ(0, result.exitCode) << result.err;

    const QImage image(QString::fromStdString(out));
    ASSERT_EQ(QSize(400, 300), image.size());
    // The data area runs from column 70 to 379 and from row 34 to 255; the axis for 4000 alone
    // is 3999 to 4001, so 4000 lies half way, on row 145, and a line two pixels wide covers
    // rows 144 and 145.
    std::map<int, int> seriesPixelsPerRow;
    for (int y = 34; y < 256; ++y) {
        for (int x = 70; x < 380; ++x) {
            if (image.pixelColor(x, y) == kFirstSeries) {
                ++seriesPixelsPerRow[y];
            }
        }
    }
    EXPECT_EQ((std::map<int, int>{{144, 310}, {145, 310}}), seriesPixelsPerRow);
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
}

}  // namespace
}  // namespace zephyra
