// SPDX-License-Identifier: MIT
#include "insights/charts/hour_chart_painter.h"

#include "utils/text/decimal.h"
#include "insights/charts/design_text.h"
#include "insights/charts/chart_palette.h"
#include "services/wellness/dimensions/dimension_table.h"

#include <algorithm>
#include <cmath>

namespace {
// Draws two series over the hours of the day, confidence and a chosen factor, on one shared value
// axis. The layout first gathers the values of both series to fix the axis range, then appends
// grid, hour labels, lines with dots and the legend, in that order. Rows must be sorted by hour,
// because the first and last give the x range and neighbouring rows are joined. With no rows, or
// no value for either series, the list stays empty, and emptyNote gives the text for just those
// cases.
constexpr Argb kGrid = chart_palette::grid, kMuted = chart_palette::muted, kConfidence = chart_palette::teal,
               kFactor = chart_palette::amber, kWhite = chart_palette::white;

struct Series {
    std::string key;
    QString name;
    Argb color;
};

QString plainLabelOf(Dimension d)
{
    const std::string_view label = dimensionRow(d).plainLabel;
    return QString::fromUtf8(label.data(), qsizetype(label.size()));
}
} // namespace

bool HourChartPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const HourChartPainter *>(&old);
    // The factor is compared by content, the rows by pointer, so a freshly loaded vector repaints
    // even when it holds equal rows.
    return !o || o->factor != factor || o->rows != rows;
}

QString HourChartPainter::factorName(const std::string &factor)
{
    for (const Dimension d : kHourFactorChips) {
        if (dimensionKey(d) == factor) return plainLabelOf(d);
    }
    return QString::fromStdString(factor);
}

QString HourChartPainter::hourLabel(int hour)
{
    // Noon is taken out first, so the last line sees just later hours: 15 is "3pm", while 0 is
    // "12am".
    if (hour == 12) return QStringLiteral("noon");
    if (hour < 12) return QStringLiteral("%1am").arg(hour == 0 ? 12 : hour);
    return QStringLiteral("%1pm").arg(hour - 12);
}

std::optional<QString> HourChartPainter::emptyNote(const std::vector<HourRow> &rows, const std::string &factor)
{
    if (rows.empty()) return QStringLiteral("No readings in this range yet.");
    // One value of either series is enough for a chart, so the note about the factor appears just
    // when confidence is missing too.
    for (const HourRow &row : rows)
        if (meanFor(row.means, dimensionKey(Dimension::confidence)) || meanFor(row.means, factor)) return std::nullopt;
    return QStringLiteral("Not enough readings for this factor yet.");
}

DisplayList HourChartPainter::layout(const std::vector<HourRow> &rows, const std::string &factor, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    const double W = size.width(), H = size.height();
    if (rows.empty()) return out;
    const Series series[2] = {{std::string(dimensionKey(Dimension::confidence)), plainLabelOf(Dimension::confidence), kConfidence},
                              {factor, factorName(factor), kFactor}};

    std::vector<double> values;
    for (const HourRow &row : rows)
        for (const Series &s : series)
            if (auto v = meanFor(row.means, s.key)) values.push_back(*v);
    if (values.empty()) return out;

    const auto [loIt, hiIt] = std::minmax_element(values.begin(), values.end());
    // Leaves at least 8 beyond the extremes, rounds outwards to tens and stays within 0 to 100.
    // Values from 43 to 71 give 30 to 80; that range of 50 is over 45, so the grid step is 20.
    const double yMin = std::max(0.0, std::floor((*loIt - 8) / 10) * 10);
    const double yMax = std::min(100.0, std::ceil((*hiIt + 8) / 10) * 10);
    const double step = yMax - yMin > 45 ? 20 : 10;
    // A range of zero would divide by zero in yOf; 1 takes its place. hSpan does the same for a
    // single hour, which then lies at the left edge, x = 26.
    const double ySpan = yMax - yMin == 0 ? 1 : yMax - yMin;
    const double plotW = W - 36, plotH = H - 50;
    const int h0 = rows.front().hour, hLast = rows.back().hour;
    const double hSpan = hLast - h0 == 0 ? 1 : hLast - h0;
    auto xOf = [&](int hour) { return 26 + (hour - h0) / hSpan * plotW; };
    auto yOf = [&](double v) { return 26 + (1 - (v - yMin) / ySpan) * plotH; };

    // Starts at the first multiple of the step inside the range: from 30 to 80 by 20, the lines
    // are at 40, 60 and 80.
    for (double g = std::ceil(yMin / step) * step; g <= yMax; g += step) {
        out.ops.push_back(LineOp{{26, yOf(g)}, {W - 10, yOf(g)}, kGrid, 1, 1, {}});
        drawAnchored(out, QString::number(std::llround(g)), kMuted, 21, yOf(g) + 4, 11, TextAnchor::end);
    }

    // Allows about 42 pixels per label, but never plans for fewer than two intervals. A plot 300
    // wide fits 7; hours 0 to 23 then need ceil(23 / 7) = 4, so every fourth hour is labelled.
    const double per = std::max(2.0, std::floor(plotW / 42));
    const int labelStep = std::max(1, static_cast<int>(std::ceil((hLast - h0) / per)));
    for (int h = h0; h <= hLast; h += labelStep) drawAnchored(out, hourLabel(h), kMuted, xOf(h), H - 8, 11, TextAnchor::middle);

    for (const Series &s : series) {
        std::vector<std::pair<int, double>> points;
        for (const HourRow &row : rows)
            if (auto v = meanFor(row.means, s.key)) points.emplace_back(row.hour, *v);
        for (size_t k = 1; k < points.size(); ++k) {
            const QPointF a(xOf(points[k - 1].first), yOf(points[k - 1].second));
            const QPointF b(xOf(points[k].first), yOf(points[k].second));
            // Hours without a value are bridged, not left open: from 9 to 12 the line is thin,
            // dashed and half transparent, so it does not pass for measured data.
            if (points[k].first - points[k - 1].first > 1) out.ops.push_back(LineOp{a, b, s.color, 1.3, 0.5, {3, 6}});
            else out.ops.push_back(LineOp{a, b, s.color, 2.2, 1, {}});
        }
        for (const auto &[hour, v] : points) {
            // The white disc goes first and leaves a ring 1.2 wide that lifts the dot off the
            // lines.
            out.ops.push_back(CircleOp{{xOf(hour), yOf(v)}, 4.4, kWhite});
            out.ops.push_back(CircleOp{{xOf(hour), yOf(v)}, 3.2, s.color});
        }
    }

    double x = 26;
    for (const Series &s : series) {
        out.ops.push_back(filledRect(QRectF(QPointF(x, 5), QPointF(x + 9, 14)), s.color, 3));
        // The name's text box has its top-left corner at (x + 13, 4); with line height 1 its
        // baseline lies one ascent below that top.
        const DesignText laid = designText(s.name, kMuted, 11.5);
        drawAnchored(out, s.name, kMuted, x + 13, 4 + laid.ascent, 11.5);
        // The next entry starts after the swatch and its gap (13), the measured name and 14 of
        // space, so a longer name pushes it right.
        x += 13 + laid.width + 14;
    }
    return out;
}
