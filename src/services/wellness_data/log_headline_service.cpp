// SPDX-License-Identifier: MIT
#include "services/wellness_data/log_headline_service.h"

#include "services/patterns/stats/nan_order.h"
#include "services/wellness/dimensions/dimension_polarity.h"
#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness/dimensions/evidence.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

ChipTone LogHeadlineService::_chipTone(std::string_view tone)
{
    if (tone == "good") return ChipTone::good;
    if (tone == "gentle") return ChipTone::gentle;
    return ChipTone::neutral;
}

std::optional<std::vector<LogMarkerChip>> LogHeadlineService::_chipsFor(const FeatureSnapshot &snapshot,
                                                                        const BaselineSet &baseline)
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
    for (const auto &[key, scorer] : dimensionScorers) {
        const DimensionResult reading = scorer(snapshot, baseline);
        if (!reading.score) continue;
        const double score = *reading.score;
        scored.push_back({reading.title, score});
        // A first reading has no band: take it from the score by the same thirds.
        const std::string band = reading.band ? *reading.band : std::string(scoreBand(score).direction);
        if (band == "steady") continue;
        candidates.push_back({{reading.title, band == "up", _chipTone(toneFor(key, band))}, std::abs(score - 0.5)});
    }
    if (scored.empty()) return std::nullopt;

    std::vector<LogMarkerChip> chips;
    if (!candidates.empty()) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate &a, const Candidate &b) { return stats::nanLastGreater(a.mag, b.mag); });
        for (std::size_t i = 0; i < candidates.size() && i < kMaxChips; ++i) chips.push_back(candidates[i].chip);
        return chips;
    }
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
    HealthItemsRepository repository = _repository;
    BaselineCacheService *cache = _cache;

    const BaselineBundle bundle = co_await cache->get();
    const std::vector<FeatureSnapshot> snapshots =
        co_await repository.fetchRecentFeatureSnapshots({.limit = kSnapshotLimit});
    for (const FeatureSnapshot &snapshot : snapshots) {
        if (!wanted.contains(snapshot.observationId)) continue;
        if (auto chips = _chipsFor(snapshot, bundle.baseline)) result[snapshot.observationId] = std::move(*chips);
    }
    co_return result;
}
