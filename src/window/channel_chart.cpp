// Building the chart's data from the record store.
#include "window/channel_chart.h"

#include <initializer_list>

#include "window/chart_scale.h"

namespace zephyra {

namespace {

constexpr int kBarPenWidth = 1;
constexpr int kLinePenWidth = 30;

int rowsToChart(const TelemetryState& state) {
    // The store never holds more than its size; a count beyond it is not charted.
    return std::min(state.RecordCount, kStoreSize);
}

/// Rows, `columns` series along the bottom legend and the category spacing.
void prepareChart(ChartWidget& chart, int rows, int columns) {
    chart.setRowCount(rows);
    chart.setColumnCount(columns);
    chart.setLegendLocation(LegendLocation::Bottom);
    if (rows > kAutomaticCategoryRows) {
        const int n = CategoriesPerLabel(rows);
        chart.setCategoryScaleAuto(false);
        chart.setCategoriesPerTick(n);
        chart.setCategoriesPerLabel(n);
    } else {
        chart.setCategoryScaleAuto(true);
    }
}

/// Hands over the values of `channels` in records 1..rows, a series each, and labels the rows
/// with the records' times of day.
void fillChart(ChartWidget& chart, const TelemetryState& state, int rows,
               std::initializer_list<int> channels) {
    ChartMatrix matrix(rows, static_cast<int>(channels.size()));
    for (int r = 1; r <= rows; ++r) {
        int column = 1;
        for (const int channel : channels) {
            matrix.cell(r, column++) =
                state.RecordStore[r].Values[static_cast<std::size_t>(channel)];
        }
    }
    chart.setChartData(std::move(matrix));
    for (int r = 1; r <= rows; ++r) {
        chart.setRowLabel(r, RowLabelOfRxTime(state.RecordStore[r].RxTime));
    }
}

/// The byte offset `count` characters after `from` in UTF-8 `text`, or its end. A character
/// is a lead byte with the continuation bytes after it, so a sequence is never split.
std::size_t skipCharacters(std::string_view text, std::size_t from, std::size_t count) {
    const auto continuation = [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
    };
    std::size_t at = from;
    for (; count > 0 && at < text.size(); --count) {
        ++at;
        while (at < text.size() && continuation(text[at])) {
            ++at;
        }
    }
    return at;
}

}  // namespace

std::string_view RowLabelOfRxTime(std::string_view rxTime) {
    constexpr std::size_t kStart = 11;
    constexpr std::size_t kLength = 8;
    const std::size_t begin = skipCharacters(rxTime, 0, kStart);
    const std::size_t end = skipCharacters(rxTime, begin, kLength);
    return rxTime.substr(begin, end - begin);
}

bool ChartChannel(ChartWidget& chart, const TelemetryState& state, int channel,
                  const QString& caption, bool bars) {
    const int rows = rowsToChart(state);
    if (rows <= 0 || !IsChannel(channel)) {
        return false;
    }
    prepareChart(chart, rows, 1);
    chart.setLegendText(1, caption);
    chart.setChartType(bars ? ChartType::Bar : ChartType::Line);
    chart.setPenWidth(1, bars ? kBarPenWidth : kLinePenWidth);
    fillChart(chart, state, rows, {channel});
    return true;
}

bool ChartChannelPair(ChartWidget& chart, const TelemetryState& state, int first, int second,
                      const QString& firstCaption, const QString& secondCaption) {
    const int rows = rowsToChart(state);
    if (rows <= 0 || !IsChannel(first) || !IsChannel(second)) {
        return false;
    }
    prepareChart(chart, rows, 2);
    chart.setSeriesColour(1, kPairFirstColour);
    chart.setSeriesColour(2, kPairSecondColour);
    chart.setLegendText(1, firstCaption);
    chart.setLegendText(2, secondCaption);
    fillChart(chart, state, rows, {first, second});
    return true;
}

}  // namespace zephyra
