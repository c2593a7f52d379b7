// SPDX-License-Identifier: MIT
// Compares two check-ins dimension by dimension against the cached baseline bundle: today's two
// newest (the Today delta card) or any chosen pair (the compare page). Only check-ins among the
// 60 newest of the last 30 days can be compared.
#pragma once

#include "data/health_items_repository.h"
#include "models/health_observation.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness/baselines/baseline_set.h"
#include "models/feature_snapshot.h"
#include "services/wellness_data/log_delta.h"

#include <QCoroTask>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class DeltaService
{
public:
    // A change of at least this many points either way has moved.
    static constexpr int kMovedPoints = 5;
    static constexpr int kSnapshotLimit = 60;

    // The cache must outlive the service's pending calls.
    explicit DeltaService(BaselineCacheService &cache = BaselineCacheService::instance()) : _cache(&cache) {}

    // Today's newest check-in (after) against the one before it; none with fewer than two today.
    QCoro::Task<std::optional<LogDelta>> computeToday(HealthItemsRepository repository) const;
    // `after` is the newer check-in of the pair. None when either is not among the snapshots read.
    QCoro::Task<std::optional<LogDelta>> computeForPair(HealthItemsRepository repository, HealthObservation after,
                                                        HealthObservation before) const;

private:
    friend struct DeltaServiceTestPeer;
    // (moved, steady) of two snapshots scored against one baseline, in the order described on
    // LogDelta; a dimension without both scores is left out.
    static std::pair<std::vector<DimDelta>, std::vector<DimDelta>>
    _compareSnapshots(const FeatureSnapshot &after, const FeatureSnapshot &before, const BaselineSet &baseline);
    // Splits deltas given in scoring order into (moved, steady): moved are those of at least
    // kMovedPoints either way, largest first with ties in scoring order; steady keep their order.
    static std::pair<std::vector<DimDelta>, std::vector<DimDelta>> _splitMoved(std::vector<DimDelta> deltas);
    // The change in whole points, rounded half away from zero.
    static int _deltaPoints(double afterScore, double beforeScore);
    // 0 is favourable; otherwise up for a positive dimension, down for an inverse one, and any
    // change for a descriptive key.
    static bool _isImproving(std::string_view key, int delta);

    static QCoro::Task<std::optional<LogDelta>> _compute(BaselineCacheService *cache, HealthItemsRepository repository,
                                                         HealthObservation after, HealthObservation before);

    BaselineCacheService *_cache;
};
