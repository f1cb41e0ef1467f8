// The history chart widget: the layout places things, the painter draws them, this file turns
// the pointer's gestures into views.
#include "window/history_chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "files/file_io.h"
#include "window/history_painter.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

/// A drag shorter than this is a click.
constexpr int kDragThreshold = 4;
/// One wheel notch shows this much of the span.
constexpr double kNotchFactor = 0.8;

/// The chart never leaves 1900 to 2300, far beyond any beacon, so that no time overflows.
constexpr std::int64_t kEarliestTime = -2208988800000;  // 1900-01-01
// keepInRange clamps the view's start to this limit minus the span, so the view's end never passes
// it.
constexpr std::int64_t kLatestTime = 10413792000000;    // 2300-01-01

/// Keeps the span between the shortest and the longest and the view between the limits.
void keepInRange(HistoryView& view) {
    // The span is clamped before the start, so that the start's clamp below leaves room for the
    // whole span.
    const std::int64_t span = std::clamp(view.to - view.from, kShortestSpan, kLongestSpan);
    // Only a clamped span is recentred on the old middle. For example, 0 to 4000 widens to
    // kShortestSpan: the middle is 2000, so the view becomes -3000 to 7000.
    if (view.to - view.from != span) {
        const std::int64_t middle = view.from + (view.to - view.from) / 2;
        view.from = middle - span / 2;
    }
    // The start is clamped so that the span fits between the limits. Setting `to` from `from`
    // keeps the span exact.
    view.from = std::clamp(view.from, kEarliestTime, kLatestTime - span);
    view.to = view.from + span;
}

}  // namespace

// Turns the column into a time and finds its place in the sorted times. Only the beacon at or
// after that time and the one before it can be nearest, so at most two are weighed.
std::optional<std::size_t> NearestBeacon(const HistoryData& data, const HistoryView& view,
                                         const HistoryChartLayout& layout, double column,
                                         double reach) {
    const auto& times = data.times;
    // With no beacons, or no ticked channel to read out, nothing can be hovered.
    if (times.empty() || view.channels.empty()) {
        return std::nullopt;
    }
    const std::int64_t time = layout.timeAt(column, view);
    const auto above = std::lower_bound(times.begin(), times.end(), time);
    std::optional<std::size_t> best;
    // Starting at `reach`, no beacon farther than `reach` pixels is ever taken.
    double bestDistance = reach;
    const auto consider = [&](std::vector<std::int64_t>::const_iterator at) {
        // Beacons outside the visible span are never hovered, even within reach.
        if (*at < view.from || *at > view.to) {
            return;
        }
        const double distance = std::abs(layout.columnOf(*at, view) - column);
        // The test is `<=` and the earlier beacon is weighed second, so a tie goes to it. With the
        // column at 100 and beacons at 96 and 104, the one at 96 wins.
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<std::size_t>(at - times.begin());
        }
    };
    if (above != times.end()) {
        consider(above);
    }
    if (above != times.begin()) {
        consider(std::prev(above));
    }
    return best;
}

// Builds the text as the time with " UTC", then three spaces, the caption, the value and the unit
// for each channel, then the file's name.
std::string ReadoutText(const HistoryData& data, const HistoryView& view, std::size_t index) {
    std::string text = RegionalUtcTimeText(view.formats, data.times[index]) + " UTC";
    for (const int channel : view.channels) {
        const auto& values = data.values[static_cast<std::size_t>(channel)];
        // A column whose length differs from the times holds no value per beacon, so it is left
        // out.
        if (values.size() != data.times.size()) {
            continue;
        }
        const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
        text += "   ";
        text += info.caption;
        text += ' ';
        text += HistoryValueText(view.formats, channel, values[index]);
        if (!info.unit.empty()) {
            text += ' ';
            text += info.unit;
        }
    }
    // A beacon with no file index falls back to 0. The name is added only when that index lies
    // within fileNames.
    const std::uint32_t file = index < data.files.size() ? data.files[index] : 0;
    if (file < data.fileNames.size()) {
        text += "   ";
        text += FileNameOf(data.fileNames[file]);
    }
    return text;
}

// Scales the time before and after `time` by the same factor, so `time` keeps its column. With a
// view of 0 to 1000, `time` at 250 and factor 0.8, the view becomes 50 to 850.
void ZoomAround(HistoryView& view, std::int64_t time, double factor) {
    const double before = static_cast<double>(time - view.from);
    const double after = static_cast<double>(view.to - time);
    // Held to the longest span before it turns back into whole milliseconds.
    const double span = before + after;
    const double longest = static_cast<double>(kLongestSpan);
    // Lowers the factor so that the new span is at most kLongestSpan.
    if (span > 0 && span * factor > longest) {
        factor = longest / span;
    }
    view.from = time - static_cast<std::int64_t>(std::llround(before * factor));
    view.to = time + static_cast<std::int64_t>(std::llround(after * factor));
    // This can widen a span that is too short, or shift one near a limit, so `time` may move off
    // its column.
    keepInRange(view);
}

// The rubber band is a child of the widget, so Qt deletes it with the chart.
HistoryChartView::HistoryChartView(const HistoryData& data, const Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_data(&data),
      m_clock(clock),
      m_band(new QRubberBand(QRubberBand::Rectangle, this)) {
    setObjectName("HistoryChart");
    // Moves without a pressed button then reach mouseMoveEvent, which drives the hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    // Qt then skips erasing the background, so the chart's paint must cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ShowWholeRange(*m_data, m_view, m_clock);
}

// The hovered index may not exist in the new data, so the hover is cleared. The span is kept, so
// viewChanged is not emitted.
void HistoryChartView::setData(const HistoryData& data) {
    m_data = &data;
    setHovered(std::nullopt);
    update();
}

void HistoryChartView::setView(const HistoryView& view) {
    m_view = view;
    keepInRange(m_view);
    changed();
}

// The readout lists the ticked channels, so the hover is cleared. The span is unchanged, so only a
// repaint follows.
void HistoryChartView::setChannels(std::vector<int> channels) {
    m_view.channels = std::move(channels);
    setHovered(std::nullopt);
    update();
}

void HistoryChartView::setGap(std::int64_t gap) {
    m_view.gap = gap;
    update();
}

void HistoryChartView::showWholeRange() {
    ShowWholeRange(*m_data, m_view, m_clock);
    changed();
}

// Measures with the widget's font, while paintEvent measures with its painter's.
HistoryChartLayout HistoryChartView::chartLayout() const {
    return LayOutHistoryChart(width(), height(), *m_data, m_view, MeasureOf(fontMetrics()));
}

// One notch gives a factor of 0.8, which zooms in. Minus one notch gives 1.25, which zooms out,
// and half a notch from a fine wheel gives about 0.89.
void HistoryChartView::wheelAt(double column, double steps) {
    const HistoryChartLayout layout = chartLayout();
    ZoomAround(m_view, layout.timeAt(column, m_view), std::pow(kNotchFactor, steps));
    changed();
}

// Pixels become milliseconds at the plot's scale. With a plot 500 wide showing 60000 ms, a drag of
// 50 pixels to the right moves the view 6000 ms earlier, so the lines follow the pointer.
void HistoryChartView::panBy(double pixels) {
    const HistoryChartLayout layout = chartLayout();
    const auto shift = static_cast<std::int64_t>(
        std::llround(pixels / layout.plot.width * static_cast<double>(m_view.to - m_view.from)));
    m_view.from -= shift;
    m_view.to -= shift;
    keepInRange(m_view);
    changed();
}

// The columns may come in either order. A band under kShortestSpan is widened about its middle by
// keepInRange.
void HistoryChartView::zoomToColumns(double a, double b) {
    const HistoryChartLayout layout = chartLayout();
    const std::int64_t from = layout.timeAt(std::min(a, b), m_view);
    const std::int64_t to = layout.timeAt(std::max(a, b), m_view);
    m_view.from = from;
    m_view.to = to;
    keepInRange(m_view);
    changed();
}

void HistoryChartView::hoverAt(QPoint point) {
    const HistoryChartLayout layout = chartLayout();
    if (!ToQRect(layout.plot).contains(point)) {
        setHovered(std::nullopt);
        return;
    }
    // Uses the default reach of 12 pixels.
    setHovered(NearestBeacon(*m_data, m_view, layout, point.x()));
}

// Acts only when beacons exist and `previousLast` sat inside the view, at or before its right
// edge.
void HistoryChartView::followNewBeacons(std::optional<std::int64_t> previousLast) {
    if (m_data->times.empty()) {
        return;
    }
    const std::int64_t newest = m_data->times.back();
    // No earlier last beacon means the history was empty, so the whole new range is shown.
    if (!previousLast) {
        showWholeRange();
        return;
    }
    if (*previousLast < m_view.from || *previousLast > m_view.to || newest <= m_view.to) {
        update();  // the right edge is elsewhere, or the newcomer is already in view
        return;
    }
    // A view that began at or before the first beacon showed the whole range, so the whole range
    // is laid out again with its margins. Any other view keeps its span and ends exactly on the
    // newest beacon.
    if (m_view.from <= m_data->times.front()) {
        ShowWholeRange(*m_data, m_view, m_clock);  // the whole range stays whole
    } else {
        const std::int64_t span = m_view.to - m_view.from;
        m_view.to = newest;
        m_view.from = newest - span;
    }
    keepInRange(m_view);
    changed();
}

// Every change of span moves the beacons' columns, so the hover is cleared before the repaint and
// the signal.
void HistoryChartView::changed() {
    setHovered(std::nullopt);
    update();
    emit viewChanged();
}

// The same index emits nothing. No index emits an empty text, which clears the readout.
void HistoryChartView::setHovered(std::optional<std::size_t> index) {
    if (index == m_hovered) {
        return;
    }
    m_hovered = index;
    update();
    emit readoutChanged(index ? ToQString(ReadoutText(*m_data, m_view, *index)) : QString());
}

// Lays the chart out anew with the painter's font, then draws the hover marks over it.
void HistoryChartView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const HistoryChartLayout layout =
        LayOutHistoryChart(width(), height(), *m_data, m_view, MeasureOf(painter.fontMetrics()));
    PaintHistoryChart(painter, layout, TraceHistoryLines(*m_data, m_view, layout));
    if (m_hovered) {
        if (const auto marks = LayOutHover(*m_data, m_view, layout, *m_hovered)) {
            PaintHistoryHover(painter, layout, *marks);
        }
    }
}

// The Left key pans by a positive tenth, which shows earlier times, and Right pans by a negative
// one. Other keys go to QWidget and are not accepted here.
void HistoryChartView::keyPressEvent(QKeyEvent* event) {
    const QRect plot = ToQRect(chartLayout().plot);
    const double centre = plot.center().x();
    const double tenth = plot.width() / 10.0;
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            wheelAt(centre, 1);
            break;
        case Qt::Key_Minus:
            wheelAt(centre, -1);
            break;
        case Qt::Key_Left:
            panBy(tenth);
            break;
        case Qt::Key_Right:
            panBy(-tenth);
            break;
        case Qt::Key_Home:
            showWholeRange();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void HistoryChartView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 units for a usual wheel notch. Finer devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    // A purely horizontal scroll zooms nothing but is still accepted.
    if (steps != 0) {
        wheelAt(event->position().x(), steps);
    }
    event->accept();
}

// The right button, or Shift with the left, draws a band. A plain left press pans, and other
// buttons leave the drag as it was.
void HistoryChartView::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->position().toPoint();
    m_lastPanX = event->position().x();
    const bool band =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) != 0);
    if (band) {
        m_drag = Drag::Band;
        m_band->setGeometry(QRect(m_pressAt, QSize()));
        m_band->show();
    } else if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void HistoryChartView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    switch (m_drag) {
        case Drag::Pan:
            // Pans by the move since the last event, then records the position, so the view
            // follows the pointer step by step.
            panBy(event->position().x() - m_lastPanX);
            m_lastPanX = event->position().x();
            break;
        case Drag::Band: {
            const QRect plot = ToQRect(chartLayout().plot);
            // The band spans the plot's full height, and only its horizontal extent follows the
            // pointer.
            m_band->setGeometry(
                QRect(QPoint(m_pressAt.x(), plot.top()), QPoint(at.x(), plot.bottom()))
                    .normalized());
            break;
        }
        case Drag::None:
            hoverAt(at);
            break;
    }
    event->accept();
}

void HistoryChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drag == Drag::Band) {
        m_band->hide();
        const double x = event->position().x();
        // A band narrower than kDragThreshold counts as a click and does not zoom.
        if (std::abs(x - m_pressAt.x()) >= kDragThreshold) {
            zoomToColumns(m_pressAt.x(), x);
        }
    }
    m_drag = Drag::None;
    unsetCursor();
    event->accept();
}

// During a drag the hover is kept, even when the pointer leaves the widget.
void HistoryChartView::leaveEvent(QEvent* event) {
    if (m_drag == Drag::None) {
        setHovered(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

}  // namespace zephyra
