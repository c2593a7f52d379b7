// SPDX-License-Identifier: MIT
#include "insights/charts/mat_chart_painter.h"

#include "utils/text/decimal.h"
#include "insights/charts/design_text.h"
#include "insights/charts/chart_palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Draws the correlation matrix of the dashboard markers as a square table of tinted cells with the
// value written in each. Column width follows the canvas, and rowHeight and heightFor derive the
// height from the same width, so the canvas should be sized with heightFor for the rows to fit.
// Labels, keys and matrix entries are all looked up by position, so kDashboardOrder,
// kDashboardMarkers and the matrix must keep the same order.
constexpr Argb kMuted = chart_palette::muted, kDiagonal = chart_palette::diagonal, kDash = chart_palette::link,
               kTeal = chart_palette::teal, kRed = chart_palette::red, kInk = chart_palette::ink,
               kWhite = chart_palette::white;

constexpr double kHeadSize = 10.5;
constexpr double kHeadGap = 3;            // between two column heads
constexpr double kSmallestHeadSize = 7.5; // the heads shrink no further on the narrowest canvases

QString shortLabelOf(int position)
{
    const std::string_view label = dimensionRow(kDashboardOrder[std::size_t(position)]).shortLabel;
    return QString::fromUtf8(label.data(), qsizetype(label.size()));
}
} // namespace

bool MatChartPainter::shouldRepaint(const ChartPainter &old) const
{
    const auto *o = dynamic_cast<const MatChartPainter *>(&old);
    return !o || o->matrix != matrix;
}

double MatChartPainter::rowHeight(double width)
{
    // The 50 is 48 for the row labels and 2 at the right. Cells are square until they would be
    // lower than 34.
    return std::max((width - 50) / kDashboardMarkerCount, 34.0);
}

double MatChartPainter::heightFor(double width)
{
    // The 26 is 22 for the column heads above the rows and 4 below them.
    return kDashboardMarkerCount * rowHeight(width) + 26;
}

QString MatChartPainter::valueText(double r)
{
    // Two decimals with exact halves away from zero (printf alone would round 0.125 to 0.12).
    // QString::number writes the C locale's point whatever the process's locale.
    const double rounded = roundToDecimals(r, 2);
    QString text = QString::number(rounded, 'f', 2);
    // Drops the leading zero: −0.37 becomes "-.37", while 1 stays "+1.00". The sign test uses the
    // rounded value, so 0.004 is ".00" without a plus.
    if (const qsizetype at = text.indexOf(QLatin1String("0.")); at >= 0) text.replace(at, 2, QStringLiteral("."));
    return rounded > 0 ? u'+' + text : text;
}

bool MatChartPainter::sharesInputs(std::string_view a, std::string_view b)
{
    // A key that names no dimension shares nothing. Each pair is listed in one order, so both
    // orders are tested and (a, b) and (b, a) agree.
    const auto da = dimensionOf(a), db = dimensionOf(b);
    if (!da || !db) return false;
    for (const auto &[x, y] : kMatrixSharedInputPairs)
        if ((x == *da && y == *db) || (x == *db && y == *da)) return true;
    return false;
}

DisplayList MatChartPainter::layout(const CorrelationMatrix &matrix, QSizeF size)
{
    DisplayList out{size.width(), size.height(), {}};
    const double cellW = (size.width() - 50) / kDashboardMarkerCount, rowH = rowHeight(size.width());
    auto xCentre = [&](int j) { return 48 + (j + 0.5) * cellW; };
    // The extra 4 puts the baseline below the row's middle, so that the text itself looks centred.
    auto baseline = [&](int i) { return 22 + (i + 0.5) * rowH + 4; };

    // The column heads at 10.5, or smaller when a cell is too narrow for the widest of them, so
    // that neighbouring heads never run together.
    double headSize = kHeadSize;
    double widest = 0;
    for (int j = 0; j < kDashboardMarkerCount; ++j) widest = std::max(widest, designText(shortLabelOf(j), 0, kHeadSize, 700).width);
    // Text width grows about in step with size, so one measurement at 10.5 is enough: a widest
    // head of 30 in a cell of 28 gives 10.5 · 25 / 30 = 8.75. The colour passed for measuring has
    // no effect on the width.
    if (widest > cellW - kHeadGap) headSize = std::max(kSmallestHeadSize, kHeadSize * (cellW - kHeadGap) / widest);
    for (int j = 0; j < kDashboardMarkerCount; ++j)
        drawAnchored(out, shortLabelOf(j), kMuted, xCentre(j), 14, headSize, TextAnchor::middle, 700);
    for (int i = 0; i < kDashboardMarkerCount; ++i) {
        drawAnchored(out, shortLabelOf(i), kMuted, 42, baseline(i), 10.5, TextAnchor::end, 700);
        for (int j = 0; j < kDashboardMarkerCount; ++j) {
            // An inset of 1.5 on each side leaves a gap of 3 between neighbouring cells.
            const QRectF cell(48 + j * cellW + 1.5, 22 + i * rowH + 1.5, cellW - 3, rowH - 3);
            if (i == j) {
                out.ops.push_back(filledRect(cell, kDiagonal, 5));
                drawAnchored(out, QStringLiteral("—"), kDash, xCentre(j), baseline(i), 11, TextAnchor::middle);
                continue;
            }
            // An entry the matrix does not hold counts as 0, so a short or empty matrix still
            // draws the full table, with white cells reading ".00".
            const double r = size_t(i) < matrix.size() && size_t(j) < matrix[i].size() ? matrix[i][j] : 0.0;
            // Strength sets the tint: 0.5 keeps 55 percent of the colour, and from 0.8 on it stays
            // at 88.
            const double p = std::min(std::fabs(r) * 110, 88.0);
            out.ops.push_back(filledRect(cell, mixToWhite(r >= 0 ? kTeal : kRed, p), 5));
            // The dashed outline marks pairs computed from common inputs. It follows the fill,
            // which would otherwise cover its inner half.
            if (sharesInputs(kDashboardMarkers[i], kDashboardMarkers[j]))
                out.ops.push_back(outlinedRect(cell, kMuted, 5, 1.2, {4, 4}));
            // Above 0.45 the tint is about half colour or more, so the number turns white to stay
            // readable.
            drawAnchored(out, valueText(r), std::fabs(r) > 0.45 ? kWhite : kInk, xCentre(j), baseline(i), 11,
                         TextAnchor::middle, 700);
        }
    }
    return out;
}
