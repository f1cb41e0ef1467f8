// Building the chart's data from the record store.
#include "window/channel_chart.h"

#include "window/chart_scale.h"

namespace zephyra {

namespace {

constexpr int kBarPenWidth = 1;
constexpr int kLinePenWidth = 30;

bool isChannel(int channel) {
    return channel >= 0 && channel < kChannelCount;
}

int rowsToChart(const TelemetryState& state) {
    // The store never holds more than its size; a count beyond it is not charted.
    return std::min(state.RecordCount, kStoreSize);
}

void setCategoryScale(ChartWidget& chart, int rows) {
    if (rows > kAutomaticCategoryRows) {
        const int n = CategoriesPerLabel(rows);
        chart.setCategoryScaleAuto(false);
        chart.setCategoriesPerTick(n);
        chart.setCategoriesPerLabel(n);
    } else {
        chart.setCategoryScaleAuto(true);
    }
}

void setRowLabels(ChartWidget& chart, const TelemetryState& state, int rows) {
    for (int r = 1; r <= rows; ++r) {
        chart.setRowLabel(r, RowLabelOfRxTime(state.RecordStore[r].RxTime));
    }
}

}  // namespace

std::string_view RowLabelOfRxTime(std::string_view rxTime) {
    constexpr std::size_t kStart = 11;
    constexpr std::size_t kLength = 8;
    if (rxTime.size() <= kStart) {
        return {};
    }
    return rxTime.substr(kStart, kLength);
}

bool ChartChannel(ChartWidget& chart, const TelemetryState& state, int channel,
                  const QString& caption, bool bars) {
    const int rows = rowsToChart(state);
    if (rows <= 0 || !isChannel(channel)) {
        return false;
    }
    chart.setRowCount(rows);
    chart.setColumnCount(1);
    chart.setLegendLocation(LegendLocation::Bottom);
    chart.setLegendText(1, caption);
    setCategoryScale(chart, rows);
    chart.setChartType(bars ? ChartType::Bar : ChartType::Line);
    chart.setPenWidth(1, bars ? kBarPenWidth : kLinePenWidth);

    ChartMatrix matrix(rows, 1);
    const auto index = static_cast<std::size_t>(channel);
    for (int r = 1; r <= rows; ++r) {
        matrix.cell(r, 1) = state.RecordStore[r].Values[index];
    }
    chart.setChartData(std::move(matrix));
    setRowLabels(chart, state, rows);
    return true;
}

bool ChartChannelPair(ChartWidget& chart, const TelemetryState& state, int first, int second,
                      const QString& firstCaption, const QString& secondCaption) {
    const int rows = rowsToChart(state);
    if (rows <= 0 || !isChannel(first) || !isChannel(second)) {
        return false;
    }
    chart.setRowCount(rows);
    chart.setColumnCount(2);
    chart.setLegendLocation(LegendLocation::Bottom);
    setCategoryScale(chart, rows);
    chart.setSeriesColour(1, kPairFirstColour);
    chart.setSeriesColour(2, kPairSecondColour);
    chart.setLegendText(1, firstCaption);
    chart.setLegendText(2, secondCaption);

    ChartMatrix matrix(rows, 2);
    const auto firstIndex = static_cast<std::size_t>(first);
    const auto secondIndex = static_cast<std::size_t>(second);
    for (int r = 1; r <= rows; ++r) {
        const TelemetryRecord& record = state.RecordStore[r];
        matrix.cell(r, 1) = record.Values[firstIndex];
        matrix.cell(r, 2) = record.Values[secondIndex];
    }
    chart.setChartData(std::move(matrix));
    setRowLabels(chart, state, rows);
    return true;
}

}  // namespace zephyra
