// The channel chart: puts one channel, or a pair of related channels, of the records
// 1..RecordCount into the chart, with the record's time of day under each row.
#pragma once

#include <QString>
#include <string_view>

#include "core/telemetry_state.h"
#include "window/chart_widget.h"

namespace zephyra {

/// The fill colours of the pair chart's two series.
inline const QColor kPairFirstColour(70, 130, 180);
inline const QColor kPairSecondColour(34, 139, 34);

/// The row label of a record: the 8 characters of its reception time from the 12th on (the
/// time of day of "yyyy-MM-dd HH:mm:ss..."), fewer when the text is shorter. Characters are
/// counted in UTF-8 code points.
std::string_view RowLabelOfRxTime(std::string_view rxTime);

/// Charts `channel` as bars or as a line, its caption in the legend. Returns false, leaving
/// the chart as it was, when there are no records or no such channel.
bool ChartChannel(ChartWidget& chart, const TelemetryState& state, int channel,
                  const QString& caption, bool bars);

/// Charts `first` and `second` side by side in the pair colours, keeping the chart type and
/// pen widths. Returns false, leaving the chart as it was, when there are no records or no
/// such channels.
bool ChartChannelPair(ChartWidget& chart, const TelemetryState& state, int first, int second,
                      const QString& firstCaption, const QString& secondCaption);

}  // namespace zephyra
