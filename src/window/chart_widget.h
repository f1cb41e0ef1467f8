// The chart `MSChart1`: a small QPainter chart with the settings the channel chart uses (rows
// and series, a matrix of value texts, row labels, legend, category-axis spacing, bar or line
// type, pen width and colour per series). It keeps the settings and values, has them laid out
// by LayOutChart once per change and paints that layout.
#pragma once

#include <QColor>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "core/regional.h"
#include "window/chart_layout.h"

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
    /// Value texts are read with the decimal separator of `regional`, which must outlive the
    /// chart.
    explicit ChartWidget(const RegionalFormats& regional, QWidget* parent = nullptr);

    void setRowCount(int rows);
    int rowCount() const { return m_values.rows; }
    void setColumnCount(int columns);
    int columnCount() const { return m_values.columns; }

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

    void setLegendLocation(LegendLocation location);
    LegendLocation legendLocation() const { return m_settings.legendLocation; }
    void setLegendText(int series, const QString& text);
    QString legendText(int series) const;

    /// Automatic category spacing, or a label and a tick on every n-th row only.
    void setCategoryScaleAuto(bool automatic);
    bool categoryScaleAuto() const { return m_settings.categoryScaleAuto; }
    void setCategoriesPerLabel(int n);
    int categoriesPerLabel() const { return m_settings.categoriesPerLabel; }
    void setCategoriesPerTick(int n);
    int categoriesPerTick() const { return m_settings.categoriesPerTick; }

    void setChartType(ChartType type);
    ChartType chartType() const { return m_settings.type; }
    void setPenWidth(int series, int width);
    int penWidth(int series) const;
    void setSeriesColour(int series, const QColor& colour);
    QColor seriesColour(int series) const;

    /// The geometry paintChart draws at the widget's current size and font.
    const ChartLayout& layout() const;
    /// Draws the whole chart at this widget's size (the widget's paint, and image rendering).
    void paintChart(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Texts laid out once and kept: labels repeat from one redraw to the next.
    class TextCache {
    public:
        const QStaticText& get(std::string_view text, const QFont& font, bool turned);
        double width(std::string_view text, const QFont& font);
        void clear();

    private:
        QHash<QString, QStaticText> m_upright;
        QHash<QString, QStaticText> m_turned;
    };

    ChartSeries& series(int number);
    void invalidate();
    void resizeCells(int rows, int columns);

    const RegionalFormats& m_regional;
    ChartSettings m_settings;
    ChartValues m_values;
    std::vector<std::string> m_cellTexts;
    std::vector<QColor> m_colours;  ///< set by setSeriesColour; the others take a default
    int m_dataVersion = 0;

    mutable ChartLayout m_layout;
    mutable bool m_layoutValid = false;
    mutable TextCache m_texts;
};

}  // namespace zephyra
