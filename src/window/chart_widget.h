// The chart `MSChart1`: a small QPainter chart with the settings the channel chart uses (rows
// and series, a matrix of value texts, row labels, legend, category-axis spacing, bar or line
// type, pen width and colour per series). Geometry is worked out once per change and the
// painting only draws it.
#pragma once

#include <QColor>
#include <QHash>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "core/regional.h"
#include "window/chart_scale.h"

namespace zephyra {

/// Value texts of `rows` × `columns` cells; rows and columns count from 1.
struct ChartMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<std::string> cells;  ///< row by row

    ChartMatrix() = default;
    ChartMatrix(int rowCount, int columnCount)
        : rows(rowCount),
          columns(columnCount),
          cells(static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(columnCount)) {}
    std::string& cell(int row, int column) { return cells[index(row, column)]; }
    const std::string& cell(int row, int column) const { return cells[index(row, column)]; }

private:
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1);
    }
};

class ChartWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarChart = 1;   ///< two-dimensional bars
    static constexpr int kLineChart = 3;  ///< two-dimensional lines
    static constexpr int kLegendBottom = 5;
    /// A pen width of 10 draws a line one pixel wide (30 gives 3 pixels).
    static constexpr int kPenUnitsPerPixel = 10;

    /// Value texts are read with the decimal separator of `regional`, which must outlive the
    /// chart.
    explicit ChartWidget(const RegionalFormats& regional, QWidget* parent = nullptr);

    void setRowCount(int rows);
    int rowCount() const { return m_rows; }
    void setColumnCount(int columns);
    int columnCount() const { return m_columns; }

    /// Hands over the whole data matrix; row and column counts follow it. Texts that are not
    /// numbers are gaps.
    void setChartData(ChartMatrix matrix);
    const std::string& cellText(int row, int column) const;
    /// The plotted value of a cell; not a number for a gap.
    double cellValue(int row, int column) const;
    /// How many times data were handed over: tells a redraw from none.
    int dataVersion() const { return m_dataVersion; }

    void setRowLabel(int row, std::string_view label);
    const std::string& rowLabel(int row) const;

    void setLegendLocation(int location);
    int legendLocation() const { return m_legendLocation; }
    void setLegendText(int series, const QString& text);
    QString legendText(int series) const;

    /// Automatic category spacing, or a label and a tick on every n-th row only.
    void setCategoryScaleAuto(bool automatic);
    bool categoryScaleAuto() const { return m_categoryAuto; }
    void setCategoriesPerLabel(int n);
    int categoriesPerLabel() const { return m_categoriesPerLabel; }
    void setCategoriesPerTick(int n);
    int categoriesPerTick() const { return m_categoriesPerTick; }

    void setChartType(int type);
    int chartType() const { return m_chartType; }
    void setPenWidth(int series, int width);
    int penWidth(int series) const;
    void setSeriesColor(int series, const QColor& color);
    QColor seriesColor(int series) const;

    /// Draws the whole chart at this widget's size (the widget's paint, and image rendering).
    void paintChart(QPainter& painter) const;

    // What the last layout drew, for tests and benchmarks.
    QRect plotRect() const;
    ValueScale valueScale() const;
    std::vector<int> labelledRows() const;
    std::vector<int> tickRows() const;
    bool categoryLabelsVertical() const;
    /// One bar per row with a value.
    const std::vector<QRect>& barRects(int series) const;
    /// The rectangles filled in the series' colour: the bars merged where they share pixels,
    /// or a line with several segments to a pixel as filled pixel columns.
    const std::vector<QRect>& paintedRects(int series) const;
    /// The segments of a line drawn smoothed (none where it is filled as pixel columns).
    const std::vector<QLineF>& lineSegments(int series) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Series {
        QString legend;
        QColor color;
        int penWidth = 1;
    };
    struct Text {
        QPointF topLeft;
        QString text;
    };
    struct Layout {
        QRect plot;
        ValueScale scale;
        std::vector<QLineF> gridLines;
        std::vector<Text> valueLabels;
        std::vector<int> labelledRows;
        std::vector<int> tickRows;
        std::vector<QLineF> ticks;
        bool verticalLabels = false;
        std::vector<Text> categoryLabels;       // in the frame turned a quarter left when vertical
        std::vector<std::vector<QRect>> bars;   // one per row with a value, per series
        std::vector<std::vector<QRect>> spans;  // filled: merged bars, or a dense line
        std::vector<std::vector<QLineF>> lines;
        std::vector<std::vector<QPointF>> dots;
        std::vector<QRect> swatches;
        std::vector<Text> legendTexts;
    };
    /// Texts laid out once and kept: labels repeat from one redraw to the next.
    class TextCache {
    public:
        const QStaticText& get(const QString& text, const QFont& font, bool turned);
        qreal width(const QString& text, const QFont& font);
        void clear();

    private:
        QHash<QString, QStaticText> m_upright;
        QHash<QString, QStaticText> m_turned;
    };

    Series& series(int number);
    const Series* findSeries(int number) const;
    void invalidate();
    const Layout& layout() const;
    void buildLayout(Layout& out) const;
    void placeRows(Layout& out, double categoryWidth) const;

    const RegionalFormats& m_regional;
    int m_rows = 0;
    int m_columns = 1;
    std::vector<std::string> m_cells;
    std::vector<double> m_values;
    std::vector<std::string> m_rowLabels;
    int m_dataVersion = 0;
    int m_legendLocation = kLegendBottom;
    std::vector<Series> m_series;
    bool m_categoryAuto = true;
    int m_categoriesPerLabel = 1;
    int m_categoriesPerTick = 1;
    int m_chartType = kBarChart;

    mutable Layout m_layout;
    mutable bool m_layoutValid = false;
    mutable TextCache m_texts;
};

}  // namespace zephyra
