// SPDX-License-Identifier: MIT
#include "services/patterns/dimension_cycle.h"

#include "utils/text/micro_instant.h"
#include "services/patterns/stats/sample_stats.h"

#include <algorithm>
#include <cmath>

namespace {
// Averages the scores of one dimension by local hour, weekday or day of the month. buildCycle
// takes the key range, sums each finite score into the slot of its local key, then turns the slots
// into buckets and adds the overall mean and the band. It does not filter by age: the caller picks
// the points, with cycleWindow giving the span to read.
struct KeyRange {
    int first;
    int last;
};

KeyRange keyRange(TrendCycle cycle)
{
    switch (cycle) {
    case TrendCycle::day: return {0, 23};
    case TrendCycle::week: return {1, 7};
    case TrendCycle::month: return {1, 31};
    }
    return {0, -1};
}

int bucketKey(TrendCycle cycle, const LocalCalendarFields &local)
{
    switch (cycle) {
    case TrendCycle::day: return local.hour;
    case TrendCycle::week: return local.weekday;
    case TrendCycle::month: return local.day;
    }
    return 0;
}
} // namespace

std::chrono::days cycleWindow(TrendCycle cycle)
{
    switch (cycle) {
    case TrendCycle::day: return std::chrono::days(30);
    case TrendCycle::week: return std::chrono::days(56);
    case TrendCycle::month: return std::chrono::days(183);
    }
    return std::chrono::days(30);
}

bool DimensionCycle::hasData() const
{
    return std::any_of(buckets.begin(), buckets.end(), [](const CycleBucket &b) { return b.mean.has_value(); });
}

DimensionCycle buildCycle(TrendCycle cycle, std::span<const ScoredPoint> points)
{
    const KeyRange range = keyRange(cycle);
    // Both ends of the range count, which gives 24, 7 or 31 slots.
    const std::size_t size = static_cast<std::size_t>(range.last - range.first + 1);
    std::vector<double> sums(size, 0.0);
    std::vector<int> counts(size, 0);
    std::vector<double> values;
    values.reserve(points.size());

    for (const ScoredPoint &point : points) {
        if (!point.value || !std::isfinite(*point.value)) continue;
        const int key = bucketKey(cycle, localCalendarFields(point.at));
        // Slots start at 0 while weekdays and month days start at 1: day 31 goes to slot 30.
        const std::size_t slot = static_cast<std::size_t>(key - range.first);
        sums[slot] += *point.value;
        counts[slot] += 1;
        values.push_back(*point.value);
    }

    DimensionCycle result;
    result.cycle = cycle;
    result.buckets.reserve(size);
    for (std::size_t slot = 0; slot < size; ++slot) {
        CycleBucket bucket;
        bucket.key = range.first + static_cast<int>(slot);
        bucket.count = counts[slot];
        // An empty slot keeps its mean unset, which also avoids dividing by zero.
        if (counts[slot] != 0) bucket.mean = sums[slot] / counts[slot];
        result.buckets.push_back(bucket);
    }

    if (values.empty()) return result;
    // Weighs scores, not buckets: one score of 0.2 in one bucket and three of 0.8 in another give
    // 0.65, not 0.5.
    const double mean = *sampleMean(values);
    result.mean = mean;
    if (values.size() >= kCycleBandMinScores) {
        const double sd = *sampleStdDev(values);
        // Clamping can make the band lopsided: mean 0.9 with sd 0.2 gives 0.7 to 1.0.
        result.band = CycleBand{std::clamp(mean + sd, 0.0, 1.0), std::clamp(mean - sd, 0.0, 1.0)};
    }
    return result;
}
