// The real file-open dialog of the open commands: Qt's own, with multiple selection.
#pragma once

#include "sources/file_selection.h"

class QWidget;

namespace zephyra {

class FileDialogQt final : public FileDialog {
public:
    /// `parent` is the window the dialog stands over; it may be null.
    explicit FileDialogQt(QWidget* parent) : m_parent(parent) {}

    FileDialogResult showOpen(const FileDialogRequest& request) override;

private:
    QWidget* m_parent;
};

}  // namespace zephyra
