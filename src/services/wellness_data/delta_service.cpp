// SPDX-License-Identifier: MIT
#include "services/wellness_data/delta_service.h"

#include "services/wellness/dimensions/dimension_polarity.h"
#include "services/wellness/dimensions/dimension_scorers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Turns two check-ins into a list of per-dimension changes in points. Both public calls end in
// _compute(), which fetches the bundle and the recent snapshots, finds the two check-ins by id and
// scores them with _compareSnapshots(); _splitMoved() then separates the notable changes from the
// small ones. Either check-in missing from the snapshots ends the comparison with none. The
// asynchronous steps work on copies and on the cache pointer, not on the service object.
int DeltaService::_deltaPoints(double afterScore, double beforeScore)
{
    // 0.75 after 0.5 gives 25; a change of 0.125 is 12.5 points and becomes 13, and −0.125 becomes
    // −13.
    return static_cast<int>(std::lround((afterScore - beforeScore) * 100));
}

bool DeltaService::_isImproving(std::string_view key, int delta)
{
    // Settled before the polarity, as both strict comparisons below would call an unchanged score
    // unfavourable.
    if (delta == 0) return true;
    switch (polarityFor(key)) {
    case DimensionPolarity::positive: return delta > 0;
    case DimensionPolarity::inverse: return delta < 0;
    case DimensionPolarity::descriptive: return true;
    }
    return true;
}

std::pair<std::vector<DimDelta>, std::vector<DimDelta>> DeltaService::_splitMoved(std::vector<DimDelta> deltas)
{
    std::vector<DimDelta> moved, steady;
    // Changes of 6, −9, 3 and −6 give moved 6, −9, −6 and steady 3; the sort below then makes
    // moved −9, 6, −6.
    for (DimDelta &delta : deltas) (std::abs(delta.delta) >= kMovedPoints ? moved : steady).push_back(std::move(delta));
    std::stable_sort(moved.begin(), moved.end(),
                     [](const DimDelta &a, const DimDelta &b) { return std::abs(a.delta) > std::abs(b.delta); });
    return {std::move(moved), std::move(steady)};
}

std::pair<std::vector<DimDelta>, std::vector<DimDelta>>
DeltaService::_compareSnapshots(const FeatureSnapshot &after, const FeatureSnapshot &before, const BaselineSet &baseline)
{
    std::vector<DimDelta> deltas;
    for (const auto &[key, scorer] : dimensionScorers) {
        // Both sides are scored against the same baseline, so a difference comes from the
        // check-ins and not from a shifted reference.
        const DimensionResult afterReading = scorer(after, baseline);
        const DimensionResult beforeReading = scorer(before, baseline);
        if (!afterReading.score || !beforeReading.score) continue;
        // lround of a non-finite change is undefined: such a reading counts as unscored.
        if (!std::isfinite(*afterReading.score) || !std::isfinite(*beforeReading.score)) continue;
        const int d = _deltaPoints(*afterReading.score, *beforeReading.score);
        deltas.push_back({afterReading.title, d, _isImproving(key, d)});
    }
    return _splitMoved(std::move(deltas));
}

QCoro::Task<std::optional<LogDelta>> DeltaService::computeToday(HealthItemsRepository repository) const
{
    // Read before the first suspension, so the rest of the call does not depend on this service
    // still existing.
    BaselineCacheService *cache = _cache;
    const std::vector<HealthObservation> today = co_await repository.fetchTodayObservations();
    if (today.size() < 2) co_return std::nullopt;
    // The list is taken as newest first: entry 0 is the later check-in, and swapping the two would
    // flip the sign of each change.
    co_return co_await _compute(cache, repository, today[0], today[1]);
}

QCoro::Task<std::optional<LogDelta>> DeltaService::computeForPair(HealthItemsRepository repository,
                                                                  HealthObservation after, HealthObservation before) const
{
    co_return co_await _compute(_cache, repository, std::move(after), std::move(before));
}

QCoro::Task<std::optional<LogDelta>> DeltaService::_compute(BaselineCacheService *cache,
                                                            HealthItemsRepository repository,
                                                            HealthObservation after, HealthObservation before)
{
    // Held by value, so a refresh that replaces the cached bundle during the next wait does not
    // alter this comparison.
    const BaselineBundle bundle = co_await cache->get();
    const std::vector<FeatureSnapshot> snapshots =
        co_await repository.fetchRecentFeatureSnapshots({.limit = kSnapshotLimit});
    if (snapshots.empty()) co_return std::nullopt;

    // These point into `snapshots`, which must stay alive and unchanged until the scoring below is
    // done.
    const FeatureSnapshot *beforeSnapshot = nullptr;
    const FeatureSnapshot *afterSnapshot = nullptr;
    for (const FeatureSnapshot &snapshot : snapshots) {
        // The first snapshot with a matching id is kept, and later ones with the same id are
        // ignored.
        if (!beforeSnapshot && snapshot.observationId == before.id) beforeSnapshot = &snapshot;
        if (!afterSnapshot && snapshot.observationId == after.id) afterSnapshot = &snapshot;
        if (beforeSnapshot && afterSnapshot) break;
    }
    if (!beforeSnapshot || !afterSnapshot) co_return std::nullopt;

    auto [moved, steady] = _compareSnapshots(*afterSnapshot, *beforeSnapshot, bundle.baseline);
    LogDelta delta;
    delta.beforeId = before.id;
    delta.beforeAt = before.reportedAt;
    delta.afterId = after.id;
    delta.afterAt = after.reportedAt;
    delta.moved = std::move(moved);
    delta.steady = std::move(steady);
    co_return delta;
}
