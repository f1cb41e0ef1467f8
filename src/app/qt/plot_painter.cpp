// The --plot view and its offscreen drawing: a toolkit is made only for the picture.
#include "app/qt/plot_painter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include "core/clock.h"
#include "core/history_plot.h"
#include "window/history_painter.h"
#include "window/qt_helpers.h"

namespace zephyra {

namespace {

/// SVG lengths are pixels at this many dots per inch, as the PNG's are on a screen.
constexpr int kSvgDotsPerInch = 96;

/// `text` as one line: every control character a blank (none may stand in an SVG file).
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

HistoryView PlotView(const HistoryData& data, const PlotRequest& request,
                     const RegionalFormats& regional, const Clock& clock) {
    HistoryView view;
    view.formats = regional;
    for (const int channel : request.channels) {
        view.channels = WithChannelTicked(view.channels, channel);
    }
    view.title = oneLine(request.title);
    view.note = "made " + UtcInstantText(UtcMilliseconds(clock));
    ShowWholeRange(data, view, clock);
    if (!request.from && !request.to) {
        return view;
    }
    // An asked end stands as asked; an open end is the first or last beacon's, away from the
    // frame by the margin of the span shown.
    const bool beacons = !data.times.empty();
    view.from = request.from.value_or(beacons ? data.times.front() : view.from);
    view.to = request.to.value_or(beacons ? data.times.back() : view.to);
    if (view.to <= view.from) {
        view.to = view.from + kMillisecondsPerMinute;
    } else if (beacons) {
        const std::int64_t margin = TimeMargin(view.to - view.from);
        view.from -= request.from ? 0 : margin;
        view.to += request.to ? 0 : margin;
    }
    return view;
}

bool HistoryChartSvg(const HistoryData& data, const HistoryView& view, QSize size, std::string& svg,
                     std::string& reason) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(kSvgDotsPerInch);
    // The generator writes its title and description as they are: escaped here, so that a
    // title with "&" or "<" leaves the file well-formed.
    generator.setTitle(
        (view.title.empty() ? QStringLiteral("ZEPHYRA-5 history") : ToQString(view.title))
            .toHtmlEscaped());
    generator.setDescription(ToQString(view.note).toHtmlEscaped());
    {
        QPainter painter;
        if (!painter.begin(&generator)) {
            reason = "the picture could not be drawn as SVG";
            return false;
        }
        PaintHistoryChart(painter, size, data, view);
    }
    svg.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

PlotPainter OffscreenPlotPainter(char* programName, const RegionalFormats& regional,
                                 const Clock& clock) {
    return [programName, &regional, &clock](const HistoryData& data, const PlotRequest& request,
                                            std::string& picture, std::string& reason) {
        // Drawn without a display, and no argument of the user's reaches the toolkit.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int toolkitArgc = 1;
        char* toolkitArgv[] = {programName, nullptr};
        const QGuiApplication toolkit(toolkitArgc, toolkitArgv);
        const HistoryView view = PlotView(data, request, regional, clock);
        const QSize size(request.width, request.height);
        if (request.format == PlotFormat::Svg) {
            return HistoryChartSvg(data, view, size, picture, reason);
        }
        return HistoryChartPng(data, view, size, picture, reason);
    };
}

}  // namespace zephyra
