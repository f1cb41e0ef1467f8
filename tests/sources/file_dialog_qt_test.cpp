// The Qt file-open dialog: filters, the names it returns for one and for several files, cancel
// and a selection too long for the name buffer.
#include "sources/qt/file_dialog_qt.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "sources/open_commands.h"
#include "support/import_test_support.h"

namespace zephyra::test {
namespace {

QApplication& application() {
    // The dialog keeps its history in Qt's settings; they go to a folder of this test.
    static const TempFolder configFolder;
    ::setenv("XDG_CONFIG_HOME", configFolder.string().c_str(), 1);
    static int argc = 1;
    static char name[] = "file_dialog_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

/// Runs `act` on the file dialog as soon as it is shown, from the dialog's own event loop.
void whenDialogShows(std::function<void(QFileDialog&)> act) {
    auto* timer = new QTimer(&application());
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(10);
}

/// Types `names` (quoted, as the dialog writes several) into the dialog in `folder` and accepts.
void choose(QFileDialog& dialog, const std::string& folder, const std::vector<std::string>& names) {
    dialog.setDirectory(QString::fromStdString(folder));
    QString text;
    for (const std::string& name : names) {
        text += (names.size() > 1 ? "\"" + QString::fromStdString(name) + "\" "
                                  : QString::fromStdString(name));
    }
    if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) {
        edit->setText(text.trimmed());
    }
    static_cast<QDialog&>(dialog).accept();  // as the Open button does
}

FileDialogResult show(std::string_view filter) {
    application();
    FileDialogQt dialog(nullptr);
    return dialog.showOpen({filter, kMaxSelectionLength});
}

TEST(FileDialogQt, OffersFiltersInQtForm) {
    QStringList filters;
    whenDialogShows([&filters](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        dialog.reject();
    });
    const FileDialogResult result = show(kKissFilter);
    EXPECT_EQ(FileDialogResult::Outcome::Cancelled, result.outcome);
    EXPECT_EQ((QStringList{"KISS Files (*.kss)", "All Files (*)"}), filters);
}

TEST(FileDialogQt, OneFileGivesItsPath) {
    TempFolder folder;
    const std::string path = folder.write("a.kss", "x");
    whenDialogShows([&](QFileDialog& dialog) { choose(dialog, folder.string(), {"a.kss"}); });
    const FileDialogResult result = show(kKissFilter);
    EXPECT_EQ(FileDialogResult::Outcome::Chosen, result.outcome);
    EXPECT_EQ(path, result.names);
}

TEST(FileDialogQt, SeveralFilesGiveFolderAndNames) {
    TempFolder folder;
    folder.write("c.csv", "x");
    folder.write("a.csv", "x");
    whenDialogShows([&](QFileDialog& dialog) {
        choose(dialog, folder.string(), {"c.csv", "a.csv"});
    });
    const FileDialogResult result = show(kSatnogsFilter);
    ASSERT_EQ(FileDialogResult::Outcome::Chosen, result.outcome);
    std::vector<std::string> paths = SelectionPaths(result.names);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ((std::vector<std::string>{folder.file("a.csv"), folder.file("c.csv")}), paths);
}

TEST(FileDialogQt, LongSelectionIsTooMany) {
    TempFolder folder;
    std::vector<std::string> names;
    for (char c = 'a'; c <= 'l'; ++c) {
        names.push_back(std::string(200, c) + ".kss");
        folder.write(names.back(), "x");
    }
    whenDialogShows([&](QFileDialog& dialog) { choose(dialog, folder.string(), names); });
    const FileDialogResult result = show(kKissFilter);
    EXPECT_EQ(FileDialogResult::Outcome::TooManyNames, result.outcome);
}

}  // namespace
}  // namespace zephyra::test
