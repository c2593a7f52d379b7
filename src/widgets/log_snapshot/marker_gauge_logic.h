// SPDX-License-Identifier: MIT
// What a dimension's card says: the verdict and tone, the sentence that reads the trend, and the
// time axis under the chart (step and labels).
#pragma once

#include "services/wellness/readouts/log_marker_snapshot.h"
#include "widgets/log_snapshot/marker_trend_geometry.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gauge {

// High is concern for the dimensions whose rise reads as unfavourable (stress, fatigue, strain).
bool highIsConcern(const std::string &key);
// "In range" / "Below usual" / "Above usual" with the arrow "flat" / "down" / "up".
struct Verdict {
    QString text;
    QString arrow;
};
Verdict verdictFor(const std::optional<std::string> &band);
// Deep teal for "good", amber brown for "gentle", slate otherwise.
QColor toneColor(std::string_view tone);
// The segments, or the gauge value as one fully covered point at 0 ms when there are none.
std::vector<TrendSegment> plottedSegments(std::span<const TrendSegment> segments, double value);
std::optional<QString> readLineFor(bool highIsConcern, const MarkerGaugeData &gauge, const std::optional<TrendSegment> &peak,
                                   std::span<const TrendSegment> plotted, std::int64_t sessionLengthMs);

// Time axis: shown for sessions of at least 20 s with two or more points.
inline constexpr std::int64_t kAxisMinSessionMs = 20000;
std::int64_t axisStep(std::int64_t totalSeconds);
QString axisLabel(std::int64_t seconds);
struct AxisTick {
    std::int64_t seconds = 0;
    QString label;
    double fraction = 0; // seconds / total
};
std::vector<AxisTick> axisTicks(std::int64_t totalSeconds);

} // namespace gauge
