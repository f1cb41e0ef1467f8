// The file-open dialog over QFileDialog::getOpenFileNames.
#include "sources/qt/file_dialog_qt.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace zephyra {

// Opens the dialog, turns each chosen name into a std::string and lets PackSelection fit the list
// within the request's maxSelectionLength.
FileDialogResult FileDialogQt::showOpen(const FileDialogRequest& request) {
    const std::string filter = QtNameFilter(request.filter);
    // The dialog is modal over m_parent, with no caption and no start folder given, and returns
    // once the user chooses or cancels.
    const QStringList chosen = QFileDialog::getOpenFileNames(m_parent, QString(), QString(),
                                                             QString::fromStdString(filter));
    std::vector<std::string> paths;
    // The size is known up front, so the loop below never regrows the vector.
    paths.reserve(static_cast<std::size_t>(chosen.size()));
    for (const QString& path : chosen) {
        paths.push_back(path.toStdString());
    }
    // No names means the user cancelled.
    return PackSelection(paths, request.maxSelectionLength);
}

}  // namespace zephyra
