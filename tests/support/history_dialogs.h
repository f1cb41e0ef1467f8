// File dialogs of the history window that give fixed answers and remember what was asked.
#pragma once

#include <string>
#include <vector>

#include "window/history_window.h"

namespace zephyra::test {

class FixedHistoryDialogs final : public HistoryDialogs {
public:
    std::vector<std::string> files;
    std::string folder;
    std::string saveAs;
    int asked = 0;

    std::vector<std::string> filesToAdd(QWidget* /*parent*/) override {
        ++asked;
        return files;
    }
    std::string folderToAdd(QWidget* /*parent*/) override {
        ++asked;
        return folder;
    }
    std::string fileToSave(QWidget* /*parent*/, const QString& /*title*/, const QString& /*filter*/,
                           const QString& /*suffix*/) override {
        ++asked;
        return saveAs;
    }
};

}  // namespace zephyra::test
