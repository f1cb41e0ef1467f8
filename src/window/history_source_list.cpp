// The history's list of paths: the full path is the item's data and tip, its text the path
// elided in the middle to the list's width, made again whenever the list changes its width.
#include "window/history_source_list.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>

#include "window/qt_helpers.h"

namespace zephyra {

namespace {

constexpr int kPathRole = Qt::UserRole;

}  // namespace

HistorySourceList::HistorySourceList(QWidget* parent) : QListWidget(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
}

bool HistorySourceList::addPath(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    for (int i = 0; i < count(); ++i) {
        if (pathOf(*item(i)) == path) {
            return false;
        }
    }
    auto* entry = new QListWidgetItem;
    entry->setData(kPathRole, ToQString(path));
    entry->setToolTip(ToQString(path));
    elide(*entry);
    addItem(entry);
    return true;
}

std::vector<std::string> HistorySourceList::paths() const {
    std::vector<std::string> result;
    for (int i = 0; i < count(); ++i) {
        result.push_back(pathOf(*item(i)));
    }
    return result;
}

std::string HistorySourceList::pathOf(const QListWidgetItem& item) {
    return item.data(kPathRole).toString().toStdString();
}

void HistorySourceList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        for (int i = 0; i < count(); ++i) {
            elide(*item(i));
        }
    }
}

void HistorySourceList::elide(QListWidgetItem& item) const {
    // The item's text keeps a margin on either side of the viewport.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int width = std::max(viewport()->width() - 2 * margin, 0);
    item.setText(fontMetrics().elidedText(item.data(kPathRole).toString(), Qt::ElideMiddle, width));
}

}  // namespace zephyra
