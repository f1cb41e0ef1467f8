// Redrawing the channel chart with 1000 records: the data rebuilt from the store and the chart
// painted into an image of the chart's size, as bars, as the pair and as a line; beside it the
// floor, filling the same bar rectangles into the same image. Medians of 9 repetitions, and the
// ratios to the floor at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <string>

#include "core/regional.h"
#include "core/telemetry_state.h"
#include "window/channel_chart.h"
#include "window/chart_widget.h"
#include "window/fonts.h"

namespace {

using namespace zephyra;

constexpr int kRecords = 1000;
// The image and the chart share this size, so every paint covers the image exactly and the floor
// fills rectangles into the same number of pixels.
const QSize kChartSize(673, 305);

/// 1000 records with values in the ranges a real pass gives.
const TelemetryState& Store() {
    // Built once, on the first call; later calls return the same state, so the timed loops only
    // read it.
    static TelemetryState state = [] {
        TelemetryState s;
        for (int r = 1; r <= kRecords; ++r) {
            // Records are filled at indices 1 through kRecords, and RecordCount is set only after
            // all of them are in place.
            TelemetryRecord& record = s.RecordStore[r];
            char rx[40];
            // Worked example: r = 1000 gives hour 10 + 1000/3600 = 10, minute 16, second 40 and
            // millisecond 37000 % 1000 = 0, so "2022-01-26 10:16:40.000 UTC"; the 40-byte buffer
            // holds the whole text.
            std::snprintf(rx, sizeof rx, "2022-01-26 %02d:%02d:%02d.%03d UTC", 10 + r / 3600,
                          (r / 60) % 60, r % 60, (r * 37) % 1000);
            record.RxTime = rx;
            // Nine texts per record. Entry 2 runs from 3900 to 4199, entry 5 from 15 to 34, and
            // entry 6 is a decimal text such as "27.7" for r = 7.
            record.Values = {std::to_string(100 + r / 50),
                             std::to_string(r % 4),
                             std::to_string(3900 + (r * 7) % 300),
                             std::to_string((r * 13) % 500),
                             std::to_string(-200 + (r * 11) % 400),
                             std::to_string(15 + (r % 20)),
                             std::to_string(20 + r % 15) + "." + std::to_string(r % 10),
                             std::to_string(5000 + r),
                             std::to_string(4000 + r)};
        }
        s.RecordCount = kRecords;
        return s;
    }();
    return state;
}

struct Scene {
    // regional is declared before chart, so it is constructed first and is ready when chart is
    // built from it.
    Scene() : chart(regional), image(kChartSize, QImage::Format_RGB32) {
        chart.setFont(ClassicFont(FontFace::Sans, kPixels8Point));
        chart.resize(kChartSize);
    }
    void paint() {
        // The painter ends when it goes out of scope, so each paint is finished before the caller
        // reads the image's bits.
        QPainter painter(&image);
        chart.paintChart(painter);
    }

    RegionalFormats regional = RegionalFormats::Posix();
    ChartWidget chart;
    QImage image;
};

void BM_SelectChannelBars(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        // The chart data is rebuilt from the store on every iteration, so each measurement covers
        // both the rebuild and the paint.
        ChartChannel(scene.chart, Store(), 2, "Battery Volt", true);
        scene.paint();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
}

void BM_SelectChannelPair(benchmark::State& state) {
    Scene scene;
    ChartChannel(scene.chart, Store(), 2, "Battery Volt", true);  // the pair keeps the bars
    for (auto _ : state) {
        ChartChannelPair(scene.chart, Store(), 5, 6, "Battery Temp", "TX PA Temp");
        scene.paint();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
}

void BM_SelectChannelLine(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        // The same channel as BM_SelectChannelBars, but with false as the last argument, so only
        // that choice differs between the two measurements.
        ChartChannel(scene.chart, Store(), 2, "Battery Volt", false);
        scene.paint();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
}

/// The floor: the background and the chart's own bar rectangles, nothing else.
void fillRectangles(benchmark::State& state, bool pair) {
    // The chart data is prepared outside the loop. Only the fills are timed, using the rectangles
    // and colours taken from that layout.
    Scene scene;
    if (pair) {
        ChartChannelPair(scene.chart, Store(), 5, 6, "Battery Temp", "TX PA Temp");
    } else {
        ChartChannel(scene.chart, Store(), 2, "Battery Volt", true);
    }
    std::vector<std::pair<QRect, QColor>> rects;
    const ChartLayout& layout = scene.chart.layout();
    for (std::size_t s = 0; s < layout.series.size(); ++s) {
        // Series colours are numbered from 1, so series s takes colour s + 1.
        const QColor colour = scene.chart.seriesColour(static_cast<int>(s) + 1);
        for (const ChartRect& r : layout.series[s].bars) {
            rects.emplace_back(QRect(r.left, r.top, r.width, r.height), colour);
        }
    }
    state.counters["rectangles"] = static_cast<double>(rects.size());
    for (auto _ : state) {
        QPainter painter(&scene.image);
        // The whole image is cleared to white first, so each iteration paints the same pixels as a
        // redraw with a background.
        painter.fillRect(scene.image.rect(), Qt::white);
        for (const auto& [rect, colour] : rects) {
            painter.fillRect(rect, colour);
        }
        // Ending the painter explicitly flushes the fills before the image's bits are handed to
        // DoNotOptimize.
        painter.end();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
}

void BM_FloorFill1000Rectangles(benchmark::State& state) {
    fillRectangles(state, false);
}
void BM_FloorFill2000Rectangles(benchmark::State& state) {
    fillRectangles(state, true);
}

// Each benchmark runs 9 times and only the aggregates are reported; MedianReporter picks out the
// median aggregate.
#define CHART_BENCHMARK(name) \
    BENCHMARK(name)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)

// Each floor is registered just before the redraws that are compared against it.
CHART_BENCHMARK(BM_FloorFill1000Rectangles);
CHART_BENCHMARK(BM_SelectChannelBars);
CHART_BENCHMARK(BM_SelectChannelLine);
CHART_BENCHMARK(BM_FloorFill2000Rectangles);
CHART_BENCHMARK(BM_SelectChannelPair);

/// The console report, plus the medians kept for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // GetAdjustedRealTime is in the benchmark's unit, microseconds here, so multiplying by 1000
    // gives ns. For example, a 250 µs median is stored as 250000.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime() * 1000.0;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Called after all runs. A benchmark that did not run gives 0, and a ratio against a zero
    // floor is printed as 0 rather than divided.
    void printRatios() const {
        const auto median = [&](const char* name) {
            const auto found = m_medians.find(name);
            return found == m_medians.end() ? 0.0 : found->second;
        };
        const double floor1000 = median("BM_FloorFill1000Rectangles");
        const double floor2000 = median("BM_FloorFill2000Rectangles");
        // Bars and line are compared against the 1000-rectangle floor, and the pair against the
        // 2000-rectangle floor.
        const struct {
            const char* label;
            const char* name;
            double floor;
        } rows[] = {{"bars", "BM_SelectChannelBars", floor1000},
                    {"line", "BM_SelectChannelLine", floor1000},
                    {"pair", "BM_SelectChannelPair", floor2000}};
        std::printf(
            "\nMedian ns per redraw (floor: 1000 rectangles %.0f ns, 2000 rectangles %.0f ns)\n",
            floor1000, floor2000);
        for (const auto& row : rows) {
            const double ns = median(row.name);
            std::printf("  %-5s %10.0f ns   %.2f x floor\n", row.label, ns,
                        row.floor > 0 ? ns / row.floor : 0.0);
        }
    }

private:
    std::map<std::string, double> m_medians;  // ns
};

}  // namespace

int main(int argc, char** argv) {
    // With no platform set, the offscreen one is used so that widgets can be built without a
    // display; a value the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The QApplication must exist before any Scene builds a ChartWidget. It also takes its own
    // options out of argc and argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
