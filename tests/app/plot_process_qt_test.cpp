// The program run as a process with --plot: the picture's size, where a line and its point
// marks land, the title, the SVG picture, the rules for OUT and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>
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
/// Battery Volt's colour.
const QColor kFirstSeries(70, 130, 180);
/// The colour of the frame around the data area.
const QColor kFrame(60, 60, 60);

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

/// The rows and columns of a constant Battery Volt of `ConstantLog` in a 400x300 picture.
/// The ten beacons span 9 minutes; 2 % of that, 10.8 s, is left at each end, so that 561.6 s
/// fill the 310 columns of the data area: the beacons lie 33.12 columns apart from column 75.96
/// to 374.04. The line, two pixels wide on rows 144 and 145, covers columns 76 to 374; each
/// beacon's mark is a square of 6 pixels, rows 142 to 147 and 3 columns before the beacon's
/// column (rounded) to 2 after it, and reaches 3 columns before the line's start and 2 after its
/// end.
const std::map<int, int> kConstantLineWithMarks = {{142, 60},      {143, 60}, {144, 299 + 5},
                                                   {145, 299 + 5}, {146, 60}, {147, 60}};

/// The first row of `column` in the colour of the frame: the top of the data area at the
/// plot's left edge.
int FrameTop(const QImage& image, int column = 70) {
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(column, y) == kFrame) {
            return y;
        }
    }
    return -1;
}

/// How many pixels of `rows` are not white.
int MarkedPixels(const QImage& image, int rows) {
    int count = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
    }
    return count;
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
    // two pixels wide covers rows 144 and 145; ten beacons in 310 columns are few enough for
    // each to be marked.
    EXPECT_EQ(kConstantLineWithMarks, SeriesPixelsPerRow(image));
}

TEST_F(PlotProcess, OutInAnInputFolderIsNeitherReadNorNamed) {
    folder.write("day.kss", ConstantLog());
    // OUT is a link to a file of the folder that passes for an earlier picture and for a log.
    const std::string log = folder.write("chart.kss", PictureThatIsALog());
    const std::string out = folder.file("chart.png");
    std::filesystem::create_symlink(log, out);
    const auto result = run({"--plot", out, "--size", "400x300", folder.string()});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    // Had the beacon at 5000 mV been read, the line would not lie on the rows of 4000 alone.
    EXPECT_EQ(kConstantLineWithMarks, SeriesPixelsPerRow(QImage(QString::fromStdString(out))));
}

TEST_F(PlotProcess, ATitleStandsAboveTheChartAndMovesItDown) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string plain = folder.file("plain.png");
    const std::string titled = folder.file("titled.png");
    ASSERT_EQ(0, run({"--plot", plain, "--size", "400x300", log}).exitCode);
    const auto result =
        run({"--plot", titled, "--size", "400x300", "--title", "Pass of 26 January", log});
    ASSERT_EQ(0, result.exitCode) << result.err;

    const QImage without(QString::fromStdString(plain));
    const QImage with(QString::fromStdString(titled));
    ASSERT_EQ(QSize(400, 300), with.size());
    // Without a title the data area begins on row 34 and nothing is drawn above the legend's
    // line, 26 rows higher; a title takes a line there and the rest moves down.
    EXPECT_EQ(34, FrameTop(without));
    EXPECT_EQ(0, MarkedPixels(without, 34 - 26));
    const int top = FrameTop(with);
    EXPECT_GT(top, 34);
    EXPECT_GT(MarkedPixels(with, top - 26), 0);
}

TEST_F(PlotProcess, AnSvgNameGivesAnSvgPictureWithTheTitleAndTheNote) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string out = folder.file("chart.SVG");
    const auto result =
        run({"--plot", out, "--size", "400x300", "--title", "Pass of 26 January", log});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);

    const std::string svg = ReadBytes(out);
    EXPECT_EQ(0U, svg.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"));
    // Well-formed, an svg element of 400x300 pixels, with the title as its title and as a text,
    // and the note of when it was made.
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    QString root;
    QString viewBox;
    QString title;
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (root.isEmpty()) {
            root = xml.name().toString();
            viewBox = xml.attributes().value("viewBox").toString();
        } else if (xml.name() == QLatin1String("title")) {
            title = xml.readElementText();
        } else if (xml.name() == QLatin1String("text")) {
            texts.append(xml.readElementText());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ("svg", root.toStdString());
    EXPECT_EQ("0 0 400 300", viewBox.toStdString());
    EXPECT_EQ("Pass of 26 January", title.toStdString());
    EXPECT_TRUE(texts.contains("Pass of 26 January")) << texts.join('|').toStdString();
    EXPECT_EQ(
        1, texts.filter(QRegularExpression("^made \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC$"))
               .size())
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Battery Volt (mV)"));
}

TEST_F(PlotProcess, AnotherExtensionIsAUsageErrorBeforeAnythingIsRead) {
    const std::string missing = folder.file("gone.kss");
    for (const std::string name : {"chart.jpg", "chart", "chart.png.txt", "/dev/null"}) {
        SCOPED_TRACE(name);
        const auto result = run({"--plot", name, missing});
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ(
            "zephyra5-decoder: option '--plot' writes a PNG or an SVG picture: OUT must end "
            "in .png or .svg, and '" +
                name +
                "' does not\n"
                "Try 'zephyra5-decoder --help' for more information.\n",
            result.err);
    }
    // An existing file of another kind is left as it is.
    const std::string jpeg = folder.write("chart.jpg", "a picture");
    EXPECT_EQ(2, run({"--plot", jpeg, folder.write("day.kss", ConstantLog())}).exitCode);
    EXPECT_EQ("a picture", ReadBytes(jpeg));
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

/// A cron job has no runtime folder, nor a display: the headless modes still print nothing but
/// their own lines, whatever the toolkit would say.
TEST_F(PlotProcess, HeadlessModesWithoutARuntimeFolderPrintOnlyTheirOwnLines) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string untimed =
        folder.write("untimed.kss", KissFramed(KissBeacon(TypicalFields())));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {"Png", {"--plot", folder.file("chart.png"), log}, ""},
        {"Svg", {"--plot", folder.file("chart.svg"), log}, ""},
        {"EmptyPicture",
         {"--plot", folder.file("empty.png"), untimed},
         "zephyra5-decoder: 1 beacon without a reception time is left out\n"
         "zephyra5-decoder: no beacon with a reception time was read; the picture is empty\n"},
        {"Json", {"--json", folder.file("day.json"), log}, ""},
        {"UsageError",
         {"--plot", folder.file("chart.gif"), log},
         "zephyra5-decoder: option '--plot' writes a PNG or an SVG picture: OUT must end in .png "
         "or .svg, and '" +
             folder.file("chart.gif") +
             "' does not\nTry 'zephyra5-decoder --help' for more information.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result =
            RunProcess(kProgram, row.args,
                       {"LC_ALL=C", "HOME=" + folder.string(), "QT_QPA_PLATFORM=xcb", "DISPLAY="});
        EXPECT_EQ(row.err, result.err);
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

    // A log may have any name, also a picture's.
    const std::string pictureLog = folder.write("log.png", ConstantLog());
    const auto input = run({"--plot", pictureLog, pictureLog});
    EXPECT_EQ(2, input.exitCode);
    EXPECT_EQ("zephyra5-decoder: " + pictureLog + ": the picture would replace the input " +
                  pictureLog + "\n",
              input.err);
    EXPECT_EQ(ConstantLog(), ReadBytes(pictureLog));

    const std::string pictures = folder.file("pictures.png");
    std::filesystem::create_directory(pictures);
    const auto folderOut = run({"--plot", pictures, log});
    EXPECT_EQ(2, folderOut.exitCode);
    EXPECT_EQ("zephyra5-decoder: " + pictures + ": is a folder\n", folderOut.err);

    const std::string earlier = folder.file("earlier.png");
    ASSERT_EQ(0, run({"--plot", earlier, "--size", "100x100", log}).exitCode);
    ASSERT_EQ(0, run({"--plot", earlier, "--size", "200x100", log}).exitCode);
    EXPECT_EQ(QSize(200, 100), QImage(QString::fromStdString(earlier)).size());
}

TEST_F(PlotProcess, AnSvgOutIsReplacedOnlyWhenItIsAnSvgPicture) {
    const std::string log = folder.write("day.kss", ConstantLog());
    const std::string png = folder.file("chart.png");
    ASSERT_EQ(0, run({"--plot", png, log}).exitCode);
    struct Row {
        const char* name;
        std::string content;
    };
    const Row rows[] = {
        {"notes", "my notes"},
        {"a PNG picture", ReadBytes(png)},
        {"another XML file", "<?xml version=\"1.0\"?>\n<notes/>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = folder.write("chart.svg", row.content);
        const auto refused = run({"--plot", out, log});
        EXPECT_EQ(2, refused.exitCode);
        EXPECT_EQ("zephyra5-decoder: " + out +
                      ": exists and is not an SVG picture; it is left as it is\n",
                  refused.err);
        EXPECT_EQ(row.content, ReadBytes(out));
    }

    const std::string earlier = folder.file("earlier.svg");
    ASSERT_EQ(0, run({"--plot", earlier, "--title", "first", log}).exitCode);
    ASSERT_EQ(0, run({"--plot", earlier, "--title", "second", log}).exitCode);
    EXPECT_NE(std::string::npos, ReadBytes(earlier).find("<title>second</title>"));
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
