// The screenshot: the bitmap's name, the converter's arguments, and the capture itself with a
// small stand-in window and a stand-in converter that records its arguments.
#include "window/screenshot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/telemetry_state.h"
#include "support/named_rows.h"
#include "support/window_test_support.h"
#include "window/qt_helpers.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;

// One row of the BitmapPath table: name labels the case through RowName, imagePath and
// currentFilePath are the inputs, bitmap is what BitmapPath must return, and converted is what the
// one-argument ConvertedStatusPath must make of that bitmap.
struct NameRow {
    const char* name;
    const char* imagePath;
    const char* currentFilePath;
    const char* bitmap;
    const char* converted;
};

class BitmapPathTest : public testing::TestWithParam<NameRow> {};

// The second check is fed the first one's result rather than the row's bitmap column, so a wrong
// bitmap name also makes the converted name wrong. For example, "/prog/" with "/data/beacons.kss"
// gives "/prog/beacons.kss", and that becomes "/prog/beacons.png".
TEST_P(BitmapPathTest, NamesTheBitmapAfterTheOpenedFile) {
    const NameRow& row = GetParam();
    const std::string bitmap = BitmapPath(row.imagePath, row.currentFilePath);
    EXPECT_EQ(row.bitmap, bitmap);
    EXPECT_EQ(row.converted, ConvertedStatusPath(bitmap));
}

// Each row shows a rule: imagePath is joined to the name without an added slash ("/IMG" gives
// "/IMGbeacons.kss"), folders named txt or kss in either path change nothing, "txt_log.txt"
// becomes "bmp_log.bmp", a dot only in a folder name gives "/prog/long", a backslash stays part of
// the name, and with nothing opened the result is imagePath alone.
INSTANTIATE_TEST_SUITE_P(
    Paths, BitmapPathTest,
    testing::Values(
        NameRow{"KissLog", "/prog/", "/data/beacons.kss", "/prog/beacons.kss", "/prog/beacons.png"},
        NameRow{"TextFile", "/prog/", "/data/pass.txt", "/prog/pass.bmp", "/prog/pass.bmp"},
        NameRow{"TlmDefault", "/prog/", "zephyra5.tlm", "/prog/zephyra5.t", "/prog/zephyra5.t"},
        NameRow{"ImagePathWithoutSlash", "/IMG", "/data/beacons.kss", "/IMGbeacons.kss",
                "/IMGbeacons.png"},
        NameRow{"FoldersKeepTxtAndKss", "/home/txt/kss/", "/data/txt/pass.txt",
                "/home/txt/kss/pass.bmp", "/home/txt/kss/pass.bmp"},
        NameRow{"TxtInsideTheName", "/prog/", "/data/txt_log.txt", "/prog/bmp_log.bmp",
                "/prog/bmp_log.bmp"},
        NameRow{"DotOnlyInFolder", "/prog/", "/a.b/longfilename", "/prog/long", "/prog/long"},
        NameRow{"BackslashStaysInTheName", "/prog/", "/data/a\\b.kss", "/prog/a\\b.kss",
                "/prog/a\\b.png"},
        NameRow{"NothingOpened", "/prog/", "", "/prog/", "/prog/"}),
    RowName());

// The converter gets six fixed options and then the path as the last single argument. Blanks stay
// inside that argument, and a path that starts with "-" gets a leading "./" so it cannot be read
// as an option ("-out.kss" becomes "./-out.kss").
TEST(ConverterArgumentsTest, PathIsOneArgumentAndNeverAnOption) {
    const std::vector<std::string> options{"-out", "png", "-colors", "256", "-quiet", "-D"};
    struct Row {
        const char* name;
        const char* path;
        const char* last;
    };
    const Row rows[] = {{"PathWithBlanks", "/my shots/a b.kss", "/my shots/a b.kss"},
                        {"LeadingDash", "-out.kss", "./-out.kss"}};
    for (const Row& row : rows) {
        // All rows share one test, so the trace names the row that failed.
        SCOPED_TRACE(row.name);
        std::vector<std::string> expected = options;
        expected.emplace_back(row.last);
        EXPECT_EQ(expected, ConverterArguments(row.path));
    }
}

// Converts a Qt path to the byte form the functions under test take, using the local file-name
// encoding. Expected paths then match the names on disk byte for byte, including the blank in "my
// shots/".
std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Truncates and writes. An ASSERT in a void helper only returns from the helper, so the calling
// test goes on after a failed open, with the failure recorded.
void PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An unreadable file gives "<missing>" instead of an empty array, so a missing file never equals
// an empty expected content or an empty argument list.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The explicit size counts 2 + 23 + 1 bytes. The same content is written to the opened log, and
// tests compare it afterwards to show the capture left that file unchanged.
const QByteArray kKissLog(
    "\xC0\x09"
    "2022-02-09 10:00:00 UTC\xC0",
    26);

TEST(ProtectedBitmapPathTest, NeverNamesAnInputFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string prefix = Bytes(folder.path()) + "/";
    PutFile(folder.filePath("opened.kss"), kKissLog);
    PutFile(folder.filePath("other.kss"), kKissLog);
    PutFile(folder.filePath("both.kss"), kKissLog);
    PutFile(folder.filePath("both.bmp"), "not a picture");
    // Content that starts with "BM", as a BMP file does, marks an earlier screenshot that may be
    // replaced. Any other content, like both.bmp's, protects the file.
    PutFile(folder.filePath("shot.bmp"), "BM an earlier screenshot");
    PutFile(folder.filePath("pass.tlm"), "BM an earlier screenshot");
    PutFile(folder.filePath("notes.tlm"), "a text, not a picture");
    struct Row {
        const char* name;
        std::string currentFilePath;
        std::optional<std::string> expected;
    };
    // Traced rules: a .kss or .csv name in any letter case always gets .bmp, even when no file of
    // that name exists. A .bmp name held by a non-picture makes ".bmp" be appended to the whole
    // name (both.kss.bmp). A file starting with "BM" is reused under its own name (shot.bmp,
    // pass.tlm). A text file of the .tlm name pushes the result to .bmp. Nothing opened gives no
    // path at all.
    const Row rows[] = {
        {"OpenedFileInImagePath", prefix + "opened.kss", prefix + "opened.bmp"},
        {"OtherLogOfTheSameName", "/elsewhere/other.kss", prefix + "other.bmp"},
        {"BitmapNameTakenToo", "/elsewhere/both.kss", prefix + "both.kss.bmp"},
        {"FreeLogName", "/elsewhere/new.kss", prefix + "new.bmp"},
        {"ExportName", "/elsewhere/export4.csv", prefix + "export4.bmp"},
        {"UpperCaseLogName", "/elsewhere/MIXED.KSS", prefix + "MIXED.bmp"},
        {"MixedCaseExportName", "/elsewhere/Export.CsV", prefix + "Export.bmp"},
        {"EarlierBitmapIsReplaced", "/elsewhere/shot.kss", prefix + "shot.bmp"},
        {"OtherNameKept", "/elsewhere/pass.tlm", prefix + "pass.tlm"},
        {"OtherNameOfATextFile", "/elsewhere/notes.tlm", prefix + "notes.bmp"},
        {"NothingOpened", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The result is optional, so nullopt, not an empty string, is what tells the caller that
        // no bitmap can be named.
        EXPECT_EQ(row.expected, ProtectedBitmapPath(prefix, row.currentFilePath));
    }
}

TEST(ProtectedBitmapPathTest, NeverNamesAFileOfTheOpenCommandOrTheDailyLog) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string prefix = Bytes(folder.path()) + "/";
    // Both begin like a bitmap, so only their being inputs keeps them from being replaced.
    PutFile(folder.filePath("pass.tlm"), "BM opened earlier in the same command");
    PutFile(folder.filePath("daily.tlm"), "BM the daily log");
    TelemetryState state;
    // Two opened files share the name pass.tlm; the one inside the screenshot folder is the one
    // that matters. The daily log lives there too.
    state.OpenedFiles = {prefix + "pass.tlm", "/elsewhere/pass.tlm"};
    state.DailyLogPath = prefix + "daily.tlm";
    // The check is passed as a callback, so ProtectedBitmapPath asks the state which paths are
    // inputs rather than knowing the state itself.
    const auto isInput = [&state](const std::string& p) { return state.namesInputFile(p); };

    // With the callback, both files count as inputs despite starting like a bitmap, so each result
    // falls back to the .bmp name.
    EXPECT_EQ(prefix + "pass.bmp", ProtectedBitmapPath(prefix, "/elsewhere/pass.tlm", isInput));
    EXPECT_EQ(prefix + "daily.bmp", ProtectedBitmapPath(prefix, "/elsewhere/daily.tlm", isInput));
    // Without the open command's files the earlier bitmap-like file would be taken.
    EXPECT_EQ(prefix + "pass.tlm", ProtectedBitmapPath(prefix, "/elsewhere/pass.tlm"));
}

TEST(ProtectedBitmapPathTest, ReplacesOnlyARegularFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string prefix = Bytes(folder.path()) + "/";
    // mkfifo returns 0 on success. One fifo takes the plain name and one takes the .bmp name, so
    // both fallback steps meet a file that is not regular.
    ASSERT_EQ(0, ::mkfifo((prefix + "fifo.tlm").c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo((prefix + "fifo.bmp").c_str(), 0600));
    ASSERT_TRUE(QDir(folder.path()).mkpath("folder.bmp"));
    // link.tlm points at the fifo, so a check that follows links finds no regular file behind that
    // name either.
    ASSERT_EQ(0, ::symlink((prefix + "fifo.tlm").c_str(), (prefix + "link.tlm").c_str()));
    struct Row {
        const char* name;
        std::string currentFilePath;
        std::optional<std::string> expected;
    };
    // A fifo or folder at the plain name, or at the .bmp name, sends the result to "<name>.bmp"
    // (fifo.tlm.bmp, fifo.kss.bmp, folder.csv.bmp). A link to a fifo only rules out its own name,
    // giving link.bmp.
    const Row rows[] = {
        {"FifoOfTheName", "/elsewhere/fifo.tlm", prefix + "fifo.tlm.bmp"},
        {"FifoOfTheBitmapName", "/elsewhere/fifo.kss", prefix + "fifo.kss.bmp"},
        {"FolderOfTheBitmapName", "/elsewhere/folder.csv", prefix + "folder.csv.bmp"},
        {"LinkToAFifo", "/elsewhere/link.tlm", prefix + "link.bmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, ProtectedBitmapPath(prefix, row.currentFilePath));
    }
}

// The two-argument form names the PNG from both the bitmap actually saved and the name first
// wanted.
TEST(ConvertedStatusPathTest, NamesThePngTheConverterWritesForARenamedBitmap) {
    struct Row {
        const char* name;
        const char* bitmap;
        const char* wanted;
        const char* converted;
    };
    // When a log name was turned into .bmp, the PNG takes the bitmap's stem (both.kss.bmp gives
    // both.kss.png). When bitmap and wanted name are the same, the one-argument rules apply:
    // pass.bmp stays pass.bmp, and "kss" in "kss.t" becomes "png".
    const Row rows[] = {
        {"KissLogRenamed", "/shots/beacons.bmp", "/shots/beacons.kss", "/shots/beacons.png"},
        {"ExportRenamed", "/shots/export4.bmp", "/shots/export4.csv", "/shots/export4.png"},
        {"UpperCaseRenamed", "/shots/MIXED.bmp", "/shots/MIXED.KSS", "/shots/MIXED.png"},
        {"BitmapNameAppended", "/shots/both.kss.bmp", "/shots/both.kss", "/shots/both.kss.png"},
        {"TextFileAsWanted", "/shots/pass.bmp", "/shots/pass.bmp", "/shots/pass.bmp"},
        {"OtherNameAsWanted", "/shots/kss.t", "/shots/kss.t", "/shots/png.t"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.converted, ConvertedStatusPath(row.bitmap, row.wanted));
    }
}

/// A window of the capture's size: background, one marker that must appear in the picture, and
/// the two red buttons that must not.
class TestHost : public ScreenshotHost {
public:
    TestHost() {
        // A fixed 200x100 gives the picture a known size. Auto-filled background in kBackground is
        // the colour every hidden button's area must show in the picture.
        m_window.setFixedSize(200, 100);
        m_window.setAutoFillBackground(true);
        SetPaletteColour(m_window, QPalette::Window, kBackground);

        m_marker = new QLabel(&m_window);
        m_marker->setGeometry(kMarkerRect);
        // The marker and the buttons use colours that differ from the background, so one pixel
        // shows the marker and any non-background pixel in a button's rectangle shows a button
        // that was captured.
        m_marker->setStyleSheet("background-color: rgb(0, 0, 255);");
        check1 = new QCheckBox("B", &m_window);
        check1->setGeometry(kCheck1Rect);
        check1->setStyleSheet("background-color: rgb(255, 0, 0);");
        command1 = new QPushButton("S", &m_window);
        command1->setGeometry(kCommand1Rect);
        command1->setStyleSheet("background-color: rgb(255, 0, 0); border: none;");
        // Shown, so isVisible on the children reflects setVisible; in an unshown window it would
        // stay false whatever the capture did.
        m_window.show();
    }

    // Records each call in order, which lets tests check for hide-then-show (false, true). It also
    // really hides both buttons, so a grab taken while they are hidden leaves only background in
    // their rectangles.
    void setCaptureButtonsVisible(bool visible) override {
        visibility.push_back(visible);
        check1->setVisible(visible);
        command1->setVisible(visible);
    }
    QWidget& clientArea() override { return m_window; }
    void setStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
    // The one-argument form is stored with an empty title, so both overloads land in one list that
    // tests compare whole.
    void showMessage(std::string_view text) override { messages.emplace_back("", text); }
    void showMessage(std::string_view title, std::string_view text) override {
        messages.emplace_back(title, text);
    }

    // constexpr, so the constructor and the pixel checks share one colour and the same rectangles.
    static constexpr QColor kBackground{240, 240, 240};
    static constexpr QRect kMarkerRect{10, 10, 40, 20};
    static constexpr QRect kCheck1Rect{150, 70, 30, 20};
    // QRect's right() and bottom() are inclusive: this one covers x 10..42 and y 70..90.
    static constexpr QRect kCommand1Rect{10, 70, 33, 21};

    // Public and non-owning, so tests can read visibility and recorded calls. The window, as
    // parent, deletes the widgets.
    QCheckBox* check1 = nullptr;
    QPushButton* command1 = nullptr;
    std::vector<bool> visibility;
    std::vector<std::string> statusTexts;
    std::vector<std::pair<std::string, std::string>> messages;

private:
    // Parent of the marker and both buttons, which Qt deletes with it.
    QWidget m_window;
    QLabel* m_marker = nullptr;
};

/// A temporary folder with a stand-in converter in bin/ that writes each argument on a line of
/// bin/arguments; PATH names that folder (or an empty one) while the test runs.
class CaptureTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // PATH is saved before anything changes it; TearDown puts it back, and useConverter builds
        // the new value from it.
        m_savedPath = qgetenv("PATH");
        ASSERT_TRUE(QDir(m_folder.path()).mkpath("bin"));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath("empty"));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath("data"));
        const QString converter = m_folder.filePath("bin/nconvert");
        // The script writes to arguments.part and renames it only at the end. converterArguments
        // waits for "arguments" to exist, so it never reads a half-written list.
        PutFile(converter,
                "#!/bin/sh\n"
                "out=\"$(dirname \"$0\")/arguments\"\n"
                ": > \"$out.part\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                "mv \"$out.part\" \"$out\"\n");
        // Owner-only read, write and execute: enough for the script to be run when found on PATH.
        QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        useConverter(true);
        // The opened log lies in data/, and its content is kKissLog, so tests that save into data/
        // can check the log is unchanged.
        state.CurrentFilePath = Bytes(m_folder.filePath("data/beacons.kss"));
        PutFile(m_folder.filePath("data/beacons.kss"), kKissLog);
    }
    // Runs after each test even when an assertion ended it early, so the next test starts from the
    // original PATH.
    void TearDown() override { qputenv("PATH", m_savedPath); }

    void useConverter(bool present) {
        // With the converter, bin/ is put in front of the saved PATH, so the script is found first
        // and other tools stay reachable. Without it, PATH is only the empty folder, so no
        // converter can be found by name.
        const QString bin = m_folder.filePath(present ? "bin" : "empty");
        qputenv("PATH",
                present ? QFile::encodeName(bin) + ":" + m_savedPath : QFile::encodeName(bin));
    }
    // An absolute byte path in the temporary folder. A trailing "/" in the name is kept, as
    // ImagePath needs.
    std::string path(const char* name) const { return Bytes(m_folder.filePath(name)); }

    /// The converter's arguments, once it has written them.
    std::vector<std::string> converterArguments() const {
        // Polls every 10 ms for up to 60 seconds, since the file appears only once the script has
        // run. On timeout ReadFile gives "<missing>", which becomes one line and fails any
        // expected list.
        const QString file = m_folder.filePath("bin/arguments");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!QFile::exists(file) && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(10);
        }
        std::vector<std::string> lines;
        // Every argument ends in a newline, so the last piece after splitting is empty and is
        // skipped.
        for (const QByteArray& line : ReadFile(file).split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(line.toStdString());
            }
        }
        return lines;
    }

    // Members are built in declaration order, so the QApplication exists before TestHost creates
    // its widgets, which Qt requires.
    QApplication& app = TestApplication();  // before the host's widgets
    TelemetryState state;
    TestHost host;

private:
    QTemporaryDir m_folder;
    QByteArray m_savedPath;
};

// The second folder has a blank, so the bitmap path reaching the converter as one argument is
// checked too.
TEST_F(CaptureTest, SavesTheBitmapAndHandsItToTheConverter) {
    const char* folders[] = {"shots/", "my shots/"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        // Made by the test, since a configured folder is not created by the capture.
        QDir().mkpath(QString::fromUtf8(path(folder)));
        state.ImagePath = path(folder);
        // The arguments file and the status list are cleared each round, so the second folder
        // cannot pass on the first one's output.
        QFile::remove(QString::fromStdString(path("bin/arguments")));
        host.statusTexts.clear();

        CaptureScreenshot(state, host);

        const std::string bitmap = state.ImagePath + "beacons.bmp";
        // Two status texts in order: the bitmap written, then the PNG the converter makes from it.
        EXPECT_EQ((std::vector<std::string>{bitmap + " saved",
                                            state.ImagePath + "beacons.png converted and saved"}),
                  host.statusTexts);
        EXPECT_EQ(
            (std::vector<std::string>{"-out", "png", "-colors", "256", "-quiet", "-D", bitmap}),
            converterArguments());
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(CaptureTest, InstalledProgramMakesItsOwnScreenshotFolderAtTheFirstPicture) {
    // When ImagePath is CreatableImageFolder plus "/", the capture makes the missing folder before
    // writing the first bitmap.
    state.CreatableImageFolder = path("share/zephyra5-decoder");
    state.ImagePath = state.CreatableImageFolder + "/";
    CaptureScreenshot(state, host);
    EXPECT_EQ(state.ImagePath + "beacons.bmp saved", host.statusTexts.at(0));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(state.ImagePath + "beacons.bmp")));

    // A configured folder is never made: its absence is reported.
    host.statusTexts.clear();
    state.ImagePath = path("gone/");
    CaptureScreenshot(state, host);
    // The configured folder "gone/" does not exist, so the status names the bitmap it could not
    // write.
    EXPECT_TRUE(host.statusTexts.at(0).starts_with(path("gone/beacons.bmp") + " could not be"));
}

TEST_F(CaptureTest, PictureHoldsTheWindowWithoutTheButtons) {
    state.ImagePath = path("data/");
    // The opened file is elsewhere, and its .txt name gives data/pass.bmp.
    state.CurrentFilePath = "/elsewhere/pass.txt";
    CaptureScreenshot(state, host);
    const std::string bitmap = path("data/pass.bmp");
    EXPECT_EQ((std::vector<std::string>{"-out", "png", "-colors", "256", "-quiet", "-D", bitmap}),
              converterArguments());

    // Hidden once for the grab and shown once after it, and no other calls.
    EXPECT_EQ((std::vector<bool>{false, true}), host.visibility);
    EXPECT_TRUE(host.check1->isVisible());
    EXPECT_TRUE(host.command1->isVisible());

    // Read as BMP explicitly, so the check holds whatever the file's name suggests.
    const QImage picture(QString::fromStdString(bitmap), "BMP");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QSize(200, 100), picture.size());
    const QRgb background = TestHost::kBackground.rgb();
    EXPECT_EQ(qRgb(0, 0, 255), picture.pixel(TestHost::kMarkerRect.center()));
    // Every pixel of each button's rectangle must be background; one pixel left over from a button
    // counts as foreign.
    for (const QRect& button : {TestHost::kCheck1Rect, TestHost::kCommand1Rect}) {
        int foreign = 0;
        for (int y = button.top(); y <= button.bottom(); ++y) {
            for (int x = button.left(); x <= button.right(); ++x) {
                foreign += picture.pixel(x, y) != background ? 1 : 0;
            }
        }
        EXPECT_EQ(0, foreign) << "button at " << button.x() << "," << button.y();
    }
}

// With no converter, one error message is shown, the bitmap is still written with its "BM" start,
// only the "saved" status appears, and the buttons are visible again.
TEST_F(CaptureTest, MissingConverterGetsOneMessage) {
    useConverter(false);
    QDir().mkpath(QString::fromStdString(path("shots")));
    state.ImagePath = path("shots/");
    CaptureScreenshot(state, host);
    const std::string bitmap = path("shots/beacons.bmp");
    EXPECT_EQ(
        (std::vector<std::pair<std::string, std::string>>{{"Error", "nconvert.exe not found"}}),
        host.messages);
    EXPECT_EQ(std::vector<std::string>{bitmap + " saved"}, host.statusTexts);
    EXPECT_TRUE(ReadFile(QString::fromStdString(bitmap)).startsWith("BM"));
    EXPECT_TRUE(host.check1->isVisible());
}

// The opened log lies in the screenshot folder, yet it stays byte for byte, and the bitmap goes to
// beacons.bmp.
TEST_F(CaptureTest, OpenedFileInTheScreenshotFolderIsKept) {
    state.ImagePath = path("data/");
    CaptureScreenshot(state, host);
    const std::string bitmap = path("data/beacons.bmp");
    EXPECT_EQ((std::vector<std::string>{bitmap + " saved",
                                        path("data/beacons.png") + " converted and saved"}),
              host.statusTexts);
    EXPECT_EQ((std::vector<std::string>{"-out", "png", "-colors", "256", "-quiet", "-D", bitmap}),
              converterArguments());
    EXPECT_EQ(kKissLog, ReadFile(QString::fromStdString(path("data/beacons.kss"))));
    EXPECT_TRUE(ReadFile(QString::fromStdString(bitmap)).startsWith("BM"));
}

TEST_F(CaptureTest, BitmapNamedLikeALogOrOverAFifoEndsInBmp) {
    QDir().mkpath(QString::fromStdString(path("shots")));
    state.ImagePath = path("shots/");
    // A fifo holding the opened name in the screenshot folder. Writing to a fifo with no reader
    // would block, so the capture has to pass it by.
    ASSERT_EQ(0, ::mkfifo(path("shots/pipe.tlm").c_str(), 0600));
    struct Row {
        const char* name;
        const char* opened;
        const char* bitmap;
        const char* converted;
    };
    // Each opened name would keep its own name under the plain rules. Here each ends in .bmp, and
    // the PNG takes the same stem.
    const Row rows[] = {
        {"Export", "/data/export4.csv", "shots/export4.bmp", "shots/export4.png"},
        {"UpperCaseLog", "/data/MIXED.KSS", "shots/MIXED.bmp", "shots/MIXED.png"},
        {"FifoOfTheName", "/data/pipe.tlm", "shots/pipe.bmp", "shots/pipe.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared each round, so one row's output cannot satisfy the next.
        host.statusTexts.clear();
        QFile::remove(QString::fromStdString(path("bin/arguments")));
        state.CurrentFilePath = row.opened;
        CaptureScreenshot(state, host);
        EXPECT_EQ((std::vector<std::string>{path(row.bitmap) + " saved",
                                            path(row.converted) + " converted and saved"}),
                  host.statusTexts);
        EXPECT_EQ((std::vector<std::string>{"-out", "png", "-colors", "256", "-quiet", "-D",
                                            path(row.bitmap)}),
                  converterArguments());
        EXPECT_TRUE(ReadFile(QString::fromStdString(path(row.bitmap))).startsWith("BM"));
    }
    // After all rows, pipe.tlm must still be a fifo, not replaced by a regular bitmap.
    struct stat info {};
    ASSERT_EQ(0, ::stat(path("shots/pipe.tlm").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(CaptureTest, UnwritableBitmapIsReportedWithoutConverter) {
    // No converter on PATH: an attempt to start it would show a message.
    useConverter(false);
    PutFile(QString::fromStdString(path("plain")), "a file, not a folder");
    struct Row {
        const char* name;
        std::string imagePath;
        std::string currentFilePath;
        std::string statusStart;
    };
    // A missing folder and a regular file used as a folder each fail the write. With nothing
    // opened, the reason is "no input file" and the status names only the folder.
    const Row rows[] = {
        {"MissingFolder", path("gone/"), "/data/beacons.kss",
         path("gone/beacons.bmp") + " could not be written: "},
        {"FolderIsAFile", path("plain/"), "/data/beacons.kss",
         path("plain/beacons.bmp") + " could not be written: "},
        {"NothingOpened", path("data/"), "",
         path("data/") + " could not be written: no input file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.statusTexts.clear();
        host.visibility.clear();
        state.ImagePath = row.imagePath;
        state.CurrentFilePath = row.currentFilePath;
        CaptureScreenshot(state, host);
        ASSERT_EQ(1u, host.statusTexts.size());
        EXPECT_TRUE(host.statusTexts[0].starts_with(row.statusStart)) << host.statusTexts[0];
        // The phrase " could not be written: " is 23 characters, so the substring after it is the
        // reason. The starts_with check above already shows the phrase is there.
        const std::string reason =
            host.statusTexts[0].substr(host.statusTexts[0].find(" could not be written: ") + 23);
        EXPECT_FALSE(reason.empty());
        // The buttons are hidden and shown again even when the write fails.
        EXPECT_EQ((std::vector<bool>{false, true}), host.visibility);
        EXPECT_TRUE(host.messages.empty());
    }
    // A failed write does not create the configured folder.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("gone"))));
}

}  // namespace
}  // namespace zephyra::test
