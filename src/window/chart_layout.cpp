// Laying out the channel chart: the value scale, the plot, the category labels and their
// thinning, the bars or line of each series and the legend.
#include "window/chart_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zephyra {

namespace {

// Layout measures, in pixels.
constexpr int kRightMargin = 12;
constexpr int kTickLength = 3;
constexpr int kLabelGap = 4;  // between the axis and its labels
// This is the least gap between neighbouring category labels; it is added to the widest label when
// spacing them.
constexpr int kMinLabelSpacing = 8;
// Categories narrower than this get a tick only on labelled rows.
constexpr int kMinTickSpacing = 4;
// The value axis asks for one interval per 28 pixels of plot height.
constexpr int kMinGridSpacing = 28;
constexpr int kSwatchSize = 10;
constexpr int kLegendItemGap = 16;

// Series are numbered from 1. Numbers outside the list give a default series with no legend and
// pen width 1, so callers need not check the list's length.
const ChartSeries& seriesOf(const ChartSettings& settings, int number) {
    static const ChartSeries kUnset;
    if (number < 1 || number > static_cast<int>(settings.series.size())) {
        return kUnset;
    }
    return settings.series[static_cast<std::size_t>(number - 1)];
}

// `row` counts from 1 and must not exceed the number of row labels.
const std::string& rowLabel(const ChartValues& values, int row) {
    return values.rowLabels[static_cast<std::size_t>(row - 1)];
}

/// Which rows get a label and which a tick; in automatic spacing the labels stand as close as
/// their widths allow, otherwise every n-th row, turned upright when they do not fit side by
/// side.
void placeRows(ChartLayout& out, const ChartSettings& settings, const ChartValues& values,
               const ChartTextMeasure& measure, double categoryWidth) {
    out.labelledRows.clear();
    out.tickRows.clear();
    // With no rows, both row lists stay empty.
    if (values.rows == 0) {
        return;
    }
    // Gives the widest non-empty label among rows 1, 1 + every, 1 + 2·every and so on.
    auto widestLabel = [&](int every) {
        double widest = 0;
        for (int r = 1; r <= values.rows; r += every) {
            const std::string& label = rowLabel(values, r);
            if (!label.empty()) {
                widest = std::max(widest, measure.width(label));
            }
        }
        return widest;
    };

    int labelEvery = 1;
    int tickEvery = 1;
    if (settings.categoryScaleAuto) {
        // If the widest label is 40 pixels, 48 pixels are needed. With 5-pixel categories that is
        // a label every ceil(48 / 5) = 10 rows and a tick on every row. With 3-pixel categories it
        // is a label every 16 rows, and the ticks follow the labels.
        const double needed = widestLabel(1) + kMinLabelSpacing;
        labelEvery = categoryWidth > 0
                         ? std::max(1, static_cast<int>(std::ceil(needed / categoryWidth)))
                         : 1;
        tickEvery = categoryWidth >= kMinTickSpacing ? 1 : labelEvery;
        out.verticalLabels = false;
    } else {
        // Both counts must be at least 1, or the loops below do not advance.
        labelEvery = settings.categoriesPerLabel;
        tickEvery = settings.categoriesPerTick;
        // With fixed spacing the labels turn upright when the widest labelled one, plus spacing,
        // exceeds the room of labelEvery categories: 48 needed against 6 × 7 = 42 turns them.
        out.verticalLabels =
            widestLabel(labelEvery) + kMinLabelSpacing > labelEvery * categoryWidth;
    }
    for (int r = 1; r <= values.rows; r += labelEvery) {
        out.labelledRows.push_back(r);
    }
    for (int r = 1; r <= values.rows; r += tickEvery) {
        out.tickRows.push_back(r);
    }
}

/// Bars of one colour merged where they stand in the same pixel columns and touch: the same
/// pixels with fewer fills (a thousand rows share a few hundred columns).
std::vector<ChartRect> mergeBars(const std::vector<ChartRect>& bars) {
    std::vector<ChartRect> spans;
    spans.reserve(bars.size());
    // Only the span just added can absorb a bar, so only consecutive bars in the list merge. Bars
    // of the same row order arrive one after another, which is what lets them join.
    for (const ChartRect& bar : bars) {
        if (!spans.empty()) {
            ChartRect& last = spans.back();
            // The columns must be the same and the rows must overlap or touch. A span over rows
            // 10..20 and a bar over 21..30 become one span over 10..30.
            if (last.left == bar.left && last.width == bar.width && bar.top <= last.bottom() + 1 &&
                last.top <= bar.bottom() + 1) {
                const int bottom = std::max(last.bottom(), bar.bottom());
                last.top = std::min(last.top, bar.top);
                last.height = bottom - last.top + 1;
                continue;
            }
        }
        spans.push_back(bar);
    }
    return spans;
}

/// A line of segments running left to right, with its lone dots, as pixel columns filled
/// `pen` pixels wide and high around every pixel it passes: merged where neighbouring columns
/// cover the same rows.
std::vector<ChartRect> rasterizeLine(const std::vector<ChartSegment>& segments,
                                     const std::vector<ChartPoint>& dots, int pen) {
    // The x extent of all segments and dots sets the columns that get a row range.
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    for (const ChartSegment& segment : segments) {
        minX = std::min({minX, segment.from.x, segment.to.x});
        maxX = std::max({maxX, segment.from.x, segment.to.x});
    }
    for (const ChartPoint& dot : dots) {
        minX = std::min(minX, dot.x);
        maxX = std::max(maxX, dot.x);
    }
    // With no segments and no dots the range stays empty (+infinity over -infinity), and nothing
    // is filled.
    if (!(minX <= maxX)) {
        return {};
    }
    // The line is stored as whole-pixel columns: x from 12.3 to 15.9 gives columns 12..15, so
    // first is 12 and count is 4.
    const int first = static_cast<int>(std::floor(minX));
    const int count = static_cast<int>(std::floor(maxX)) - first + 1;

    // The rows each column is crossed at, as a range of y.
    std::vector<double> low(static_cast<std::size_t>(count),
                            std::numeric_limits<double>::infinity());
    std::vector<double> high(static_cast<std::size_t>(count),
                             -std::numeric_limits<double>::infinity());
    // Each call widens one column's y range to take in both ends of a piece of the line.
    auto cover = [&](int column, double y0, double y1) {
        const auto i = static_cast<std::size_t>(column - first);
        low[i] = std::min({low[i], y0, y1});
        high[i] = std::max({high[i], y0, y1});
    };
    for (const ChartSegment& segment : segments) {
        ChartPoint a = segment.from;
        ChartPoint b = segment.to;
        if (b.x < a.x) {
            std::swap(a, b);
        }
        const int c0 = static_cast<int>(std::floor(a.x));
        const int c1 = static_cast<int>(std::floor(b.x));
        // A segment inside one column covers its whole y span there.
        if (c0 == c1) {
            cover(c0, a.y, b.y);
            continue;
        }
        // The two x values differ here, so the division is defined. Each column takes the y values
        // where the segment enters and leaves it. From (1.5, 10) to (3.5, 20) the slope is 5, so
        // column 1 covers 10..12.5, column 2 covers 12.5..17.5 and column 3 covers 17.5..20.
        const double slope = (b.y - a.y) / (b.x - a.x);
        for (int column = c0; column <= c1; ++column) {
            const double xs = std::max(a.x, static_cast<double>(column));
            const double xe = std::min(b.x, column + 1.0);
            cover(column, a.y + (xs - a.x) * slope, a.y + (xe - a.x) * slope);
        }
    }
    for (const ChartPoint& dot : dots) {
        cover(static_cast<int>(std::floor(dot.x)), dot.y, dot.y);
    }

    // Widen by the pen: column X takes the rows of columns X - after .. X + before.
    const int before = (pen - 1) / 2;
    // A pen of 3 spreads one pixel each way. A pen of 4 spreads one pixel left and up and two
    // pixels right and down. The output runs from before columns ahead of the first to after
    // columns past the last.
    const int after = pen - 1 - before;
    std::vector<ChartRect> rects;
    rects.reserve(static_cast<std::size_t>(count + pen));
    for (int column = first - before; column <= first + count - 1 + after; ++column) {
        double top = std::numeric_limits<double>::infinity();
        double bottom = -top;
        for (int source = column - after; source <= column + before; ++source) {
            if (source >= first && source < first + count) {
                top = std::min(top, low[static_cast<std::size_t>(source - first)]);
                bottom = std::max(bottom, high[static_cast<std::size_t>(source - first)]);
            }
        }
        // Columns that no piece of the line reaches, between separate runs, get no rectangle.
        if (!(top <= bottom)) {
            continue;
        }
        const int y0 = static_cast<int>(std::floor(top)) - before;
        const int y1 = static_cast<int>(std::floor(bottom)) + after;
        // A column with the same rows as the rectangle just before widens that rectangle, so a
        // flat stretch becomes a single fill.
        if (!rects.empty() && rects.back().right() == column - 1 && rects.back().top == y0 &&
            rects.back().bottom() == y1) {
            rects.back().width += 1;
        } else {
            rects.push_back({column, y0, 1, y1 - y0 + 1});
        }
    }
    return rects;
}

}  // namespace

// Lays out in two passes. The first assumes one line of labels under the axis. When placeRows
// turns the labels upright, the band, the value scale and the left edge are worked out again for
// the smaller plot.
ChartLayout LayOutChart(int width, int height, const ChartSettings& settings,
                        const ChartValues& values, const ChartTextMeasure& measure) {
    ChartLayout out;
    // Any type other than Line lays out bars.
    const bool bars = settings.type != ChartType::Line;
    const int lineHeight = measure.lineHeight;
    const int rows = values.rows;
    const int columns = values.columns;

    // The data's range.
    double low = std::numeric_limits<double>::infinity();
    // Cells that are not finite are gaps and are left out of the range.
    double high = -low;
    for (const double v : values.cells) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }

    bool hasLegend = false;
    for (int s = 1; s <= columns; ++s) {
        hasLegend = hasLegend || !seriesOf(settings, s).legend.empty();
    }
    // The legend band is one line plus 8 pixels, and only when some series has legend text.
    const int legendHeight = hasLegend ? lineHeight + 8 : 0;
    // Value labels are centred on their grid lines, so the top one reaches half a line above the
    // plot. This margin keeps it inside the widget.
    const int top = lineHeight / 2 + 4;

    // A 300-pixel plot asks for 300 / 28 = 10 intervals. A plot under 28 pixels still asks for 1.
    auto scaleFor = [&](int plotHeight) {
        return NiceValueScale(low, high, std::max(1, plotHeight / kMinGridSpacing), bars);
    };
    std::vector<std::string> tickTexts;
    // Refills tickTexts with one text per grid value, from minimum to maximum. It returns the
    // plot's left edge: the widest text plus gap, tick and 4 pixels. The value labels later move
    // these texts out, so the last call must be for the scale that is kept.
    auto leftFor = [&](const ValueScale& scale) {
        tickTexts.clear();
        double widest = 0;
        for (int i = 0; i <= scale.intervals(); ++i) {
            tickTexts.push_back(AxisNumberText(scale.minimum + i * scale.step, scale.decimals,
                                               settings.decimalSeparator));
            widest = std::max(widest, measure.width(tickTexts.back()));
        }
        return static_cast<int>(std::ceil(widest)) + kLabelGap + kTickLength + 4;
    };

    // First pass with one line of labels under the axis; upright labels need a taller band,
    // and the scale then follows the smaller plot.
    int labelBand = lineHeight + kTickLength + kLabelGap;
    int plotBottom = height - legendHeight - labelBand;
    ValueScale scale = scaleFor(plotBottom - top);
    int left = leftFor(scale);
    // For a 600-pixel chart with the plot at 50, a width of 538 over 100 rows gives 5.38 pixels
    // per category.
    auto categoryWidth = [&](int plotLeft) {
        const int plotWidth = std::max(1, width - kRightMargin - plotLeft);
        return rows > 0 ? static_cast<double>(plotWidth) / rows : 0.0;
    };
    placeRows(out, settings, values, measure, categoryWidth(left));

    // Only the band, the scale and the left edge are redone here. Which rows carry a label still
    // comes from the first pass's category width.
    if (out.verticalLabels) {
        double widestLabel = 0;
        for (const int r : out.labelledRows) {
            const std::string& label = rowLabel(values, r);
            if (!label.empty()) {
                widestLabel = std::max(widestLabel, measure.width(label));
            }
        }
        labelBand = static_cast<int>(std::ceil(widestLabel)) + kTickLength + kLabelGap + 2;
        plotBottom = height - legendHeight - labelBand;
        scale = scaleFor(plotBottom - top);
        left = leftFor(scale);
    }

    out.scale = scale;
    out.plot = {left, top, std::max(1, width - kRightMargin - left), std::max(1, plotBottom - top)};
    const ChartRect& plot = out.plot;
    const double plotRight = plot.left + plot.width;
    const double cw = categoryWidth(left);
    const double span = scale.maximum - scale.minimum;
    // Maps the scale's maximum to the plot's top and its minimum to its bottom. On a 0..100 scale
    // over a 200-pixel plot at top 10, the value 25 lands at 10 + 75 / 100 × 200 = 160.
    auto yOf = [&](double v) { return plot.top + (scale.maximum - v) / span * plot.height; };
    // Gives the centre of row r's category: row 1 sits half a category in from the plot's left
    // edge.
    auto xOf = [&](int row) { return plot.left + (row - 0.5) * cw; };

    // Value axis: grid lines and labels, once there are rows to measure.
    for (int i = 0; rows > 0 && i <= scale.intervals(); ++i) {
        // The loop runs only while rows > 0, so an empty chart has no grid lines or value labels.
        // The index into tickTexts matches because the same scale made them.
        const double y = yOf(scale.minimum + i * scale.step);
        out.gridLines.push_back({{static_cast<double>(plot.left), y}, {plotRight, y}});
        std::string& text = tickTexts[static_cast<std::size_t>(i)];
        const double textWidth = measure.width(text);
        out.valueLabels.push_back(
            {{plot.left - kLabelGap - kTickLength - textWidth, y - lineHeight / 2.0},
             std::move(text)});
    }

    // Category axis: ticks and labels.
    const double axisY = plot.top + plot.height;
    // Ticks hang below the axis at the centre of each tick row.
    for (const int r : out.tickRows) {
        out.ticks.push_back({{xOf(r), axisY}, {xOf(r), axisY + kTickLength}});
    }
    const double below = axisY + kTickLength + kLabelGap;
    for (const int r : out.labelledRows) {
        const std::string& text = rowLabel(values, r);
        if (text.empty()) {
            continue;
        }
        const double x = xOf(r);
        const double textWidth = measure.width(text);
        if (out.verticalLabels) {
            // Turned a quarter to the left: x runs upwards, y to the right; the label ends
            // at the axis.
            out.categoryLabels.push_back({{-(below + textWidth), x - lineHeight / 2.0}, text});
        } else {
            // A horizontal label is centred under its category, `below` pixels down from the axis.
            out.categoryLabels.push_back({{x - textWidth / 2.0, below}, text});
        }
    }

    // The series.
    const double baseline = std::clamp(0.0, scale.minimum, scale.maximum);
    // Bars grow from zero, or from the nearer end of the scale when zero lies outside it: on a
    // 20..80 scale they start at 20.
    const double baseY = yOf(baseline);
    out.series.resize(static_cast<std::size_t>(columns));
    // A single series takes 60% of the category and several share 80%. Two series in 10-pixel
    // categories get 4-pixel bars.
    const double group = cw * (columns == 1 ? 0.6 : 0.8);
    const double barWidth = group / columns;
    // Rows count from 1 and columns from 0, and the cells are stored row by row.
    auto valueAt = [&](int row, int column) {
        return values.cells[static_cast<std::size_t>((row - 1) * columns + column)];
    };
    for (int c = 0; c < columns; ++c) {
        ChartSeriesLayout& series = out.series[static_cast<std::size_t>(c)];
        bool previousValid = false;
        ChartPoint previous;
        for (int r = 1; r <= rows; ++r) {
            const double v = valueAt(r, c);
            // A gap ends the line, so the next value starts a new run.
            if (!std::isfinite(v)) {
                previousValid = false;
                continue;
            }
            const double y = yOf(v);
            if (!bars) {
                // Segments between neighbouring values; a value between two gaps is a dot.
                const ChartPoint point{xOf(r), y};
                // The last row sees no next value. A value standing alone at the end therefore
                // becomes a dot.
                const double next =
                    r < rows ? valueAt(r + 1, c) : std::numeric_limits<double>::quiet_NaN();
                // For 5, 6 the values join as one segment. For 5, gap, 7, gap each value becomes a
                // dot, because it has no valid neighbour on either side.
                if (previousValid) {
                    series.segments.push_back({previous, point});
                } else if (!std::isfinite(next)) {
                    series.dots.push_back(point);
                }
                previous = point;
                previousValid = true;
                continue;
            }
            // A value on the baseline gets no bar.
            if (v == baseline) {
                continue;
            }
            // Bar c stands at offset c × barWidth within the group. With two series, 8 pixels of
            // group and 4 of bar, bar 1 starts at the category's centre.
            const double x0 = xOf(r) - group / 2 + c * barWidth;
            const int left0 = static_cast<int>(std::floor(x0));
            // Every bar is at least one pixel wide.
            const int right0 = std::max(left0 + 1, static_cast<int>(std::floor(x0 + barWidth)));
            const int top0 = static_cast<int>(std::lround(std::min(y, baseY)));
            int bottom0 = static_cast<int>(std::lround(std::max(y, baseY)));
            // Every bar is at least one pixel high, even when the value rounds onto the baseline.
            if (bottom0 == top0) {
                bottom0 = top0 + 1;
            }
            series.bars.push_back({left0, top0, right0 - left0, bottom0 - top0});
        }
        if (bars) {
            // Bars are merged per series, so each series' colour is filled separately.
            series.filled = mergeBars(series.bars);
        } else if (static_cast<int>(series.segments.size()) > plot.width / 2) {
            // Several segments to a pixel: filled pixel columns look the same as smoothed
            // segments and cost a fraction.
            const int pen = std::max(1, seriesOf(settings, c + 1).penWidth / kPenUnitsPerPixel);
            series.filled = rasterizeLine(series.segments, series.dots, pen);
            series.segments.clear();
            series.dots.clear();
        }
    }

    // Legend along the bottom edge, centred.
    if (hasLegend) {
        // Each item takes a swatch, 4 pixels and its text, and items after the first add the item
        // gap before them.
        double total = 0;
        std::vector<double> widths;
        for (int s = 1; s <= columns; ++s) {
            widths.push_back(measure.width(seriesOf(settings, s).legend));
            total += kSwatchSize + 4 + widths.back() + (s > 1 ? kLegendItemGap : 0);
        }
        // The legend is centred: in a 600-pixel widget, items 200 pixels wide start at x = 200.
        double x = std::floor((width - total) / 2);
        // Swatch and text are centred on the middle of the legend band.
        const int middle = height - legendHeight / 2;
        for (int s = 1; s <= columns; ++s) {
            ChartLegendItem item;
            item.swatch = {static_cast<int>(x), middle - kSwatchSize / 2, kSwatchSize, kSwatchSize};
            x += kSwatchSize + 4;
            item.text = {{x, middle - lineHeight / 2.0}, seriesOf(settings, s).legend};
            out.legend.push_back(std::move(item));
            x += widths[static_cast<std::size_t>(s - 1)] + kLegendItemGap;
        }
    }
    return out;
}

}  // namespace zephyra
