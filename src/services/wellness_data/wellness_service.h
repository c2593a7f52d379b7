// SPDX-License-Identifier: MIT
// The three views of one dimension for its detail page: the current reading, the cycle profile
// (day, week or month) and the 30-day progression with its trend. Every read fetches the feature
// snapshots of its window, builds the personal baseline of that same window and scores each
// snapshot with the dimension's scorer; the bucketing lives in buildCycle / buildProgression.
#pragma once

#include "data/health_items_repository.h"
#include "services/patterns/dimension_cycle.h"
#include "services/patterns/dimension_progression.h"
#include "services/patterns/scored_point.h"
#include "services/wellness/baselines/baseline_set.h"
#include "services/wellness/dimensions/dimension_result.h"
#include "services/wellness/dimensions/dimension_scorers.h"

#include <QCoroTask>

#include <span>
#include <string>
#include <vector>

class WellnessService
{
public:
    explicit WellnessService(HealthItemsRepository repository = {}) : _repository(repository) {}

    // Each read fails with std::invalid_argument("Unknown dimension: <key>") for a key outside
    // dimensionScorers, before reading anything. Store errors reach the caller.

    // The reading of the newest check-in of the last 30 days, against a baseline of all of them
    // (itself included); with no check-ins, a first reading without a score.
    QCoro::Task<DimensionResult> readCurrentFor(std::string key) const;
    // The cycle over the cycle's window (30, 56 or 183 days).
    QCoro::Task<DimensionCycle> readCycleFor(std::string key, TrendCycle cycle) const;
    // The daily progression over the last 30 days.
    QCoro::Task<DimensionProgression> readProgressionFor(std::string key) const;

    // Every snapshot scored against the baseline: (reportedAt, score or none), in input order.
    static std::vector<ScoredPoint> scoreAll(DimensionScorer scorer, std::span<const FeatureSnapshot> snapshots,
                                             const BaselineSet &baseline);

private:
    static DimensionScorer _scorerOrThrow(const std::string &key);
    static QCoro::Task<std::vector<ScoredPoint>> _scoredWindow(HealthItemsRepository repository,
                                                               DimensionScorer scorer, std::chrono::seconds window);

    HealthItemsRepository _repository;
};
