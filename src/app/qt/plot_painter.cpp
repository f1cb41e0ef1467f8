// The --plot view and its offscreen drawing: a toolkit is made only for the picture.
#include "app/qt/plot_painter.h"

#include <QGuiApplication>
#include <QSize>

#include "core/history_plot.h"
#include "window/history_painter.h"

namespace zephyra {

HistoryView PlotView(const HistoryData& data, const PlotRequest& request,
                     const RegionalFormats& regional, const Clock& clock) {
    HistoryView view;
    view.formats = regional;
    for (const int channel : request.channels) {
        view.channels = WithChannelTicked(view.channels, channel);
    }
    ShowWholeRange(data, view, clock);
    view.from = request.from.value_or(view.from);
    view.to = request.to.value_or(view.to);
    if (view.to <= view.from) {
        view.to = view.from + kMillisecondsPerMinute;
    }
    return view;
}

PlotPainter OffscreenPlotPainter(char* programName, const RegionalFormats& regional,
                                 const Clock& clock) {
    return [programName, &regional, &clock](const HistoryData& data, const PlotRequest& request,
                                            std::string& png, std::string& reason) {
        // Drawn without a display, and no argument of the user's reaches the toolkit.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int toolkitArgc = 1;
        char* toolkitArgv[] = {programName, nullptr};
        const QGuiApplication toolkit(toolkitArgc, toolkitArgv);
        return HistoryChartPng(data, PlotView(data, request, regional, clock),
                               QSize(request.width, request.height), png, reason);
    };
}

}  // namespace zephyra
