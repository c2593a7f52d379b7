// SPDX-License-Identifier: MIT
#include "services/dashboard/dashboard_source.h"

#include "utils/text/decimal.h"
#include "utils/text/time.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {
using Window = DashboardSource::Window;

// Sums of one marker over a group of windows.
struct MarkerSums {
    std::array<double, kDashboardMarkerCount> sum{};
    std::array<int, kDashboardMarkerCount> n{};
    // An absent marker adds to neither its sum nor its count, so a later mean covers just the
    // windows that carry it.
    void add(const Window &w)
    {
        for (int i = 0; i < kDashboardMarkerCount; ++i)
            if (w.markers[i]) {
                sum[i] += *w.markers[i];
                ++n[i];
            }
    }
};
} // namespace

// The result points into `windows`, so it holds only while that vector's elements stay in place.
std::vector<const Window *> DashboardSource::_inRange(int days) const
{
    // Widening `days` first keeps the product in 64 bits: 90 days are 7,776,000,000 ms, more than
    // a 32-bit int holds.
    const std::int64_t after = Clock::nowMs() - std::int64_t(days) * 24 * 3600 * 1000;
    std::vector<const Window *> out;
    // Windows are sorted by time: the range is a suffix.
    auto first = std::upper_bound(windows.begin(), windows.end(), after,
                                  [](std::int64_t t, const Window &w) { return t < w.reportedAtMs; });
    out.reserve(static_cast<size_t>(windows.end() - first));
    for (auto it = first; it != windows.end(); ++it) out.push_back(&*it);
    return out;
}

MarkerMeans DashboardSource::_meansOf(std::span<const Window *const> group, const std::vector<std::string> &keys)
{
    MarkerSums sums;
    for (const Window *w : group) sums.add(*w);
    MarkerMeans means;
    for (const std::string &key : keys) {
        const int i = dashboardMarkerIndex(key);
        // The sign test must come first, since it guards the index into `n`; the zero count would
        // otherwise give 0/0.
        if (i < 0 || sums.n[i] == 0) continue;
        means.emplace_back(key, sums.sum[i] / sums.n[i]);
    }
    return means;
}

std::vector<DayRow> DashboardSource::dayRows() const
{
    // The map sorts its keys as text, which for zero-padded YYYY-MM-DD is date order; this gives
    // the ascending rows that triage and sparkPoints depend on.
    std::map<QString, std::vector<const Window *>> byDay;
    for (const Window &w : windows) byDay[w.eventDate].push_back(&w);
    static const std::vector<std::string> allKeys(kDashboardMarkers.begin(), kDashboardMarkers.end());
    std::vector<DayRow> rows;
    rows.reserve(byDay.size());
    for (const auto &[day, group] : byDay)
        rows.push_back({day, static_cast<int>(group.size()), _meansOf(group, allKeys)});
    return rows;
}

std::vector<HourRow> DashboardSource::hoursFor(int days, const std::vector<std::string> &markers) const
{
    std::array<std::vector<const Window *>, 24> byHour;
    for (const Window *w : _inRange(days))
        if (w->hour >= 0 && w->hour < 24) byHour[w->hour].push_back(w);
    std::vector<HourRow> rows;
    // The minimum of 3 counts windows, not values: an hour can pass and still have a requested
    // marker whose mean rests on one window, or is left out.
    for (int h = 0; h < 24; ++h)
        if (byHour[h].size() >= 3) rows.push_back({h, static_cast<int>(byHour[h].size()), _meansOf(byHour[h], markers)});
    return rows;
}

CorrelationMatrix DashboardSource::matrix() const
{
    constexpr int K = kDashboardMarkerCount;
    // Off-diagonal cells start at 0 and stay there when a pair has too few windows or no spread,
    // so 0 also stands for "not computed".
    CorrelationMatrix m(K, std::vector<double>(K, 0.0));
    for (int i = 0; i < K; ++i) m[i][i] = 1.0;
    // One pass over the range accumulates all 21 pairs: per pair n, Σa, Σb, Σa², Σb², Σab.
    struct PairSums {
        double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    };
    std::array<std::array<PairSums, K>, K> sums{};
    const std::int64_t after = Clock::nowMs() - std::int64_t(90) * 24 * 3600 * 1000;
    auto first = std::upper_bound(windows.begin(), windows.end(), after,
                                  [](std::int64_t t, const Window &w) { return t < w.reportedAtMs; });
    for (auto it = first; it != windows.end(); ++it) {
        const MarkerValues &v = it->markers;
        for (int i = 0; i < K; ++i) {
            if (!v[i]) continue;
            const double a = *v[i];
            for (int j = i + 1; j < K; ++j) {
                // Only windows carrying both markers count for a pair. The sums of one marker
                // therefore differ from pair to pair and cannot be shared between them.
                if (!v[j]) continue;
                const double b = *v[j];
                PairSums &p = sums[i][j];
                p.n += 1;
                p.sa += a;
                p.sb += b;
                p.saa += a * a;
                p.sbb += b * b;
                p.sab += a * b;
            }
        }
    }
    for (int i = 0; i < K; ++i)
        for (int j = i + 1; j < K; ++j) {
            const PairSums &p = sums[i][j];
            if (p.n <= 3) continue;
            // Sums of squared deviations from the mean, without a second pass: for 1, 2, 3, 4 that
            // is 30 - 10 * 10 / 4 = 5.
            const double sxx = p.saa - p.sa * p.sa / p.n, syy = p.sbb - p.sb * p.sb / p.n;
            // Cancellation leaves residue around 1e-12·Σa² for a constant marker; treat that as
            // no spread rather than report a correlation made of rounding noise.
            if (sxx <= 1e-9 * std::max(1.0, p.saa) || syy <= 1e-9 * std::max(1.0, p.sbb)) continue;
            // Rounding can push the quotient slightly past 1 or -1; the clamp keeps it a valid
            // correlation.
            const double r = std::clamp((p.sab - p.sa * p.sb / p.n) / std::sqrt(sxx * syy), -1.0, 1.0);
            m[i][j] = m[j][i] = roundToDecimals(r, 2);
        }
    return m;
}

Recovery DashboardSource::recoveryFor(int days) const
{
    static const int kStress = dashboardMarkerIndex(dimensionKey(Dimension::stress));
    std::map<std::int64_t, std::vector<const Window *>> byCheckIn;
    for (const Window *w : _inRange(days))
        if (w->tMs && w->markers[kStress]) byCheckIn[w->observationId].push_back(w);

    std::vector<std::vector<const Window *>> sessions;
    std::vector<double> pool;
    for (auto &[id, group] : byCheckIn) {
        if (group.size() < 2) continue;
        // `windows` is ordered by check-in time, which all frames of one check-in share, so the
        // frames need their own ordering before gaps and spikes can be read.
        std::stable_sort(group.begin(), group.end(), [](const Window *a, const Window *b) { return *a->tMs < *b->tMs; });
        for (const Window *w : group) pool.push_back(*w->markers[kStress]);
        sessions.push_back(std::move(group));
    }
    if (pool.empty()) return {};

    // Mean and spread come from all kept sessions together, so a spike is high for the whole
    // range, not merely for its own check-in.
    const double mean = statMean(pool), sd = statSd(pool), threshold = mean + sd;
    std::vector<double> gaps;
    for (const auto &s : sessions)
        for (size_t k = 1; k < s.size(); ++k) gaps.push_back((*s[k]->tMs - *s[k - 1]->tMs) / 1000.0);
    Recovery out;
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        // The middle gap, or the upper of the two middle ones for an even count, so a few long
        // pauses do not stretch the step.
        const double gap = gaps[gaps.size() / 2];
        out.stepSeconds = gap >= 1 ? static_cast<double>(std::llround(gap)) : 1.0;
    }
    for (const auto &s : sessions)
        for (size_t l = 0; l < s.size(); ++l) {
            const double v = *s[l]->markers[kStress];
            // A spike starts where stress crosses the threshold from at or below it, or already
            // exceeds it in the first frame. It ends at the first later value no higher than the
            // mean. With mean 40 and threshold 55, the values 30, 60, 58, 45, 38 make one spike
            // from 60 to 38: 58 follows a value above the threshold, and 45 is still above the
            // mean.
            if (!(v > threshold && (l == 0 || *s[l - 1]->markers[kStress] <= threshold))) continue;
            size_t m = l + 1;
            while (m < s.size() && *s[m]->markers[kStress] > mean) ++m;
            // Reaching the end of the session without settling gives no duration; such a spike is
            // only counted.
            if (m < s.size()) out.durations.push_back((*s[m]->tMs - *s[l]->tMs) / 1000.0);
            else ++out.unsettled;
        }
    std::sort(out.durations.begin(), out.durations.end());
    out.episodes = static_cast<int>(out.durations.size()) + out.unsettled;
    return out;
}
