// SPDX-License-Identifier: MIT
// The progression of one dimension over a window: its daily mean score per local calendar day
// (gaps included), every scored check-in, and a trend verdict — direction by the Mann-Kendall test
// on the daily means, size by the Theil-Sen slope.
#pragma once

#include "services/patterns/scored_point.h"

#include <optional>
#include <span>
#include <vector>

enum class ProgressWindow {
    day, // daily buckets
};

struct ProgressBucket {
    MicroInstant day{};         // local midnight of the calendar day
    std::optional<double> mean; // none for a day without check-ins
    int count = 0;

    friend bool operator==(const ProgressBucket &, const ProgressBucket &) = default;
};

enum class ProgressDirection {
    rising,
    falling,
    steady
};

struct ProgressionTrend {
    ProgressDirection direction = ProgressDirection::steady;
    // Estimated change of the daily mean between the first and the last day with a mean, in score
    // units (filled in for a steady trend too).
    double change = 0;
};

struct DimensionProgression {
    ProgressWindow window = ProgressWindow::day;
    std::vector<ProgressBucket> buckets;   // each calendar day from the first scored day to the last
    std::optional<ProgressionTrend> trend; // none with fewer than kTrendMinDays days with a mean
    std::vector<ScoredPoint> points;       // the scored check-ins (finite values), oldest first

    bool hasData() const;
};

inline constexpr std::size_t kTrendMinDays = 8;
// A trend is significant when tau ≠ 0, |tau| ≥ 0.35 and p ≤ 0.1 (both bounds inclusive).
inline constexpr double kTrendMinAbsTau = 0.35;
inline constexpr double kTrendMaxP = 0.1;

// Points whose value is none, NaN or infinite are skipped.
DimensionProgression buildProgression(std::span<const ScoredPoint> points);
