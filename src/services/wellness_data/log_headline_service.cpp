// SPDX-License-Identifier: MIT
#include "services/wellness_data/log_headline_service.h"

#include "services/patterns/stats/nan_order.h"
#include "services/wellness/dimensions/dimension_polarity.h"
#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness_data/log_marker_snapshot_service.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

// Picks the few dimensions worth showing beside a check-in. readFor() narrows the requested ids to
// those among the recent snapshots, reads their gauges in one call and passes each result to
// _chipsFor(). That method prefers gauges with a band other than steady and falls back to the
// highest levels when there are none. Ids that yield no chips are left out of the map.
ChipTone LogHeadlineService::_chipTone(std::string_view tone)
{
    if (tone == "good") return ChipTone::good;
    if (tone == "gentle") return ChipTone::gentle;
    return ChipTone::neutral;
}

std::optional<std::vector<LogMarkerChip>> LogHeadlineService::_chipsFor(const LogMarkerSnapshot &snapshot)
{
    struct Scored {
        std::string name;
        double value;
    };
    struct Candidate {
        LogMarkerChip chip;
        double mag;
    };
    std::vector<Scored> scored;
    std::vector<Candidate> candidates;
    // In scoring order, whatever order the gauges are shown in.
    for (const auto &[key, scorer] : dimensionScorers) {
        const auto gauge = std::find_if(snapshot.gauges.begin(), snapshot.gauges.end(),
                                        [key = key](const MarkerGaugeData &g) { return g.key == key; });
        // A dimension without a gauge, or with a level that is not finite, enters neither list.
        if (gauge == snapshot.gauges.end() || !std::isfinite(gauge->value)) continue;
        scored.push_back({gauge->name, gauge->value});
        // A missing band is treated as steady, so the gauge can still appear in the fallback but
        // not as a candidate.
        const std::string band = gauge->band.value_or("steady");
        if (band == "steady") continue;
        // Distance from the middle ranks both directions together: a level of 0.1 (0.4 away) comes
        // before one of 0.8 (0.3 away).
        candidates.push_back({{gauge->name, band == "up", _chipTone(toneFor(key, band))}, std::abs(gauge->value - 0.5)});
    }
    if (scored.empty()) return std::nullopt;

    std::vector<LogMarkerChip> chips;
    if (!candidates.empty()) {
        // Stable, so equally distant gauges stay in scoring order and the cut below picks the same
        // ones each time.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate &a, const Candidate &b) { return stats::nanLastGreater(a.mag, b.mag); });
        for (std::size_t i = 0; i < candidates.size() && i < kMaxChips; ++i) chips.push_back(candidates[i].chip);
        return chips;
    }
    // Reached only when no gauge is a candidate. Levels of 0.6, 0.5 and 0.4 give chips pointing
    // up, up and down, since 0.5 counts as up.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored &a, const Scored &b) { return stats::nanLastGreater(a.value, b.value); });
    for (std::size_t i = 0; i < scored.size() && i < kMaxChips; ++i)
        chips.push_back({scored[i].name, scored[i].value >= 0.5, ChipTone::neutral});
    return chips;
}

QCoro::Task<std::map<std::int64_t, std::vector<LogMarkerChip>>>
LogHeadlineService::readFor(std::vector<std::int64_t> ids) const
{
    std::map<std::int64_t, std::vector<LogMarkerChip>> result;
    const std::set<std::int64_t> wanted(ids.begin(), ids.end());
    if (wanted.empty()) co_return result;
    // Copied before the first wait, so the resumed coroutine does not reach back into the service.
    HealthItemsRepository repository = _repository;

    const std::vector<FeatureSnapshot> snapshots =
        co_await repository.fetchRecentFeatureSnapshots({.limit = kSnapshotLimit});
    std::vector<std::int64_t> listed;
    for (const FeatureSnapshot &snapshot : snapshots) {
        if (wanted.contains(snapshot.observationId)) listed.push_back(snapshot.observationId);
    }
    // Without a match the gauge read is skipped and the map stays empty.
    if (listed.empty()) co_return result;
    const std::map<std::int64_t, LogMarkerSnapshot> gauges = co_await LogMarkerSnapshotService(repository).readMany(listed);
    for (const auto &[id, snapshot] : gauges) {
        if (auto chips = _chipsFor(snapshot)) result[id] = std::move(*chips);
    }
    co_return result;
}
