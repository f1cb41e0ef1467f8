// The about box.
#include "window/info.h"

#include <QKeySequence>
#include <QPainter>
#include <QRandomGenerator>
#include <QShortcut>

#include "core/version.h"
#include "window/artwork.h"
#include "window/fonts.h"
#include "window/qt_helpers.h"
#include "window/twips.h"

namespace zephyra {

namespace {

// The background of the box, the colour of the two contact lines made to look like links, and the
// grey of the disclaimer and the file-locations line.
const QColor kWhite(255, 255, 255);
const QColor kLinkBlue(0, 0, 255);
const QColor kDisclaimerGrey(128, 128, 128);

// Not set by the constructor; Form_Load puts it into m_label11 each time the box is opened afresh.
constexpr char kDisclaimer[] =
    "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO "
    "THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT "
    "SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR "
    "ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF "
    "CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE "
    "OR PERFORMANCE OF THIS SOFTWARE.";

}  // namespace

// Paints back to front: sky gradient, stars, the earth's curved edge, then the satellite on top of
// both.
void SatellitePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();

    // Night sky with a few stars, fixed so that every paint looks the same.
    QLinearGradient sky(box.topLeft(), box.bottomLeft());
    sky.setColorAt(0, QColor(8, 12, 40));
    sky.setColorAt(1, QColor(24, 40, 96));
    painter.fillRect(box, sky);
    // bounded(double) gives values in [0, limit), so every star lands inside the box, and only in
    // its upper 70%, above most of the earth.
    QRandomGenerator stars(5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 230, 255));
    for (int i = 0; i < 40; ++i) {
        const QPointF at(stars.bounded(box.width()), stars.bounded(box.height() * 0.7));
        painter.drawEllipse(at, 0.7, 0.7);
    }

    // The limb of the earth along the bottom.
    const double radius = box.width() * 1.4;
    // The centre lies below the widget, so the circle's top is at bottom - 0.22 * height; for a
    // 200-pixel-high picture the limb shows 44 pixels above the bottom, and a radius of 1.4 widths
    // keeps the arc shallow.
    const QPointF centre(box.center().x(), box.bottom() + radius - box.height() * 0.22);
    QRadialGradient earth(centre, radius);
    // Inside 0.96 of the radius the earth is solid dark blue; only the outer 4% fades to light
    // blue, a thin bright rim.
    earth.setColorAt(0.96, QColor(30, 90, 170));
    earth.setColorAt(1.0, QColor(120, 190, 255));
    painter.setBrush(earth);
    painter.drawEllipse(centre, radius, radius);

    // The satellite fills the middle half of the width and from 5% to 75% of the height,
    // overlapping the limb.
    PaintSatellite(painter, QRectF(box.width() * 0.25, box.height() * 0.05, box.width() * 0.5,
                                   box.height() * 0.7));
}

Info::Info(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Info");
    setWindowIcon(ApplicationIcon());
    // This call replaces the flags given to the QWidget constructor: a title bar with only a close
    // button, and a hint against resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(TwipsRect(0, 0, 8490, 4380).size());
    setFont(ClassicFont(FontFace::Sans, kPixels8Point));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWhite);
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    setPalette(palette);
    setAutoFillBackground(true);
    // Escape closes the box, as it closes a dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    m_label1 = addLabel(this, TwipsRect(120, 120, 4215, 375), "ZEPHYRA-5 Telemetry Decoder");
    m_label1->setFont(ClassicFont(FontFace::Sans, kPixels13Point));
    m_label3 = addLabel(this, TwipsRect(120, 600, 3255, 255), "(c) 2022-2026");
    m_label10 = addLabel(this, TwipsRect(120, 840, 3255, 255), "The ZEPHYRA-5 decoder developers");
    m_label8 = addLabel(this, TwipsRect(120, 1080, 735, 255), "N0CALL");
    m_label8->setFont(ClassicFont(FontFace::Sans, kPixels8Point, true));

    m_frame1 = new QFrame(this);
    m_frame1->setGeometry(TwipsRect(120, 1440, 3495, 615));
    m_frame1->setFrameShape(QFrame::Box);
    m_frame1->setFrameShadow(QFrame::Sunken);
    // Parented to the frame, so its rectangle is measured from the frame's corner; left empty
    // until Form_Load fills in the version.
    m_label2 = addLabel(m_frame1, TwipsRect(120, 240, 3135, 255), QString());
    m_label2->setAlignment(Qt::AlignCenter);

    m_label6 = addLabel(this, TwipsRect(120, 2280, 855, 255), "Homepage:");
    m_label4 = addLabel(this, TwipsRect(1080, 2280, 1815, 255), "www.example.org");
    m_label7 = addLabel(this, TwipsRect(120, 2520, 615, 255), "e-mail:");
    m_label5 = addLabel(this, TwipsRect(1080, 2520, 1815, 255), "zephyra5@example.org");
    for (QLabel* link : {m_label4, m_label5}) {
        // They look like links but lead nowhere.
        link->setFont(ClassicFont(FontFace::Sans, kPixels8Point, false, true));
        SetPaletteColour(*link, QPalette::WindowText, kLinkBlue);
        link->setTextInteractionFlags(Qt::NoTextInteraction);
        link->setOpenExternalLinks(false);
    }

    m_image1 = new SatellitePicture(this);
    m_image1->setGeometry(TwipsRect(4560, 480, 3795, 2280));

    // Empty until Form_Load; word wrap lets the long disclaimer run over several lines of its
    // fixed rectangle.
    m_label11 = addLabel(this, TwipsRect(120, 3000, 8175, 1215), QString());
    m_label11->setFont(ClassicFont(FontFace::Arial, kPixels8Point));
    m_label11->setWordWrap(true);
    m_label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetPaletteColour(*m_label11, QPalette::WindowText, kDisclaimerGrey);

    // Between the contact lines and the disclaimer: the mode and where the files are.
    m_label12 = addLabel(this, TwipsRect(120, 2790, 8175, 210), QString());
    m_label12->setFont(ClassicFont(FontFace::Arial, kPixels8Point));
    SetPaletteColour(*m_label12, QPalette::WindowText, kDisclaimerGrey);
}

// Plain text keeps characters such as '<' from being read as rich text; the parent owns the label
// and deletes it.
QLabel* Info::addLabel(QWidget* parent, const QRect& geometry, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void Info::Form_Load() {
    m_label2->setText(QString("Version ") + QLatin1String(kProgramVersion) + "    (" +
                      QLatin1String(kProgramDate) + ")");
    m_label11->setText(kDisclaimer);
}

void Info::setFileLocations(const std::string& text) {
    // Trimming first drops a trailing newline, so the line does not end in a separator;
    // "mode\nfolder" becomes "mode  ·  folder", is cut in the middle to the label's pixel width,
    // and the tool tip keeps the untrimmed line breaks.
    const QString full = QString::fromStdString(text).trimmed();
    QString line = full;
    line.replace('\n', QStringLiteral("  \u00B7  "));
    m_label12->setText(
        m_label12->fontMetrics().elidedText(line, Qt::ElideMiddle, m_label12->width()));
    m_label12->setToolTip(full);
}

}  // namespace zephyra
