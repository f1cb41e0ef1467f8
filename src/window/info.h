// The about box `Info`: program name, version and date, the makers' notice and contact lines,
// a picture and the warranty disclaimer. Modeless; it has no commands of its own.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <string>

namespace zephyra {

/// The satellite picture `Image1`.
class SatellitePicture : public QWidget {
    Q_OBJECT
public:
    explicit SatellitePicture(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Info : public QWidget {
    Q_OBJECT
public:
    explicit Info(QWidget* parent = nullptr);

    /// Puts the version text and the disclaimer in their labels; runs each time the box is
    /// opened afresh.
    void Form_Load();
    /// Shows the mode and where the files are (`text`, one item per line) in one line under the
    /// contact lines, shortened in the middle when it does not fit; the whole text is its tool
    /// tip.
    void setFileLocations(const std::string& text);

    QLabel* Label1() const { return m_label1; }
    QLabel* Label2() const { return m_label2; }
    QLabel* Label3() const { return m_label3; }
    QLabel* Label4() const { return m_label4; }
    QLabel* Label5() const { return m_label5; }
    QLabel* Label6() const { return m_label6; }
    QLabel* Label7() const { return m_label7; }
    QLabel* Label8() const { return m_label8; }
    QLabel* Label10() const { return m_label10; }
    QLabel* Label11() const { return m_label11; }
    /// The mode and the file locations.
    QLabel* Label12() const { return m_label12; }
    QFrame* Frame1() const { return m_frame1; }
    SatellitePicture* Image1() const { return m_image1; }

private:
    QLabel* addLabel(QWidget* parent, const QRect& geometry, const QString& text);

    QLabel* m_label1;
    QLabel* m_label3;
    QLabel* m_label10;
    QLabel* m_label8;
    QFrame* m_frame1;
    QLabel* m_label2;
    QLabel* m_label6;
    QLabel* m_label4;
    QLabel* m_label7;
    QLabel* m_label5;
    SatellitePicture* m_image1;
    QLabel* m_label11;
    QLabel* m_label12;
};

}  // namespace zephyra
