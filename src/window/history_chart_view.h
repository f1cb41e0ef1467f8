// The history window's chart: lays a HistoryData out, paints it through the history painter
// and turns the wheel, drags and the pointer into zoom, pan, rubber-band zoom and the hover
// readout.
#pragma once

#include <QPoint>
#include <QRubberBand>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "window/history_chart_layout.h"

namespace zephyra {

/// The shortest and the longest span the chart zooms to.
inline constexpr std::int64_t kShortestSpan = 10 * kMillisecondsPerSecond;
inline constexpr std::int64_t kLongestSpan = 200LL * 366 * kMillisecondsPerDay;

/// The beacon nearest to pixel column `column` of `layout` among the visible ones, when it
/// lies at most `reach` pixels away; else no value.
std::optional<std::size_t> NearestBeacon(const HistoryData& data, const HistoryView& view,
                                         const HistoryChartLayout& layout, double column,
                                         double reach = 12);

/// The hover readout of beacon `index`: its reception time in UTC, the value of each ticked
/// channel with its unit, and the name of the file it came from.
std::string ReadoutText(const HistoryData& data, const HistoryView& view, std::size_t index);

/// `view` zoomed by `factor` (below 1 zooms in) around the time at `time`, within the shortest
/// and the longest span and the years 1900 to 2300.
void ZoomAround(HistoryView& view, std::int64_t time, double factor);

class HistoryChartView : public QWidget {
    Q_OBJECT
public:
    /// `data` must outlive the chart or be replaced by setData before it goes; `clock`, which
    /// tells where an empty history's whole range lies, must outlive it.
    HistoryChartView(const HistoryData& data, const Clock& clock, QWidget* parent = nullptr);

    void setData(const HistoryData& data);
    const HistoryData& data() const { return *m_data; }
    const HistoryView& view() const { return m_view; }
    /// Shows `view` and repaints.
    void setView(const HistoryView& view);
    /// The channels, as ticked, and the gap that breaks the line.
    void setChannels(std::vector<int> channels);
    void setGap(std::int64_t gap);
    /// Shows everything from the first beacon to the last.
    void showWholeRange();
    /// The layout of the chart at its present size and font.
    HistoryChartLayout chartLayout() const;

    // What the pointer does.
    /// The wheel: zooms around pixel column `column` by `steps` notches (positive zooms in).
    void wheelAt(double column, double steps);
    /// A drag by `pixels` columns moves the visible span with the pointer.
    void panBy(double pixels);
    /// A rubber band from column `a` to column `b` shows its span.
    void zoomToColumns(double a, double b);
    /// The pointer at `point`: the readout of the nearest beacon, or none.
    void hoverAt(QPoint point);
    /// The beacon the readout shows, if any.
    std::optional<std::size_t> hovered() const { return m_hovered; }

    /// Keeps the right edge on the newest beacon after `previousLast`, the time of the last
    /// beacon before new ones came, when that edge was in view.
    void followNewBeacons(std::optional<std::int64_t> previousLast);

signals:
    /// The readout text changed (empty: the pointer is on no beacon).
    void readoutChanged(const QString& text);
    /// The visible span changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    /// + and - zoom around the middle, the arrows move by a tenth, Home shows the whole range.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void changed();
    void setHovered(std::optional<std::size_t> index);

    const HistoryData* m_data;
    const Clock& m_clock;
    HistoryView m_view;
    std::optional<std::size_t> m_hovered;

    enum class Drag { None, Pan, Band };
    Drag m_drag = Drag::None;
    QPoint m_pressAt;
    double m_lastPanX = 0;
    QRubberBand* m_band;
};

}  // namespace zephyra
