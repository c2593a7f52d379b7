// SPDX-License-Identifier: MIT
#include "services/patterns/dimension_progression.h"

#include "utils/text/micro_instant.h"
#include "services/patterns/stats/mann_kendall.h"
#include "services/patterns/stats/theil_sen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

namespace {
using CalendarDay = std::tuple<int, int, int>; // year, month, day

// Running sum and count of one calendar day. Both start at zero, so the first lookup of a day in
// the map yields a total ready to add to.
struct DayTotal {
    double sum = 0;
    int count = 0;
};
} // namespace

bool DimensionProgression::hasData() const
{
    return std::any_of(buckets.begin(), buckets.end(), [](const ProgressBucket &b) { return b.mean.has_value(); });
}

// Filters and sorts the points, totals them per local day, lays out one bucket per date and then
// fits the trend on the days that have a mean. Without finite scores the result is empty; with too
// few scored days it has buckets and points but no trend.
DimensionProgression buildProgression(std::span<const ScoredPoint> points)
{
    DimensionProgression result;
    for (const ScoredPoint &point : points) {
        if (point.value && std::isfinite(*point.value)) result.points.push_back(point);
    }
    // Stable, so check-ins with the same instant keep their input order.
    std::stable_sort(result.points.begin(), result.points.end(),
                     [](const ScoredPoint &a, const ScoredPoint &b) { return a.at < b.at; });

    // Grouped by calendar day rather than by the midnight instant, so a day whose midnight
    // shifts with daylight saving still forms one group.
    std::map<CalendarDay, DayTotal> days;
    for (const ScoredPoint &point : result.points) {
        const LocalCalendarFields local = localCalendarFields(point.at);
        DayTotal &total = days[{local.year, local.month, local.day}];
        total.sum += *point.value;
        total.count += 1;
    }
    if (days.empty()) return result;

    // Calendar arithmetic walks the days; the zone only places each day's midnight.
    const auto toYmd = [](const CalendarDay &d) {
        return std::chrono::year_month_day{std::chrono::year(std::get<0>(d)),
                                           std::chrono::month(static_cast<unsigned>(std::get<1>(d))),
                                           std::chrono::day(static_cast<unsigned>(std::get<2>(d)))};
    };
    const std::chrono::sys_days last = toYmd(days.rbegin()->first);
    // Steps by date, not by 24 hours of elapsed time, so days of 23 or 25 hours are neither
    // skipped nor repeated.
    for (std::chrono::sys_days date = toYmd(days.begin()->first); date <= last; date += std::chrono::days(1)) {
        const std::chrono::year_month_day ymd(date);
        const CalendarDay current{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
        ProgressBucket bucket;
        bucket.day = localMidnight(std::get<0>(current), std::get<1>(current), std::get<2>(current));
        // A date without scores still gets a bucket, with count 0 and no mean.
        if (const auto found = days.find(current); found != days.end()) {
            bucket.count = found->second.count;
            bucket.mean = found->second.sum / found->second.count;
        }
        result.buckets.push_back(bucket);
    }

    std::vector<double> x, y;
    for (std::size_t i = 0; i < result.buckets.size(); ++i) {
        if (!result.buckets[i].mean) continue;
        // The bucket index serves as x, so gaps keep their length: means on the first and fourth
        // day lie 3 apart, not 1.
        x.push_back(static_cast<double>(i));
        y.push_back(*result.buckets[i].mean);
    }
    if (y.size() < kTrendMinDays) return result;

    const auto mk = stats::mannKendall(y);
    // With eight untied means (28 pairs), S = 14 gives tau 0.5 but p of about 0.11, so the trend
    // stays steady; S = 16 gives p of about 0.06 and a direction.
    const bool significant = mk && mk->tau != 0 && std::abs(mk->tau) >= kTrendMinAbsTau && mk->p <= kTrendMaxP;
    const double slope = stats::_theilSenSlope(x, y);
    ProgressionTrend trend;
    // Slope is per day: 0.01 over indices 0 to 20 makes a change of 0.2.
    trend.change = slope * (x.back() - x.front());
    if (significant) trend.direction = mk->s > 0 ? ProgressDirection::rising : ProgressDirection::falling;
    result.trend = trend;
    return result;
}
