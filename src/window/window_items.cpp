// Lamp, picture box, list of opened files and channel selector.
#include "window/window_items.h"

#include <QPainter>

#include "window/qt_helpers.h"

namespace zephyra {

Lamp::Lamp(QWidget* parent) : QWidget(parent), m_fill(192, 192, 192) {}

void Lamp::setFillColour(const QColor& colour) {
    if (colour != m_fill) {
        m_fill = colour;
        update();
    }
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(m_fill);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPersistentImage(bool on) {
    m_persistent = on;
    if (on) {
        fitImage();
    } else {
        m_image = QImage();
    }
}

void PictureBox::fitImage() {
    if (!m_persistent || m_image.size() == size()) {
        return;
    }
    QImage resized(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    resized.fill(palette().color(QPalette::Window));
    if (!m_image.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, m_image);
    }
    m_image = std::move(resized);
}

QImage& PictureBox::image() {
    // A hidden box gets no resize events: the image follows the size when asked for.
    fitImage();
    return m_image;
}

void PictureBox::resizeEvent(QResizeEvent*) {
    fitImage();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (!m_image.isNull()) {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {}

void FileListBox::setEntries(const std::vector<std::string>& paths) {
    clear();
    for (const std::string& path : paths) {
        addItem(ToQString(path));
    }
}

QStringList FileListBox::entries() const {
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i) {
        out.push_back(item(i)->text());
    }
    return out;
}

ChannelOptionButton::ChannelOptionButton(QWidget* parent) : QRadioButton(parent) {
    setAutoExclusive(false);
}

void ChannelOptionButton::nextCheckState() {
    setChecked(true);
}

}  // namespace zephyra
