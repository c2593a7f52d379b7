// SPDX-License-Identifier: MIT
#include "services/wellness_data/wellness_service.h"

#include "utils/text/micro_instant.h"

#include <stdexcept>

namespace {
// Scores the check-ins of a time window with one dimension's scorer and hands the result on as a
// reading, a cycle or a progression. Each public read resolves the scorer first, then fetches. The
// cycle and the progression share _scoredWindow(), which feeds scoreAll(), and differ only in
// window length and in the builder that receives the points.
constexpr std::chrono::days kCurrentWindow{30};
constexpr std::chrono::days kProgressionWindow{30};
} // namespace

// Called inside coroutines, so the exception travels in the returned task and surfaces when the
// caller awaits it.
DimensionScorer WellnessService::_scorerOrThrow(const std::string &key)
{
    const auto scorer = findDimensionScorer(key);
    if (!scorer) throw std::invalid_argument("Unknown dimension: " + key);
    return *scorer;
}

std::vector<ScoredPoint> WellnessService::scoreAll(DimensionScorer scorer, std::span<const FeatureSnapshot> snapshots,
                                                   const BaselineSet &baseline)
{
    std::vector<ScoredPoint> points;
    points.reserve(snapshots.size());
    // A snapshot without a score still adds its point, so the output always has as many entries as
    // the input.
    for (const FeatureSnapshot &snapshot : snapshots) points.push_back({snapshot.reportedAt, scorer(snapshot, baseline).score});
    return points;
}

QCoro::Task<std::vector<ScoredPoint>> WellnessService::_scoredWindow(HealthItemsRepository repository,
                                                                     DimensionScorer scorer, std::chrono::seconds window)
{
    const std::vector<FeatureSnapshot> snapshots = co_await repository.fetchRecentFeatureSnapshots({.window = window});
    const BaselineSet baseline = BaselineSet::fromSnapshots(snapshots);
    co_return scoreAll(scorer, snapshots, baseline);
}

QCoro::Task<DimensionResult> WellnessService::readCurrentFor(std::string key) const
{
    const DimensionScorer scorer = _scorerOrThrow(key);
    HealthItemsRepository repository = _repository;
    const std::vector<FeatureSnapshot> snapshots = co_await repository.fetchRecentFeatureSnapshots({.window = kCurrentWindow});
    const BaselineSet baseline = BaselineSet::fromSnapshots(snapshots);
    // The empty case still runs the scorer, on a blank snapshot stamped with the current time, so
    // the scorer itself decides how a first reading looks.
    if (snapshots.empty()) {
        FeatureSnapshot empty;
        empty.reportedAt = nowInstant();
        co_return scorer(empty, baseline);
    }
    // Takes the front as the newest check-in, so this relies on the fetch returning the newest
    // first.
    co_return scorer(snapshots.front(), baseline);
}

QCoro::Task<DimensionCycle> WellnessService::readCycleFor(std::string key, TrendCycle cycle) const
{
    const DimensionScorer scorer = _scorerOrThrow(key);
    const std::vector<ScoredPoint> points = co_await _scoredWindow(_repository, scorer, cycleWindow(cycle));
    co_return buildCycle(cycle, points);
}

QCoro::Task<DimensionProgression> WellnessService::readProgressionFor(std::string key) const
{
    const DimensionScorer scorer = _scorerOrThrow(key);
    const std::vector<ScoredPoint> points = co_await _scoredWindow(_repository, scorer, kProgressionWindow);
    co_return buildProgression(points);
}
