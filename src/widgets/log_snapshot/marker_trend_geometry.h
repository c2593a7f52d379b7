// SPDX-License-Identifier: MIT
// Geometry of the within-session trend of one dimension: which points count (coverage ≥ 0.2),
// the mapping between clip time and session time, taps to points, and the painter's layout
// (runs, thinning to about 20 points, curve control points, the peak label). All times in ms;
// results rounded half away from zero.
#pragma once

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct TrendSegment {
    double value = 0;     // 0..1
    double coverage = 0;  // 0..1, share of the window covered by the owner's own speech
    std::int64_t tMs = 0; // frame time "t"

    friend bool operator==(const TrendSegment &, const TrendSegment &) = default;
};

// Shared, immutable point lists handed through QML by identity.
using TrendSeries = std::shared_ptr<const std::vector<TrendSegment>>;
Q_DECLARE_METATYPE(TrendSeries)
Q_DECLARE_METATYPE(TrendSegment)

inline constexpr double kKeptCoverage = 0.2;
inline constexpr double kBandLow = 1.0 / 3.0;
inline constexpr double kBandHigh = 2.0 / 3.0;
inline constexpr double kBaseline = 0.5;
inline constexpr double kChartInsetPx = 8;
inline constexpr std::int64_t kRunGapMs = 20000;
inline constexpr int kPointBudget = 20;

inline bool isKept(const TrendSegment &s) { return s.coverage >= kKeptCoverage; }
// Above the band when high is concern, below it otherwise.
bool isConcernPoint(double value, bool highIsConcern);

struct KeptRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    friend bool operator==(const KeptRange &, const KeptRange &) = default;
};

std::optional<KeptRange> keptRange(std::span<const TrendSegment> segments);
// The kept point furthest past the band on the concern side (earliest on ties); none with
// fewer than 3 kept points or none past the band.
std::optional<TrendSegment> findConcernPeak(std::span<const TrendSegment> segments, bool highIsConcern);
// The stored clip and the frames share one clock: both start at the speech window's start (or
// both at the session's, without one), so a clip position is that session time. The frames' first
// kept time is where the first 10-s window ended, not where the clip starts. Clamped to the
// chart's span (the session length) and to the clip.
std::int64_t wavMsToSessionMs(std::int64_t positionMs, std::int64_t sessionLengthMs);
// 0 without a clip duration; the clip's middle when the session has no length (a check-in without
// frames, every point at the centre).
std::int64_t sessionMsToWavMs(std::int64_t sessionMs, std::int64_t clipDurationMs, std::int64_t sessionLengthMs);
std::int64_t msForX(std::int64_t durationMs, double x, double width);
// Smallest |tMs − time|, earliest on ties; none when nothing is kept.
std::optional<TrendSegment> nearestKeptSegment(std::span<const TrendSegment> segments, std::int64_t timeMs);

namespace trend {

struct Point {
    std::int64_t tMs = 0;
    double value = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

double xForMs(std::int64_t tMs, std::int64_t durationMs, double width);
double yFor(double value, double height);
// Kept points cut into runs: an unkept point, or a gap over 20 000 ms, closes a run.
std::vector<std::vector<TrendSegment>> runs(std::span<const TrendSegment> segments);
// Per-run budgets: round(run length × 20 / total), at least 1.
std::vector<int> budgets(const std::vector<std::vector<TrendSegment>> &runs);
// b buckets [floor(n·i/b), floor(n·(i+1)/b)); from each the point farthest from 0.5 (earliest
// on ties). Every point when b ≥ n.
std::vector<Point> downsample(std::span<const TrendSegment> run, int budget);

struct Cubic {
    QPointF c1, c2;
};
// Catmull-Rom controls of the curve from p[i−1] to p[i], neighbours held inside the run.
Cubic catmullRom(std::span<const QPointF> points, std::size_t i);

struct PeakLabel {
    QRectF rect;                  // where the label text goes
    QPointF leaderFrom, leaderTo; // the 1-px leader, ending 2 px short of the point
};
PeakLabel peakLabel(QPointF point, QSizeF labelSize, double chartWidth);

} // namespace trend
