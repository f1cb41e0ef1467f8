// Small items of the main window that plain Qt widgets do not quite give: the connection lamp,
// the picture box that keeps its image, the list of opened files and the channel selector.
#pragma once

#include <QColor>
#include <QImage>
#include <QListWidget>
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
/// button group, clears the others.
class ChannelOptionButton : public QRadioButton {
    Q_OBJECT
public:
    explicit ChannelOptionButton(QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
};

}  // namespace zephyra
