// The picture --plot draws: the view of the chosen channels over the asked span with its title
// and the note of when it was made, and the painter that draws it without a display as a PNG
// or an SVG picture.
#pragma once

#include <QSize>
#include <string>

#include "app/command_line.h"
#include "app/plot_run.h"
#include "core/clock.h"
#include "core/regional.h"
#include "sources/history.h"
#include "window/history_chart_layout.h"

namespace zephyra {

/// What --plot shows of `data`: the channels of `request` ticked in their order (so at most
/// two units stand), from the first beacon to the last with TimeMargin at each end (the hour
/// before `clock`'s now without any) unless request.from or request.to say otherwise (an open
/// end then gets the margin of the span that results), a minute when that leaves no span;
/// labels in the `regional` forms; request.title as one line (control characters made blanks),
/// and the note "made yyyy-MM-dd HH:nn:ss UTC" of `clock`'s now.
HistoryView PlotView(const HistoryData& data, const PlotRequest& request,
                     const RegionalFormats& regional, const Clock& clock);

/// The chart of `view` as an SVG picture of `size` pixels (its title element: the view's title
/// or "ZEPHYRA-5 history"); false with `reason` when it cannot be made. Needs a toolkit.
bool HistoryChartSvg(const HistoryData& data, const HistoryView& view, QSize size, std::string& svg,
                     std::string& reason);

/// Draws PlotView in request.format with a toolkit of its own on the offscreen platform, which
/// is handed `programName` and no argument of the user's. `regional` and `clock` must outlive
/// it.
PlotPainter OffscreenPlotPainter(char* programName, const RegionalFormats& regional,
                                 const Clock& clock);

}  // namespace zephyra
