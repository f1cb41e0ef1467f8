// Chart settings and values, and painting their layout.
#include "window/chart_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <limits>

#include "window/qt_helpers.h"

namespace zephyra {

namespace {

// A gap in the cells. Cells added by resizeCells, text that will not parse, and cellValue outside
// the matrix all give this NaN. Every comparison with NaN is false, so a gap can only be found
// with a NaN test.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Fixed colours for the background, the grid lines, the axes, ticks and legend outlines, and all
// text.
const QColor kBackground(255, 255, 255);
const QColor kGrid(226, 226, 226);
const QColor kAxis(96, 96, 96);
const QColor kText(48, 48, 48);

// Each hash of TextCache is cleared whole once it holds more than this many entries. This bounds
// its memory when labels keep changing; the texts that follow are simply prepared again.
constexpr qsizetype kTextCacheLimit = 4096;

/// Colours of series that no routine has coloured yet.
QColor defaultSeriesColour(int series) {
    // Series number n takes entry (n - 1) mod 4, so series 6 wraps to the second colour. The
    // callers in this file pass numbers of at least 1.
    static const QColor kColours[] = {QColor(70, 130, 180), QColor(255, 140, 0),
                                      QColor(128, 0, 128), QColor(178, 34, 34)};
    return kColours[static_cast<std::size_t>(series - 1) % std::size(kColours)];
}

QRect toQRect(const ChartRect& rect) {
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

QPointF toQPoint(const ChartPoint& point) {
    return QPointF(point.x, point.y);
}

// All segments become QLineF in one vector, so drawLines can hand them to the painter in a single
// call.
std::vector<QLineF> toQLines(const std::vector<ChartSegment>& segments) {
    std::vector<QLineF> lines;
    lines.reserve(segments.size());
    for (const ChartSegment& segment : segments) {
        lines.emplace_back(toQPoint(segment.from), toQPoint(segment.to));
    }
    return lines;
}

// Draws with whatever pen the painter holds at the time of the call.
void drawLines(QPainter& painter, const std::vector<ChartSegment>& segments) {
    const std::vector<QLineF> lines = toQLines(segments);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

/// The index of a cell in the row-by-row cells; rows and columns count from 1.
std::size_t cellIndex(int row, int column, int columns) {
    // Row 2, column 3 of a matrix with 4 columns gives 1 * 4 + 2 = 6. `columns` must be the column
    // count the vector was laid out with, which is why resizeCells passes the old and the new
    // counts separately.
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column - 1);
}

}  // namespace

// paintChart fills the whole rectangle with the background first, so Qt need not clear the widget
// before painting.
ChartWidget::ChartWidget(const RegionalFormats& regional, QWidget* parent)
    : QWidget(parent), m_regional(regional) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Grows the series list so that `number` is valid, default-constructing the new entries. The
// caller must pass at least 1; every setter checks this before calling.
ChartSeries& ChartWidget::series(int number) {
    if (static_cast<int>(m_settings.series.size()) < number) {
        m_settings.series.resize(static_cast<std::size_t>(number));
    }
    return m_settings.series[static_cast<std::size_t>(number - 1)];
}

void ChartWidget::invalidate() {
    // An invalid layout has asked for a repaint already.
    if (m_layoutValid) {
        // setChartData and resizeEvent clear this flag directly instead of calling here.
        m_layoutValid = false;
        update();
    }
}

// Cells are stored row by row. With an unchanged column count, a plain resize keeps every row in
// place: rows are cut from the end, or appended with empty texts and NaN. A changed column count
// moves every cell's index, so new vectors are built and the overlap is moved cell by cell. For
// example, going from 2×3 to 2×2 moves cell (2,1) from index 3 to index 2. This method does not
// invalidate the layout; its callers do.
void ChartWidget::resizeCells(int rows, int columns) {
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (columns != m_values.columns) {
        std::vector<std::string> texts(cells);
        std::vector<double> values(cells, kNoValue);
        const int keptRows = std::min(rows, m_values.rows);
        const int keptColumns = std::min(columns, m_values.columns);
        for (int r = 1; r <= keptRows; ++r) {
            for (int c = 1; c <= keptColumns; ++c) {
                const std::size_t from = cellIndex(r, c, m_values.columns);
                const std::size_t to = cellIndex(r, c, columns);
                texts[to] = std::move(m_cellTexts[from]);
                values[to] = m_values.cells[from];
            }
        }
        m_cellTexts = std::move(texts);
        m_values.cells = std::move(values);
    } else {
        m_cellTexts.resize(cells);
        m_values.cells.resize(cells, kNoValue);
    }
    m_values.rows = rows;
    m_values.columns = columns;
    m_values.rowLabels.resize(static_cast<std::size_t>(rows));
}

void ChartWidget::setRowCount(int rows) {
    // A negative count becomes 0 rows. The early return skips a relayout when nothing changes.
    rows = std::max(rows, 0);
    if (rows == m_values.rows) {
        return;
    }
    resizeCells(rows, m_values.columns);
    invalidate();
}

void ChartWidget::setColumnCount(int columns) {
    // At least one column is always kept.
    columns = std::max(columns, 1);
    if (columns == m_values.columns) {
        return;
    }
    resizeCells(m_values.rows, columns);
    invalidate();
}

// The matrix's text vector is taken over and resized to rows × columns: surplus texts are dropped
// and missing ones become empty. Each text is parsed with the regional format in force now, and
// anything that does not parse becomes a gap. A later change of separator does not parse the texts
// again.
void ChartWidget::setChartData(ChartMatrix matrix) {
    m_values.rows = std::max(matrix.rows, 0);
    m_values.columns = std::max(matrix.columns, 1);
    const std::size_t cells =
        static_cast<std::size_t>(m_values.rows) * static_cast<std::size_t>(m_values.columns);
    m_cellTexts = std::move(matrix.cells);
    m_cellTexts.resize(cells);
    m_values.cells.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        m_values.cells[i] = ParseValueText(m_regional, m_cellTexts[i]).value_or(kNoValue);
    }
    m_values.rowLabels.resize(static_cast<std::size_t>(m_values.rows));
    // Counts each handover, even when the data are the same.
    ++m_dataVersion;
    m_layoutValid = false;
    update();
}

// Out of range, this returns a static empty string. A returned reference into the cells stays
// valid only until the next resize or handover.
const std::string& ChartWidget::cellText(int row, int column) const {
    static const std::string kEmpty;
    if (row < 1 || row > m_values.rows || column < 1 || column > m_values.columns) {
        return kEmpty;
    }
    return m_cellTexts[cellIndex(row, column, m_values.columns)];
}

double ChartWidget::cellValue(int row, int column) const {
    if (row < 1 || row > m_values.rows || column < 1 || column > m_values.columns) {
        return kNoValue;
    }
    return m_values.cells[cellIndex(row, column, m_values.columns)];
}

void ChartWidget::setRowLabel(int row, std::string_view label) {
    // Labels for rows that do not exist yet are dropped, so the row count must be set before the
    // labels.
    if (row < 1 || row > m_values.rows) {
        return;
    }
    m_values.rowLabels[static_cast<std::size_t>(row - 1)].assign(label);
    invalidate();
}

const std::string& ChartWidget::rowLabel(int row) const {
    static const std::string kEmpty;
    if (row < 1 || row > m_values.rows) {
        return kEmpty;
    }
    return m_values.rowLabels[static_cast<std::size_t>(row - 1)];
}

void ChartWidget::setLegendLocation(LegendLocation location) {
    m_settings.legendLocation = location;
    invalidate();
}

void ChartWidget::setLegendText(int seriesNumber, const QString& text) {
    if (seriesNumber < 1) {
        return;
    }
    // Setting the legend of series 5 creates series 1 to 4 with default settings. The text is
    // stored as UTF-8.
    series(seriesNumber).legend = text.toStdString();
    invalidate();
}

QString ChartWidget::legendText(int seriesNumber) const {
    // Series never set have no legend text.
    if (seriesNumber < 1 || seriesNumber > static_cast<int>(m_settings.series.size())) {
        return QString();
    }
    return ToQString(m_settings.series[static_cast<std::size_t>(seriesNumber - 1)].legend);
}

void ChartWidget::setCategoryScaleAuto(bool automatic) {
    m_settings.categoryScaleAuto = automatic;
    invalidate();
}

void ChartWidget::setCategoriesPerLabel(int n) {
    // A value below 1 is stored as 1.
    m_settings.categoriesPerLabel = std::max(n, 1);
    invalidate();
}

void ChartWidget::setCategoriesPerTick(int n) {
    m_settings.categoriesPerTick = std::max(n, 1);
    invalidate();
}

void ChartWidget::setChartType(ChartType type) {
    m_settings.type = type;
    invalidate();
}

void ChartWidget::setPenWidth(int seriesNumber, int width) {
    if (seriesNumber < 1) {
        return;
    }
    // Stored in pen units without any limit. paintChart converts them to pixels.
    series(seriesNumber).penWidth = width;
    invalidate();
}

int ChartWidget::penWidth(int seriesNumber) const {
    if (seriesNumber < 1 || seriesNumber > static_cast<int>(m_settings.series.size())) {
        // Series never set report a width of 1.
        return 1;
    }
    return m_settings.series[static_cast<std::size_t>(seriesNumber - 1)].penWidth;
}

void ChartWidget::setSeriesColour(int seriesNumber, const QColor& colour) {
    if (seriesNumber < 1) {
        return;
    }
    // Fills any gap below `seriesNumber` with default colours, so those series keep the colour
    // they were already shown in.
    while (static_cast<int>(m_colours.size()) < seriesNumber) {
        m_colours.push_back(defaultSeriesColour(static_cast<int>(m_colours.size()) + 1));
    }
    m_colours[static_cast<std::size_t>(seriesNumber - 1)] = colour;
    invalidate();
}

QColor ChartWidget::seriesColour(int seriesNumber) const {
    if (seriesNumber < 1 || seriesNumber > static_cast<int>(m_colours.size())) {
        // The max(..., 1) keeps a number of 0 or below inside the default table.
        return defaultSeriesColour(std::max(seriesNumber, 1));
    }
    return m_colours[static_cast<std::size_t>(seriesNumber - 1)];
}

// Computed lazily and at most once per invalidation, through mutable members, so const callers
// such as paintChart can use it. Text widths are measured through m_texts, so laying out also
// fills the upright text cache that painting reads next.
const ChartLayout& ChartWidget::layout() const {
    if (!m_layoutValid) {
        const QFont& f = font();
        // The separator is read now: the regional formats may change under the chart.
        ChartSettings settings = m_settings;
        settings.decimalSeparator = m_regional.decimalSeparator;
        const ChartTextMeasure measure{QFontMetrics(f).height(), [&](std::string_view text) {
                                           return m_texts.width(text, f);
                                       }};
        m_layout = LayOutChart(width(), height(), settings, m_values, measure);
        m_layoutValid = true;
    }
    return m_layout;
}

// Upright and turned texts live in separate hashes because each is prepared with its own
// transform. Keys are the text alone, not the font, which is why changeEvent empties both hashes
// on a font change. An insert can move the entries of a QHash, and the size limit can clear it, so
// a returned reference must be used before get is called again.
const QStaticText& ChartWidget::TextCache::get(std::string_view utf8, const QFont& font,
                                               bool turned) {
    QHash<QString, QStaticText>& cache = turned ? m_turned : m_upright;
    if (cache.size() > kTextCacheLimit) {
        cache.clear();
    }
    const QString text = ToQString(utf8);
    auto found = cache.find(text);
    if (found == cache.end()) {
        QStaticText prepared(text);
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        // A -90 degree turn, matching the painter.rotate(-90) that paintChart applies to vertical
        // category labels.
        prepared.prepare(turned ? QTransform().rotate(-90) : QTransform(), font);
        found = cache.insert(text, prepared);
    }
    return *found;
}

// Measures the upright prepared text, so every width asked for by the layout is already cached for
// painting.
double ChartWidget::TextCache::width(std::string_view text, const QFont& font) {
    return get(text, font, false).size().width();
}

void ChartWidget::TextCache::clear() {
    m_upright.clear();
    m_turned.clear();
}

// Later steps paint over earlier ones, in this order: background, grid, bar fills, lines and dots,
// axes, ticks, labels, legend. Every series' bars are filled before any line, so lines lie on top
// of all bars.
void ChartWidget::paintChart(QPainter& painter) const {
    const ChartLayout& l = layout();
    const QFont& f = font();
    painter.fillRect(rect(), kBackground);
    painter.setFont(f);

    painter.setPen(kGrid);
    drawLines(painter, l.gridLines);

    for (std::size_t c = 0; c < l.series.size(); ++c) {
        const QColor colour = seriesColour(static_cast<int>(c) + 1);
        for (const ChartRect& span : l.series[c].filled) {
            painter.fillRect(toQRect(span), colour);
        }
    }
    for (std::size_t c = 0; c < l.series.size(); ++c) {
        const ChartSeriesLayout& series = l.series[c];
        if (series.segments.empty() && series.dots.empty()) {
            continue;
        }
        const int number = static_cast<int>(c) + 1;
        const QColor colour = seriesColour(number);
        // penWidth / kPenUnitsPerPixel is integer division and drops any fraction, so widths below
        // one pixel become 0; max then lifts them to 1 pixel.
        const double width = std::max(1, penWidth(number) / kPenUnitsPerPixel);
        // Antialiasing is on only for lines and dots and is switched off again below, so fills,
        // axes and the grid stay on whole pixels.
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Each segment on its own, with square ends that cover the joints: one polyline of
        // many points is many times slower to fill.
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap));
        drawLines(painter, series.segments);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const ChartPoint& dot : series.dots) {
            // The radius is half the pen width plus one; with a width of 2 the radius is 2, so
            // each dot stands out from its line.
            painter.drawEllipse(toQPoint(dot), width / 2 + 1, width / 2 + 1);
        }
        // The brush is cleared so the later drawRect of each legend swatch draws an outline only.
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // Axes: the value axis on the left, the category axis at the bottom, and the zero line
    // where the scale crosses zero.
    const QRect plot = toQRect(l.plot);
    // The line just below the plot: QRect::bottom() would be one pixel higher, at top + height -
    // 1.
    const int axisY = plot.top() + plot.height();
    painter.setPen(kAxis);
    painter.drawLine(plot.left(), plot.top(), plot.left(), axisY);
    painter.drawLine(plot.left(), axisY, plot.left() + plot.width(), axisY);
    // The zero line is drawn only when zero lies strictly inside the scale. With minimum -10 and
    // maximum 30, it lies 30 / 40 = 0.75 of the height below the top.
    if (l.scale.minimum < 0 && l.scale.maximum > 0) {
        const double zeroY =
            plot.top() + l.scale.maximum / (l.scale.maximum - l.scale.minimum) * plot.height();
        painter.drawLine(QPointF(plot.left(), zeroY), QPointF(plot.left() + plot.width(), zeroY));
    }
    drawLines(painter, l.ticks);

    painter.setPen(kText);
    for (const ChartText& label : l.valueLabels) {
        painter.drawStaticText(toQPoint(label.topLeft), m_texts.get(label.text, f, false));
    }
    // The layout gives vertical labels their top-left corner in the turned coordinates. save and
    // restore keep that turn away from the legend drawn below.
    if (l.verticalLabels) {
        painter.save();
        painter.rotate(-90);
    }
    for (const ChartText& label : l.categoryLabels) {
        painter.drawStaticText(toQPoint(label.topLeft),
                               m_texts.get(label.text, f, l.verticalLabels));
    }
    if (l.verticalLabels) {
        painter.restore();
    }

    // Legend item s takes the colour of series s + 1.
    for (std::size_t s = 0; s < l.legend.size(); ++s) {
        const ChartLegendItem& item = l.legend[s];
        const QRect swatch = toQRect(item.swatch);
        painter.fillRect(swatch, seriesColour(static_cast<int>(s) + 1));
        painter.setPen(kAxis);
        // Shrunk by one pixel, because a one-pixel pen drawRect covers width + 1 pixels; this
        // keeps the outline inside the swatch.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        painter.setPen(kText);
        painter.drawStaticText(toQPoint(item.text.topLeft), m_texts.get(item.text.text, f, false));
    }
}

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChart(painter);
}

// Only marks the layout stale: Qt repaints a resized widget itself, and that paint lays the chart
// out anew.
void ChartWidget::resizeEvent(QResizeEvent*) {
    m_layoutValid = false;
}

void ChartWidget::changeEvent(QEvent* event) {
    // Cached texts were prepared with the old font and keyed by text alone, so they are dropped.
    // The layout's heights and widths change as well.
    if (event->type() == QEvent::FontChange) {
        m_texts.clear();
        invalidate();
    }
    QWidget::changeEvent(event);
}

}  // namespace zephyra
