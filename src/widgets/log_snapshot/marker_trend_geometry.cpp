// SPDX-License-Identifier: MIT
#include "widgets/log_snapshot/marker_trend_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Decides which trend points matter and where they are drawn, and converts between pixels, session
// time and clip time. These are free functions without shared state, and most expect segments in
// ascending time order. For painting, runs cuts the kept points into pieces, budgets shares out
// the point allowance, downsample thins each piece, and catmullRom bends the line through the
// resulting pixel positions. For a tap, msForX gives a time and nearestKeptSegment the point
// closest to it.
bool isConcernPoint(double value, bool highIsConcern)
{
    return highIsConcern ? value > kBandHigh : value < kBandLow;
}

std::optional<KeptRange> keptRange(std::span<const TrendSegment> segments)
{
    std::optional<KeptRange> range;
    for (const TrendSegment &s : segments) {
        if (!isKept(s)) continue;
        // First and last follow list order, not a comparison of times, so the segments must be
        // sorted. Unkept points in between do not split the range.
        if (!range) range = KeptRange{s.tMs, s.tMs};
        else range->last = s.tMs;
    }
    return range;
}

std::optional<TrendSegment> findConcernPeak(std::span<const TrendSegment> segments, bool highIsConcern)
{
    const auto kept = std::count_if(segments.begin(), segments.end(), isKept);
    if (kept < 3) return std::nullopt;
    std::optional<TrendSegment> peak;
    // Starting at 0 with a strict comparison demands a point truly past the band and keeps the
    // earliest on ties. With high as concern, 0.70, 0.90, 0.90 gives the second point, about 0.23
    // over.
    double best = 0;
    for (const TrendSegment &s : segments) {
        if (!isKept(s)) continue;
        const double excess = highIsConcern ? s.value - kBandHigh : kBandLow - s.value;
        if (excess > best) {
            best = excess;
            peak = s;
        }
    }
    return peak;
}

std::int64_t wavMsToSessionMs(std::int64_t positionMs, std::int64_t sessionLengthMs)
{
    // The inner max keeps the upper bound from dropping below 0, as std::clamp requires; a session
    // without length maps every position to 0.
    return std::clamp<std::int64_t>(positionMs, 0, std::max<std::int64_t>(sessionLengthMs, 0));
}

std::int64_t sessionMsToWavMs(std::int64_t sessionMs, std::int64_t clipDurationMs, std::int64_t sessionLengthMs)
{
    if (clipDurationMs < 1) return 0;
    if (sessionLengthMs < 1) return clipDurationMs / 2;
    // The lower bound matters to callers that subtract a lead-in and may pass a negative time.
    return std::clamp<std::int64_t>(sessionMs, 0, clipDurationMs);
}

std::int64_t msForX(std::int64_t durationMs, double x, double width)
{
    // A width of 16 px or less leaves no room between the two insets, and the division below would
    // be by zero or flip its sign.
    if (durationMs <= 0 || width <= 2 * kChartInsetPx) return 0;
    // Undoes trend::xForMs: at width 216, x 58 is 50 of 200 usable pixels, so a 60000 ms session
    // gives 15000.
    const double f = std::clamp((x - kChartInsetPx) / (width - 2 * kChartInsetPx), 0.0, 1.0);
    return std::llround(f * double(durationMs));
}

std::optional<TrendSegment> nearestKeptSegment(std::span<const TrendSegment> segments, std::int64_t timeMs)
{
    std::optional<TrendSegment> best;
    std::int64_t bestDistance = 0;
    for (const TrendSegment &s : segments) {
        if (!isKept(s)) continue;
        const std::int64_t d = std::llabs(s.tMs - timeMs);
        // The test for an empty best lets the first kept point in at any distance; after that only
        // a strictly nearer one replaces it.
        if (!best || d < bestDistance) {
            best = s;
            bestDistance = d;
        }
    }
    return best;
}

namespace trend {

double xForMs(std::int64_t tMs, std::int64_t durationMs, double width)
{
    const double span = width - 2 * kChartInsetPx;
    // Without a duration every point sits at the centre of the chart.
    if (durationMs <= 0) return span / 2 + kChartInsetPx;
    return std::clamp(double(tMs) / double(durationMs), 0.0, 1.0) * span + kChartInsetPx;
}

double yFor(double value, double height)
{
    // Pixels grow downward, so the value is flipped, with 6 px free at top and bottom: at height
    // 112, 1 maps to 6, 0.5 to 56 and 0 to 106.
    return (1 - std::clamp(value, 0.0, 1.0)) * (height - 12) + 6;
}

std::vector<std::vector<TrendSegment>> runs(std::span<const TrendSegment> segments)
{
    std::vector<std::vector<TrendSegment>> out;
    std::vector<TrendSegment> current;
    auto close = [&] {
        if (!current.empty()) out.push_back(std::move(current));
        // A moved-from vector has no specified content, so it is cleared before the next run is
        // collected.
        current.clear();
    };
    for (const TrendSegment &s : segments) {
        if (!isKept(s)) {
            close();
            continue;
        }
        // The gap is measured from the last kept point, and exactly 20000 ms still belongs to the
        // same run.
        if (!current.empty() && s.tMs - current.back().tMs > kRunGapMs) close();
        current.push_back(s);
    }
    // The last run has no following point to close it.
    close();
    return out;
}

std::vector<int> budgets(const std::vector<std::vector<TrendSegment>> &runs)
{
    std::size_t total = 0;
    for (const auto &r : runs) total += r.size();
    std::vector<int> out;
    out.reserve(runs.size());
    for (const auto &r : runs) {
        const long b = std::lround(double(r.size()) * kPointBudget / double(total));
        // The minimum of 1 keeps short runs visible, so the sum can pass 20: runs of 45, 14 and 1
        // points get 15, 5 and 1.
        out.push_back(int(std::max(1L, b)));
    }
    return out;
}

std::vector<Point> downsample(std::span<const TrendSegment> run, int budget)
{
    std::vector<Point> out;
    const std::size_t n = run.size();
    if (budget <= 0 || std::size_t(budget) >= n) {
        for (const TrendSegment &s : run) out.push_back({s.tMs, s.value});
        return out;
    }
    const std::size_t b = std::size_t(budget);
    for (std::size_t i = 0; i < b; ++i) {
        // Neighbouring buckets share their bounds, so no point is skipped or used twice: 10 points
        // in 4 buckets split at 0, 2, 5, 7 and 10. With fewer buckets than points, none is empty.
        const std::size_t from = n * i / b, to = n * (i + 1) / b;
        std::size_t pick = from;
        // Taking the point farthest from the baseline keeps spikes that an average would flatten:
        // 0.45, 0.90, 0.60 gives 0.90.
        for (std::size_t j = from + 1; j < to; ++j)
            if (std::abs(run[j].value - kBaseline) > std::abs(run[pick].value - kBaseline)) pick = j;
        if (from < to) out.push_back({run[pick].tMs, run[pick].value});
    }
    return out;
}

Cubic catmullRom(std::span<const QPointF> p, std::size_t i)
{
    // Needs at least two points and i from 1 to the last index, as p[i - 1] is read unchecked. At
    // the ends the missing neighbour is replaced by the end point itself: for (0,0), (6,6), (12,0)
    // and i = 1 the controls are (1,1) and (4,6).
    const std::size_t last = p.size() - 1;
    const QPointF &a = p[i >= 2 ? i - 2 : 0];
    const QPointF &b = p[i - 1];
    const QPointF &c = p[i];
    const QPointF &d = p[std::min(i + 1, last)];
    return {b + (c - a) / 6.0, c - (d - b) / 6.0};
}

PeakLabel peakLabel(QPointF point, QSizeF size, double chartWidth)
{
    // The label goes above only if 8 px stay free over it, otherwise below. At height 16, a point
    // at y 40 puts it at 18 to 34 with the leader from 35 to 38; a point at y 20 puts it below,
    // from 26.
    const bool above = point.y() - 14 - size.height() >= 0;
    const double top = above ? point.y() - 6 - size.height() : point.y() + 6;
    // The inner max keeps the clamp's bounds in order when the label is wider than the chart; it
    // then starts at 0.
    const double left = std::clamp(point.x() - size.width() / 2, 0.0, std::max(0.0, chartWidth - size.width()));
    PeakLabel label;
    label.rect = QRectF(left, top, size.width(), size.height());
    label.leaderFrom = QPointF(point.x(), above ? label.rect.bottom() + 1 : top - 1);
    label.leaderTo = QPointF(point.x(), above ? point.y() - 2 : point.y() + 2);
    return label;
}

} // namespace trend
