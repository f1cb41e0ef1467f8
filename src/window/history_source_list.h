// The history window's list of files and folders: each path shown whole in one line, elided in
// the middle when the list is too narrow for it, with the full path as its tip.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

namespace zephyra {

class HistorySourceList : public QListWidget {
    Q_OBJECT
public:
    explicit HistorySourceList(QWidget* parent = nullptr);

    /// Adds `path` at the end unless it is empty or listed; false when it was not added.
    bool addPath(const std::string& path);
    /// The full paths, in the list's order.
    std::vector<std::string> paths() const;
    /// The full path of `item`.
    static std::string pathOf(const QListWidgetItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Shows `item`'s path in the width the list has.
    void elide(QListWidgetItem& item) const;
};

}  // namespace zephyra
