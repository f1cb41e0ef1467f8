// The picture --plot draws: the view of the chosen channels over the asked span, and the
// painter that draws it without a display.
#pragma once

#include "app/command_line.h"
#include "app/plot_run.h"
#include "core/clock.h"
#include "core/regional.h"
#include "sources/history.h"
#include "window/history_chart_layout.h"

namespace zephyra {

/// What --plot shows of `data`: the channels of `request` ticked in their order (so at most
/// two units stand), from the first beacon to the last (the hour before `clock`'s now without
/// any) unless request.from or request.to say otherwise, a minute when that leaves no span;
/// labels in the `regional` forms.
HistoryView PlotView(const HistoryData& data, const PlotRequest& request,
                     const RegionalFormats& regional, const Clock& clock);

/// Draws PlotView with a toolkit of its own on the offscreen platform, which is handed
/// `programName` and no argument of the user's. `regional` and `clock` must outlive it.
PlotPainter OffscreenPlotPainter(char* programName, const RegionalFormats& regional,
                                 const Clock& clock);

}  // namespace zephyra
