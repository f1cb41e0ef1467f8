// Chart settings, layout and painting.
#include "window/chart_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zephyra {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

const QColor kBackground(255, 255, 255);
const QColor kGrid(226, 226, 226);
const QColor kAxis(96, 96, 96);
const QColor kText(48, 48, 48);

/// Colours of series that no routine has coloured yet.
QColor defaultSeriesColor(int series) {
    static const QColor kColors[] = {QColor(70, 130, 180), QColor(255, 140, 0), QColor(128, 0, 128),
                                     QColor(178, 34, 34)};
    return kColors[static_cast<std::size_t>(series - 1) % std::size(kColors)];
}

// Layout measures, in pixels.
constexpr int kRightMargin = 12;
constexpr int kTickLength = 3;
constexpr int kLabelGap = 4;  // between the axis and its labels
constexpr int kMinLabelSpacing = 8;
constexpr int kMinTickSpacing = 4;
constexpr int kMinGridSpacing = 28;
constexpr int kSwatchSize = 10;
constexpr int kLegendItemGap = 16;
constexpr qsizetype kTextCacheLimit = 4096;

}  // namespace

ChartWidget::ChartWidget(const RegionalFormats& regional, QWidget* parent)
    : QWidget(parent), m_regional(regional) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ChartWidget::Series& ChartWidget::series(int number) {
    while (static_cast<int>(m_series.size()) < number) {
        Series fresh;
        fresh.color = defaultSeriesColor(static_cast<int>(m_series.size()) + 1);
        m_series.push_back(fresh);
    }
    return m_series[static_cast<std::size_t>(number - 1)];
}

const ChartWidget::Series* ChartWidget::findSeries(int number) const {
    if (number < 1 || number > static_cast<int>(m_series.size())) {
        return nullptr;
    }
    return &m_series[static_cast<std::size_t>(number - 1)];
}

void ChartWidget::invalidate() {
    // An invalid layout has asked for a repaint already.
    if (m_layoutValid) {
        m_layoutValid = false;
        update();
    }
}

void ChartWidget::setRowCount(int rows) {
    rows = std::max(rows, 0);
    if (rows == m_rows) {
        return;
    }
    m_rows = rows;
    const std::size_t cells =
        static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns);
    m_cells.resize(cells);
    m_values.resize(cells, kNoValue);
    m_rowLabels.resize(static_cast<std::size_t>(m_rows));
    invalidate();
}

void ChartWidget::setColumnCount(int columns) {
    columns = std::max(columns, 1);
    if (columns == m_columns) {
        return;
    }
    const std::size_t cells = static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(columns);
    std::vector<std::string> texts(cells);
    std::vector<double> values(cells, kNoValue);
    const int kept = std::min(columns, m_columns);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < kept; ++c) {
            const std::size_t from = static_cast<std::size_t>(r * m_columns + c);
            const std::size_t to = static_cast<std::size_t>(r * columns + c);
            texts[to] = std::move(m_cells[from]);
            values[to] = m_values[from];
        }
    }
    m_columns = columns;
    m_cells = std::move(texts);
    m_values = std::move(values);
    invalidate();
}

void ChartWidget::setChartData(ChartMatrix matrix) {
    m_rows = std::max(matrix.rows, 0);
    m_columns = std::max(matrix.columns, 1);
    const std::size_t cells =
        static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns);
    m_cells = std::move(matrix.cells);
    m_cells.resize(cells);
    m_values.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        m_values[i] = ParseValueText(m_regional, m_cells[i]).value_or(kNoValue);
    }
    m_rowLabels.resize(static_cast<std::size_t>(m_rows));
    ++m_dataVersion;
    m_layoutValid = false;
    update();
}

const std::string& ChartWidget::cellText(int row, int column) const {
    static const std::string kEmpty;
    if (row < 1 || row > m_rows || column < 1 || column > m_columns) {
        return kEmpty;
    }
    return m_cells[static_cast<std::size_t>((row - 1) * m_columns + column - 1)];
}

double ChartWidget::cellValue(int row, int column) const {
    if (row < 1 || row > m_rows || column < 1 || column > m_columns) {
        return kNoValue;
    }
    return m_values[static_cast<std::size_t>((row - 1) * m_columns + column - 1)];
}

void ChartWidget::setRowLabel(int row, std::string_view label) {
    if (row < 1 || row > m_rows) {
        return;
    }
    m_rowLabels[static_cast<std::size_t>(row - 1)].assign(label);
    invalidate();
}

const std::string& ChartWidget::rowLabel(int row) const {
    static const std::string kEmpty;
    if (row < 1 || row > m_rows) {
        return kEmpty;
    }
    return m_rowLabels[static_cast<std::size_t>(row - 1)];
}

void ChartWidget::setLegendLocation(int location) {
    m_legendLocation = location;
    invalidate();
}

void ChartWidget::setLegendText(int seriesNumber, const QString& text) {
    if (seriesNumber < 1) {
        return;
    }
    series(seriesNumber).legend = text;
    invalidate();
}

QString ChartWidget::legendText(int seriesNumber) const {
    const Series* s = findSeries(seriesNumber);
    return s != nullptr ? s->legend : QString();
}

void ChartWidget::setCategoryScaleAuto(bool automatic) {
    m_categoryAuto = automatic;
    invalidate();
}

void ChartWidget::setCategoriesPerLabel(int n) {
    m_categoriesPerLabel = std::max(n, 1);
    invalidate();
}

void ChartWidget::setCategoriesPerTick(int n) {
    m_categoriesPerTick = std::max(n, 1);
    invalidate();
}

void ChartWidget::setChartType(int type) {
    m_chartType = type;
    invalidate();
}

void ChartWidget::setPenWidth(int seriesNumber, int width) {
    if (seriesNumber < 1) {
        return;
    }
    series(seriesNumber).penWidth = width;
    invalidate();
}

int ChartWidget::penWidth(int seriesNumber) const {
    const Series* s = findSeries(seriesNumber);
    return s != nullptr ? s->penWidth : 1;
}

void ChartWidget::setSeriesColor(int seriesNumber, const QColor& color) {
    if (seriesNumber < 1) {
        return;
    }
    series(seriesNumber).color = color;
    invalidate();
}

QColor ChartWidget::seriesColor(int seriesNumber) const {
    const Series* s = findSeries(seriesNumber);
    return s != nullptr ? s->color : defaultSeriesColor(std::max(seriesNumber, 1));
}

const ChartWidget::Layout& ChartWidget::layout() const {
    if (!m_layoutValid) {
        buildLayout(m_layout);
        m_layoutValid = true;
    }
    return m_layout;
}

QRect ChartWidget::plotRect() const {
    return layout().plot;
}
ValueScale ChartWidget::valueScale() const {
    return layout().scale;
}
std::vector<int> ChartWidget::labelledRows() const {
    return layout().labelledRows;
}
std::vector<int> ChartWidget::tickRows() const {
    return layout().tickRows;
}
bool ChartWidget::categoryLabelsVertical() const {
    return layout().verticalLabels;
}

const std::vector<QRect>& ChartWidget::barRects(int seriesNumber) const {
    static const std::vector<QRect> kNone;
    const Layout& l = layout();
    if (seriesNumber < 1 || seriesNumber > static_cast<int>(l.bars.size())) {
        return kNone;
    }
    return l.bars[static_cast<std::size_t>(seriesNumber - 1)];
}

const std::vector<QRect>& ChartWidget::paintedRects(int seriesNumber) const {
    static const std::vector<QRect> kNone;
    const Layout& l = layout();
    if (seriesNumber < 1 || seriesNumber > static_cast<int>(l.spans.size())) {
        return kNone;
    }
    return l.spans[static_cast<std::size_t>(seriesNumber - 1)];
}

const std::vector<QLineF>& ChartWidget::lineSegments(int seriesNumber) const {
    static const std::vector<QLineF> kNone;
    const Layout& l = layout();
    if (seriesNumber < 1 || seriesNumber > static_cast<int>(l.lines.size())) {
        return kNone;
    }
    return l.lines[static_cast<std::size_t>(seriesNumber - 1)];
}

const QStaticText& ChartWidget::TextCache::get(const QString& text, const QFont& font,
                                               bool turned) {
    QHash<QString, QStaticText>& cache = turned ? m_turned : m_upright;
    if (cache.size() > kTextCacheLimit) {
        cache.clear();
    }
    auto found = cache.find(text);
    if (found == cache.end()) {
        QStaticText prepared(text);
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        prepared.prepare(turned ? QTransform().rotate(-90) : QTransform(), font);
        found = cache.insert(text, prepared);
    }
    return *found;
}

qreal ChartWidget::TextCache::width(const QString& text, const QFont& font) {
    return get(text, font, false).size().width();
}

void ChartWidget::TextCache::clear() {
    m_upright.clear();
    m_turned.clear();
}

void ChartWidget::placeRows(Layout& out, double categoryWidth) const {
    // Which rows get a label and which a tick; in automatic spacing the labels stand as close
    // as their widths allow, otherwise every n-th row, turned upright when they do not fit
    // side by side.
    out.labelledRows.clear();
    out.tickRows.clear();
    if (m_rows == 0) {
        return;
    }
    const QFont& f = font();
    auto widestLabel = [&](int every) {
        qreal widest = 0;
        for (int r = 1; r <= m_rows; r += every) {
            const std::string& label = m_rowLabels[static_cast<std::size_t>(r - 1)];
            if (!label.empty()) {
                widest = std::max(
                    widest,
                    m_texts.width(
                        QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())), f));
            }
        }
        return widest;
    };

    int labelEvery = 1;
    int tickEvery = 1;
    if (m_categoryAuto) {
        const double needed = widestLabel(1) + kMinLabelSpacing;
        labelEvery = categoryWidth > 0
                         ? std::max(1, static_cast<int>(std::ceil(needed / categoryWidth)))
                         : 1;
        tickEvery = categoryWidth >= kMinTickSpacing ? 1 : labelEvery;
        out.verticalLabels = false;
    } else {
        labelEvery = m_categoriesPerLabel;
        tickEvery = m_categoriesPerTick;
        out.verticalLabels =
            widestLabel(labelEvery) + kMinLabelSpacing > labelEvery * categoryWidth;
    }
    for (int r = 1; r <= m_rows; r += labelEvery) {
        out.labelledRows.push_back(r);
    }
    for (int r = 1; r <= m_rows; r += tickEvery) {
        out.tickRows.push_back(r);
    }
}

namespace {

/// Bars of one colour merged where they stand in the same pixel columns and touch: the same
/// pixels with fewer fills (a thousand rows share a few hundred columns).
std::vector<QRect> mergeBars(const std::vector<QRect>& bars) {
    std::vector<QRect> spans;
    spans.reserve(bars.size());
    for (const QRect& bar : bars) {
        if (!spans.empty()) {
            QRect& last = spans.back();
            if (last.left() == bar.left() && last.width() == bar.width() &&
                bar.top() <= last.bottom() + 1 && last.top() <= bar.bottom() + 1) {
                last = last.united(bar);
                continue;
            }
        }
        spans.push_back(bar);
    }
    return spans;
}

/// A line of segments running left to right, with its lone dots, as pixel columns filled
/// `pen` pixels wide and high around every pixel it passes: merged where neighbouring columns
/// cover the same rows.
std::vector<QRect> rasterizeLine(const std::vector<QLineF>& segments,
                                 const std::vector<QPointF>& dots, int pen) {
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    for (const QLineF& segment : segments) {
        minX = std::min({minX, segment.x1(), segment.x2()});
        maxX = std::max({maxX, segment.x1(), segment.x2()});
    }
    for (const QPointF& dot : dots) {
        minX = std::min(minX, dot.x());
        maxX = std::max(maxX, dot.x());
    }
    if (!(minX <= maxX)) {
        return {};
    }
    const int first = static_cast<int>(std::floor(minX));
    const int count = static_cast<int>(std::floor(maxX)) - first + 1;

    // The rows each column is crossed at, as a range of y.
    std::vector<double> low(static_cast<std::size_t>(count),
                            std::numeric_limits<double>::infinity());
    std::vector<double> high(static_cast<std::size_t>(count),
                             -std::numeric_limits<double>::infinity());
    auto cover = [&](int column, double y0, double y1) {
        const auto i = static_cast<std::size_t>(column - first);
        low[i] = std::min({low[i], y0, y1});
        high[i] = std::max({high[i], y0, y1});
    };
    for (const QLineF& segment : segments) {
        QPointF a = segment.p1();
        QPointF b = segment.p2();
        if (b.x() < a.x()) {
            std::swap(a, b);
        }
        const int c0 = static_cast<int>(std::floor(a.x()));
        const int c1 = static_cast<int>(std::floor(b.x()));
        if (c0 == c1) {
            cover(c0, a.y(), b.y());
            continue;
        }
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        for (int column = c0; column <= c1; ++column) {
            const double xs = std::max(a.x(), static_cast<double>(column));
            const double xe = std::min(b.x(), column + 1.0);
            cover(column, a.y() + (xs - a.x()) * slope, a.y() + (xe - a.x()) * slope);
        }
    }
    for (const QPointF& dot : dots) {
        cover(static_cast<int>(std::floor(dot.x())), dot.y(), dot.y());
    }

    // Widen by the pen: column X takes the rows of columns X - after .. X + before.
    const int before = (pen - 1) / 2;
    const int after = pen - 1 - before;
    std::vector<QRect> rects;
    rects.reserve(static_cast<std::size_t>(count + pen));
    for (int column = first - before; column <= first + count - 1 + after; ++column) {
        double top = std::numeric_limits<double>::infinity();
        double bottom = -top;
        for (int source = column - after; source <= column + before; ++source) {
            if (source >= first && source < first + count) {
                top = std::min(top, low[static_cast<std::size_t>(source - first)]);
                bottom = std::max(bottom, high[static_cast<std::size_t>(source - first)]);
            }
        }
        if (!(top <= bottom)) {
            continue;
        }
        const int y0 = static_cast<int>(std::floor(top)) - before;
        const int y1 = static_cast<int>(std::floor(bottom)) + after;
        if (!rects.empty() && rects.back().right() == column - 1 && rects.back().top() == y0 &&
            rects.back().bottom() == y1) {
            rects.back().setRight(column);
        } else {
            rects.emplace_back(QPoint(column, y0), QPoint(column, y1));
        }
    }
    return rects;
}

}  // namespace

void ChartWidget::buildLayout(Layout& out) const {
    out = Layout{};
    const QFont& f = font();
    const QFontMetrics metrics(f);
    const QRect area = rect();
    const bool bars = m_chartType != kLineChart;
    const int lineHeight = metrics.height();

    // The data's range.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double v : m_values) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }

    bool hasLegend = false;
    for (int s = 1; s <= m_columns; ++s) {
        const Series* found = findSeries(s);
        hasLegend = hasLegend || (found != nullptr && !found->legend.isEmpty());
    }
    const int legendHeight = hasLegend ? lineHeight + 8 : 0;
    const int top = lineHeight / 2 + 4;

    auto scaleFor = [&](int plotHeight) {
        return NiceValueScale(low, high, std::max(1, plotHeight / kMinGridSpacing), bars);
    };
    std::vector<QString> tickTexts;
    auto leftFor = [&](const ValueScale& scale) {
        tickTexts.clear();
        qreal widest = 0;
        for (int i = 0; i <= scale.intervals(); ++i) {
            const std::string text = AxisNumberText(scale.minimum + i * scale.step, scale.decimals,
                                                    m_regional.decimalSeparator);
            tickTexts.push_back(
                QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
            widest = std::max(widest, m_texts.width(tickTexts.back(), f));
        }
        return static_cast<int>(std::ceil(widest)) + kLabelGap + kTickLength + 4;
    };

    // First pass with one line of labels under the axis; upright labels need a taller band,
    // and the scale then follows the smaller plot.
    int labelBand = lineHeight + kTickLength + kLabelGap;
    int plotBottom = area.height() - legendHeight - labelBand;
    ValueScale scale = scaleFor(plotBottom - top);
    int left = leftFor(scale);
    auto categoryWidth = [&](int plotLeft) {
        const int width = std::max(1, area.width() - kRightMargin - plotLeft);
        return m_rows > 0 ? static_cast<double>(width) / m_rows : 0.0;
    };
    placeRows(out, categoryWidth(left));

    qreal widestLabel = 0;
    std::vector<QString> labelTexts;
    labelTexts.reserve(out.labelledRows.size());
    for (const int r : out.labelledRows) {
        const std::string& label = m_rowLabels[static_cast<std::size_t>(r - 1)];
        labelTexts.push_back(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
        if (!label.empty()) {
            widestLabel = std::max(widestLabel, m_texts.width(labelTexts.back(), f));
        }
    }
    if (out.verticalLabels) {
        labelBand = static_cast<int>(std::ceil(widestLabel)) + kTickLength + kLabelGap + 2;
        plotBottom = area.height() - legendHeight - labelBand;
        scale = scaleFor(plotBottom - top);
        left = leftFor(scale);
    }

    out.scale = scale;
    out.plot = QRect(left, top, std::max(1, area.width() - kRightMargin - left),
                     std::max(1, plotBottom - top));
    const QRect& plot = out.plot;
    const double cw = categoryWidth(left);
    const double span = scale.maximum - scale.minimum;
    auto yOf = [&](double v) { return plot.top() + (scale.maximum - v) / span * plot.height(); };
    auto xOf = [&](int row) { return plot.left() + (row - 0.5) * cw; };

    // Value axis: grid lines and labels, once there are rows to measure.
    for (int i = 0; m_rows > 0 && i <= scale.intervals(); ++i) {
        const double y = yOf(scale.minimum + i * scale.step);
        out.gridLines.emplace_back(plot.left(), y, plot.left() + plot.width(), y);
        QString& text = tickTexts[static_cast<std::size_t>(i)];
        const qreal width = m_texts.width(text, f);
        out.valueLabels.push_back(
            {QPointF(plot.left() - kLabelGap - kTickLength - width, y - lineHeight / 2.0),
             std::move(text)});
    }

    // Category axis: ticks and labels.
    const double axisY = plot.top() + plot.height();
    for (const int r : out.tickRows) {
        out.ticks.emplace_back(xOf(r), axisY, xOf(r), axisY + kTickLength);
    }
    const double below = axisY + kTickLength + kLabelGap;
    for (std::size_t i = 0; i < out.labelledRows.size(); ++i) {
        QString& text = labelTexts[i];
        if (text.isEmpty()) {
            continue;
        }
        const double x = xOf(out.labelledRows[i]);
        const qreal width = m_texts.width(text, f);
        if (out.verticalLabels) {
            // Turned a quarter to the left: x runs upwards, y to the right; the label ends
            // at the axis.
            out.categoryLabels.push_back(
                {QPointF(-(below + width), x - lineHeight / 2.0), std::move(text)});
        } else {
            out.categoryLabels.push_back({QPointF(x - width / 2.0, below), std::move(text)});
        }
    }

    // The series.
    const double baseline = std::clamp(0.0, scale.minimum, scale.maximum);
    const double baseY = yOf(baseline);
    const auto columns = static_cast<std::size_t>(m_columns);
    out.bars.resize(columns);
    out.spans.resize(columns);
    out.lines.resize(columns);
    out.dots.resize(columns);
    const double group = cw * (m_columns == 1 ? 0.6 : 0.8);
    const double barWidth = group / m_columns;
    for (int c = 0; c < m_columns; ++c) {
        const auto series = static_cast<std::size_t>(c);
        auto& rects = out.bars[series];
        auto& lines = out.lines[series];
        auto& dots = out.dots[series];
        bool previousValid = false;
        QPointF previous;
        for (int r = 1; r <= m_rows; ++r) {
            const double v = m_values[static_cast<std::size_t>((r - 1) * m_columns + c)];
            if (!std::isfinite(v)) {
                previousValid = false;
                continue;
            }
            const double y = yOf(v);
            if (!bars) {
                // Segments between neighbouring values; a value between two gaps is a dot.
                const QPointF point(xOf(r), y);
                const double next = r < m_rows
                                        ? m_values[static_cast<std::size_t>(r * m_columns + c)]
                                        : std::numeric_limits<double>::quiet_NaN();
                if (previousValid) {
                    lines.emplace_back(previous, point);
                } else if (!std::isfinite(next)) {
                    dots.push_back(point);
                }
                previous = point;
                previousValid = true;
                continue;
            }
            if (v == baseline) {
                continue;
            }
            const double x0 = xOf(r) - group / 2 + c * barWidth;
            const int left0 = static_cast<int>(std::floor(x0));
            const int right0 = std::max(left0 + 1, static_cast<int>(std::floor(x0 + barWidth)));
            const int top0 = static_cast<int>(std::lround(std::min(y, baseY)));
            int bottom0 = static_cast<int>(std::lround(std::max(y, baseY)));
            if (bottom0 == top0) {
                bottom0 = top0 + 1;
            }
            rects.emplace_back(left0, top0, right0 - left0, bottom0 - top0);
        }
        if (bars) {
            out.spans[series] = mergeBars(rects);
        } else if (static_cast<int>(lines.size()) > plot.width() / 2) {
            // Several segments to a pixel: filled pixel columns look the same as smoothed
            // segments and cost a fraction.
            const int pen = std::max(1, penWidth(c + 1) / kPenUnitsPerPixel);
            out.spans[series] = rasterizeLine(lines, dots, pen);
            lines.clear();
            dots.clear();
        }
    }

    // Legend along the bottom edge, centred.
    if (hasLegend) {
        qreal total = 0;
        std::vector<qreal> widths;
        for (int s = 1; s <= m_columns; ++s) {
            widths.push_back(m_texts.width(legendText(s), f));
            total += kSwatchSize + 4 + widths.back() + (s > 1 ? kLegendItemGap : 0);
        }
        qreal x = std::floor((area.width() - total) / 2);
        const int middle = area.height() - legendHeight / 2;
        for (int s = 1; s <= m_columns; ++s) {
            out.swatches.emplace_back(static_cast<int>(x), middle - kSwatchSize / 2, kSwatchSize,
                                      kSwatchSize);
            x += kSwatchSize + 4;
            out.legendTexts.push_back({QPointF(x, middle - lineHeight / 2.0), legendText(s)});
            x += widths[static_cast<std::size_t>(s - 1)] + kLegendItemGap;
        }
    }
}

void ChartWidget::paintChart(QPainter& painter) const {
    const Layout& l = layout();
    const QFont& f = font();
    painter.fillRect(rect(), kBackground);
    painter.setFont(f);

    painter.setPen(kGrid);
    painter.drawLines(l.gridLines.data(), static_cast<int>(l.gridLines.size()));

    for (std::size_t c = 0; c < l.spans.size(); ++c) {
        const QColor color = seriesColor(static_cast<int>(c) + 1);
        for (const QRect& span : l.spans[c]) {
            painter.fillRect(span, color);
        }
    }
    for (std::size_t c = 0; c < l.lines.size(); ++c) {
        const auto& lines = l.lines[c];
        const auto& dots = l.dots[c];
        if (lines.empty() && dots.empty()) {
            continue;
        }
        const int series = static_cast<int>(c) + 1;
        const QColor color = seriesColor(series);
        const double width = std::max(1, penWidth(series) / kPenUnitsPerPixel);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Each segment on its own, with square ends that cover the joints: one polyline of
        // many points is many times slower to fill.
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const QPointF& dot : dots) {
            painter.drawEllipse(dot, width / 2 + 1, width / 2 + 1);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // Axes: the value axis on the left, the category axis at the bottom, and the zero line
    // where the scale crosses zero.
    const QRect& plot = l.plot;
    const int axisY = plot.top() + plot.height();
    painter.setPen(kAxis);
    painter.drawLine(plot.left(), plot.top(), plot.left(), axisY);
    painter.drawLine(plot.left(), axisY, plot.left() + plot.width(), axisY);
    if (l.scale.minimum < 0 && l.scale.maximum > 0) {
        const double zeroY =
            plot.top() + l.scale.maximum / (l.scale.maximum - l.scale.minimum) * plot.height();
        painter.drawLine(QPointF(plot.left(), zeroY), QPointF(plot.left() + plot.width(), zeroY));
    }
    painter.drawLines(l.ticks.data(), static_cast<int>(l.ticks.size()));

    painter.setPen(kText);
    for (const Text& label : l.valueLabels) {
        painter.drawStaticText(label.topLeft, m_texts.get(label.text, f, false));
    }
    if (l.verticalLabels) {
        painter.save();
        painter.rotate(-90);
    }
    for (const Text& label : l.categoryLabels) {
        painter.drawStaticText(label.topLeft, m_texts.get(label.text, f, l.verticalLabels));
    }
    if (l.verticalLabels) {
        painter.restore();
    }

    for (std::size_t s = 0; s < l.swatches.size(); ++s) {
        painter.fillRect(l.swatches[s], seriesColor(static_cast<int>(s) + 1));
        painter.setPen(kAxis);
        painter.drawRect(l.swatches[s].adjusted(0, 0, -1, -1));
        painter.setPen(kText);
        painter.drawStaticText(l.legendTexts[s].topLeft,
                               m_texts.get(l.legendTexts[s].text, f, false));
    }
}

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChart(painter);
}

void ChartWidget::resizeEvent(QResizeEvent*) {
    m_layoutValid = false;
}

void ChartWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_texts.clear();
        invalidate();
    }
    QWidget::changeEvent(event);
}

}  // namespace zephyra
