// SPDX-License-Identifier: MIT
// The cycle profile of one dimension: the mean score per local hour of the day, weekday or day of
// the month over a window of check-ins, with the overall mean and the usual range (mean ± one
// sample standard deviation).
#pragma once

#include "services/patterns/scored_point.h"

#include <chrono>
#include <optional>
#include <span>
#include <vector>

enum class TrendCycle {
    day,   // 30 days read, keyed by local hour 0..23
    week,  // 56 days read, keyed by local weekday, Monday 1 .. Sunday 7
    month, // 183 days read, keyed by local day of the month 1..31
};

// How far back a cycle reads check-ins.
std::chrono::days cycleWindow(TrendCycle cycle);

struct CycleBucket {
    int key = 0;
    std::optional<double> mean; // none when the bucket is empty
    int count = 0;

    friend bool operator==(const CycleBucket &, const CycleBucket &) = default;
};

struct CycleBand {
    double high = 0; // clamp(mean + sd, 0, 1)
    double low = 0;  // clamp(mean − sd, 0, 1)

    friend bool operator==(const CycleBand &, const CycleBand &) = default;
};

struct DimensionCycle {
    std::vector<CycleBucket> buckets; // every key of the cycle, ascending, empty ones included
    TrendCycle cycle = TrendCycle::day;
    std::optional<double> mean;       // of all scores; none without scores
    std::optional<CycleBand> band;    // none with fewer than kCycleBandMinScores scores

    bool hasData() const;
};

inline constexpr std::size_t kCycleBandMinScores = 5;

// Buckets the finite values (none, NaN and infinities skipped) by the local-time key of their
// instant.
DimensionCycle buildCycle(TrendCycle cycle, std::span<const ScoredPoint> points);
