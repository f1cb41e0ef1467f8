// Small items of the main window that plain Qt widgets do not quite give: the connection lamp,
// the picture box that keeps its image, the list of opened files, the channel selector and the
// channel value box.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

namespace zephyra {

/// A filled rectangle with a thin dark border (`Shape10`).
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);
    void setFillColour(const QColor& colour);
    QColor fillColour() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
};

/// A picture box (`Picture2`): with a persistent image it keeps what is drawn into it in an
/// image of its own, sized to the box in pixels, and shows that image when painted.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPersistentImage(bool on);
    bool persistentImage() const { return m_persistent; }
    /// Inner size in pixels.
    int innerWidth() const { return width(); }
    int innerHeight() const { return height(); }
    /// The persistent image at the box's current size (null while the box keeps none).
    QImage& image();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitImage();

    bool m_persistent = false;
    QImage m_image;
};

/// The list of the files last chosen to open (`List3`). The open commands keep that list, in
/// ascending order with the letter case ignored; this box shows it as they keep it.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    /// Replaces the entries with `paths` (UTF-8), in their order.
    void setEntries(const std::vector<std::string>& paths);
    QStringList entries() const;
};

/// A channel selector (`Option1(i)`): a click always leaves it selected, and the window, not a
/// button group, clears the others. The arrow keys select the neighbour in channel order and
/// click it, as in an option group: Left and Up the previous, Right and Down the next; at
/// either end the key goes on to the parent.
class ChannelOptionButton : public QRadioButton {
    Q_OBJECT
public:
    explicit ChannelOptionButton(QWidget* parent = nullptr);
    /// The selectors the arrow keys lead to; null where there is none.
    void setNeighbours(ChannelOptionButton* previous, ChannelOptionButton* next);

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<ChannelOptionButton> m_previous;
    QPointer<ChannelOptionButton> m_next;
};

/// A channel value box (`Text1(i)`): an ordinary editable text box that carries its whole text
/// as its tool tip. While the box has the focus, a text wider than the box is also shown whole
/// in a tip just below it (Tab selects the text with its end in view, as in any text box);
/// when the focus leaves, the box shows the text from its start again.
class ValueBox : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueBox(QWidget* parent = nullptr);
    /// Whether the whole text fits in the box.
    bool textFits() const;
    /// The tip below the box that shows the whole text while the box has the focus.
    const QLabel* wholeTextTip() const { return m_wholeText; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshWholeTextTip();

    QLabel* m_wholeText;
};

}  // namespace zephyra
