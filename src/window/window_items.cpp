// Lamp, picture box, list of opened files, channel selector and value box.
#include "window/window_items.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "window/qt_helpers.h"

namespace zephyra {

// The lamp starts light grey until setFillColour gives it a colour.
Lamp::Lamp(QWidget* parent) : QWidget(parent), m_fill(192, 192, 192) {}

void Lamp::setFillColour(const QColor& colour) {
    // The lamp repaints only when the colour really changes.
    if (colour != m_fill) {
        m_fill = colour;
        update();
    }
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(m_fill);
    // A 1-pixel pen on a full-size rect would draw its right and bottom edges one pixel outside
    // the widget. Shrinking the rect by one keeps the whole border visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

// Turning this on makes an image at the box size at once. Turning it off drops the image, so
// image() stays null until it is turned on again.
void PictureBox::setPersistentImage(bool on) {
    m_persistent = on;
    if (on) {
        fitImage();
    } else {
        m_image = QImage();
    }
}

void PictureBox::fitImage() {
    // This is a no-op at the right size, so repeated image() calls do not reallocate.
    if (!m_persistent || m_image.size() == size()) {
        return;
    }
    // expandedTo gives a zero-size box a 1×1 image, so the image is never null while it is
    // persistent.
    QImage resized(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    resized.fill(palette().color(QPalette::Window));
    // The old drawing is copied to the top-left corner. Growing keeps it with window-coloured
    // space around it; shrinking crops its right and bottom.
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
    // The buttons are not auto-exclusive, so checking one leaves the others as they are until the
    // window clears them.
    setAutoExclusive(false);
}

// QRadioButton's default would toggle the button; this override makes a click on a selected button
// leave it selected.
void ChannelOptionButton::nextCheckState() {
    setChecked(true);
}

void ChannelOptionButton::setNeighbours(ChannelOptionButton* previous, ChannelOptionButton* next) {
    m_previous = previous;
    m_next = next;
}

void ChannelOptionButton::keyPressEvent(QKeyEvent* event) {
    const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
    const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
    if (!back && !forward) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    ChannelOptionButton* const target = back ? m_previous : m_next;
    if (target == nullptr || !target->isEnabled()) {
        // At either end, or when the neighbour is disabled, ignoring the event passes the key on
        // to the parent. A disabled neighbour is not skipped over.
        event->ignore();
        return;
    }
    target->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // click() selects the neighbour and emits clicked, so the window clears the others just as it
    // does for a mouse click.
    target->click();
}

ValueBox::ValueBox(QWidget* parent) : QLineEdit(parent), m_wholeText(new QLabel(this)) {
    // A window of its own, so that it may reach over the items below the box.
    m_wholeText->setWindowFlags(Qt::ToolTip);
    m_wholeText->setTextFormat(Qt::PlainText);
    m_wholeText->setForegroundRole(QPalette::ToolTipText);
    m_wholeText->setBackgroundRole(QPalette::ToolTipBase);
    m_wholeText->setAutoFillBackground(true);
    m_wholeText->setFrameShape(QFrame::Box);
    m_wholeText->setMargin(1);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The tooltip always holds the full text. The whole-text tip is refreshed on every change,
        // so it follows typing.
        setToolTip(text);
        refreshWholeTextTip();
    });
}

bool ValueBox::textFits() const {
    constexpr int kTextMargin = 2;  // a text box's own space on either side of its text
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    // For example, with contents 100 pixels wide, a text up to 96 pixels wide fits.
    return fontMetrics().horizontalAdvance(text()) <= contents.width() - 2 * kTextMargin;
}

void ValueBox::refreshWholeTextTip() {
    // The tip shows only while the box has the focus and its text is too wide.
    if (!hasFocus() || textFits()) {
        m_wholeText->hide();
        return;
    }
    m_wholeText->setFont(font());
    m_wholeText->setText(text());
    m_wholeText->adjustSize();
    // The tip is a top-level window, so it is placed in screen coordinates at the box's
    // bottom-left corner.
    m_wholeText->move(mapToGlobal(QPoint(0, height())));
    m_wholeText->show();
}

void ValueBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    refreshWholeTextTip();
}

void ValueBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    m_wholeText->hide();
    // A switch to another window or a popup keeps the place; anything else shows the start.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        setCursorPosition(0);
    }
}

void ValueBox::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    // As a separate window, the tip would not hide with the box on its own.
    m_wholeText->hide();
}

}  // namespace zephyra
