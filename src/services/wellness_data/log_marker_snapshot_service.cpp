// SPDX-License-Identifier: MIT
#include "services/wellness_data/log_marker_snapshot_service.h"

#include "data/stored_frames.h"
#include "services/patterns/stats/nan_order.h"
#include "services/wellness/dimensions/dimension_scorers.h"
#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace {
// Turns one check-in's data into gauges with a level, a band and a display order. read() tries
// _fromFrames() first and goes to _fromFeatures(), which ends in _fromScores(), only when the
// frames give no gauge. readMany() takes the same two steps for a list, but shares one fetch and
// one baseline among the ids left over. Both builders walk gaugeOrder, leave out dimensions
// without a finite value and finish with _sortByMovement(). The two thirds below are shared by
// bandOf() and _movement(), so a frame gauge is "steady" exactly when its movement is 0.
constexpr double kLowerThird = 1.0 / 3.0;
constexpr double kUpperThird = 2.0 / 3.0;

// Both comparisons are strict, so a value equal to one of the thirds is "steady": 0.30 gives
// "down", 0.50 "steady" and 0.70 "up".
std::string bandOf(double value)
{
    if (value < kLowerThird) return "down";
    if (value > kUpperThird) return "up";
    return "steady";
}

// The position in gaugeOrder serves as the rank; an unknown key gets the list's size, one past the
// last valid rank, and so sorts behind the known ones.
std::size_t gaugeRank(std::string_view key)
{
    for (std::size_t i = 0; i < gaugeOrder.size(); ++i) {
        if (gaugeOrder[i].key == key) return i;
    }
    return gaugeOrder.size();
}

// The result points into the caller's vector, so that vector must stay alive and unchanged while
// the pointer is used. Null means the id is not among the fetched snapshots.
const FeatureSnapshot *snapshotOf(const std::vector<FeatureSnapshot> &snapshots, std::int64_t observationId)
{
    const auto it = std::find_if(snapshots.begin(), snapshots.end(),
                                 [&](const FeatureSnapshot &s) { return s.observationId == observationId; });
    return it == snapshots.end() ? nullptr : &*it;
}

// Frames whose "m" is missing or not a map; such frames give no gauge value.
std::size_t framesWithoutMarkers(std::span<const Json> frames)
{
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [](const Json &frame) {
        if (!frame.is_object()) return true;
        const auto m = frame.find("m");
        return m == frame.end() || !m->is_object();
    }));
}
} // namespace

// Takes its own copy because it sorts. With 25 values k is 2, so the two lowest and two highest go
// and 21 are averaged; with fewer than 10 values k is 0 and all of them count.
double LogMarkerSnapshotService::_trimmedMean(std::vector<double> values)
{
    if (values.empty()) return 0.5;
    // A plain < is no valid ordering for std::sort once a NaN is present, hence the NaN-aware
    // comparison.
    std::sort(values.begin(), values.end(), stats::nanLastLess);
    const std::size_t n = values.size();
    const std::size_t k = n / 10;
    std::size_t first = k, last = n - k;
    if (first >= last) {
        first = 0;
        last = n;
    }
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += values[i];
    return sum / static_cast<double>(last - first);
}

// For example, 0.90 gives about 0.23 and 0.20 about 0.13, so moves up and down are measured on the
// same scale.
double LogMarkerSnapshotService::_movement(double value)
{
    if (value > kUpperThird) return value - kUpperThird;
    if (value < kLowerThird) return kLowerThird - value;
    return 0;
}

void LogMarkerSnapshotService::_sortByMovement(std::vector<MarkerGaugeData> &gauges)
{
    // Gauges at 0.50, 0.70 and 0.10 have movements 0, about 0.03 and about 0.23, and come out as
    // 0.10, 0.70, 0.50. Only steady gauges are compared by gaugeRank(); equal movements outside
    // the middle third keep their input order, which stable_sort guarantees.
    std::stable_sort(gauges.begin(), gauges.end(), [](const MarkerGaugeData &a, const MarkerGaugeData &b) {
        const double ma = _movement(a.value);
        const double mb = _movement(b.value);
        const bool outA = ma > 0, outB = mb > 0;
        if (outA != outB) return outA;
        if (outA) return stats::nanLastGreater(ma, mb);
        return gaugeRank(a.key) < gaugeRank(b.key);
    });
}

std::optional<LogMarkerSnapshot> LogMarkerSnapshotService::_fromFrames(std::span<const Json> frames)
{
    if (frames.empty()) return std::nullopt;
    LogMarkerSnapshot snapshot;
    for (const auto &[key, name] : gaugeOrder) {
        std::vector<double> values;
        for (const Json &frame : frames) {
            const std::optional<double> marker = storedFrameMarker(frame, key);
            if (!marker) continue;
            // Scales the stored marker down to the range the thirds are written for: 64 becomes
            // 0.64, which is "steady".
            const double value = *marker / 100.0;
            if (std::isfinite(value)) values.push_back(value);
        }
        // Without this skip, _trimmedMean() would return 0.5 and a dimension without data would
        // show up as a steady gauge.
        if (values.empty()) continue;
        const double level = _trimmedMean(std::move(values));
        snapshot.gauges.push_back({std::string(key), std::string(name), level, bandOf(level)});
    }
    if (snapshot.gauges.empty()) return std::nullopt;
    _sortByMovement(snapshot.gauges);
    return snapshot;
}

std::optional<LogMarkerSnapshot> LogMarkerSnapshotService::_fromScores(const FeatureSnapshot &snapshot,
                                                                       const BaselineSet &baseline)
{
    LogMarkerSnapshot result;
    for (const auto &row : gaugeOrder) {
        const auto scorer = findDimensionScorer(row.key);
        if (!scorer) continue;
        const DimensionResult reading = (*scorer)(snapshot, baseline);
        if (!reading.score || !std::isfinite(*reading.score)) continue;
        // Title and band come from the scorer's reading rather than from gaugeOrder and bandOf(),
        // while the sort below still looks at the numeric score alone.
        result.gauges.push_back({std::string(row.key), reading.title, *reading.score, reading.band});
    }
    if (result.gauges.empty()) return std::nullopt;
    _sortByMovement(result.gauges);
    return result;
}

QCoro::Task<std::optional<LogMarkerSnapshot>> LogMarkerSnapshotService::_fromFeatures(HealthItemsRepository repository,
                                                                                      std::int64_t observationId)
{
    const std::vector<FeatureSnapshot> snapshots = co_await repository.fetchRecentFeatureSnapshots();
    if (snapshots.empty()) co_return std::nullopt;
    const BaselineSet baseline = BaselineSet::fromSnapshots(snapshots);
    const FeatureSnapshot *snapshot = snapshotOf(snapshots, observationId);
    if (!snapshot) co_return std::nullopt;
    co_return _fromScores(*snapshot, baseline);
}

QCoro::Task<std::optional<LogMarkerSnapshot>> LogMarkerSnapshotService::read(std::int64_t observationId,
                                                                             std::optional<std::vector<Json>> frames) const
{
    // Copied into the coroutine's own state before the first suspension, so nothing after a
    // co_await reads a member of this object.
    HealthItemsRepository repository = _repository;
    std::vector<Json> sessionFrames;
    if (frames) sessionFrames = std::move(*frames);
    else sessionFrames = co_await repository.getObservationFrames(observationId);
    // The count only feeds the log. _fromFrames() passes over such frames by itself, and the
    // usable frames still produce gauges.
    if (const std::size_t skipped = framesWithoutMarkers(sessionFrames); skipped > 0) {
        logWarning("⚠️", "readout",
                "check-in " + std::to_string(observationId) + ": " + std::to_string(skipped) + " of " +
                    std::to_string(sessionFrames.size()) + " session frames have no marker map; skipped");
    }
    // An empty result covers both no frames at all and frames without a single usable marker;
    // either way the stored features are tried next.
    if (auto fromFrames = _fromFrames(sessionFrames)) co_return fromFrames;
    co_return co_await _fromFeatures(repository, observationId);
}

QCoro::Task<std::map<std::int64_t, LogMarkerSnapshot>> LogMarkerSnapshotService::readMany(std::vector<std::int64_t> ids) const
{
    HealthItemsRepository repository = _repository;
    std::vector<StoredFramesOf> stored = co_await repository.fetchStoredFrames(ids);
    // A list's frames are large: decoded, reduced to gauges and freed on the compute lane.
    std::map<std::int64_t, LogMarkerSnapshot> result = co_await ComputeLane::instance().run([stored = std::move(stored)] {
        std::map<std::int64_t, LogMarkerSnapshot> fromFrames;
        for (const StoredFramesOf &row : stored) {
            // Frames that fail to decode become an empty list, which yields no gauges and no map
            // entry, so the id is picked up by the scoring pass below. The decoded vector is a
            // temporary that lives until _fromFrames() has returned, and the gauges own their
            // strings, so nothing refers to it afterwards.
            if (auto gauges = _fromFrames(decodeStoredFrames(row.stored).value_or(std::vector<Json>{})))
                fromFrames.emplace(row.id, std::move(*gauges));
        }
        return fromFrames;
    });
    std::vector<std::int64_t> withoutFrames;
    // The set drops repeated ids, so each is scored at most once: 7, 3, 7 is visited as 3, 7.
    for (const std::int64_t id : std::set<std::int64_t>(ids.begin(), ids.end())) {
        if (!result.contains(id)) withoutFrames.push_back(id);
    }
    if (withoutFrames.empty()) co_return result;
    // The baseline read() builds for each of them, built once.
    const std::vector<FeatureSnapshot> snapshots = co_await repository.fetchRecentFeatureSnapshots();
    if (snapshots.empty()) co_return result;
    const BaselineSet baseline = BaselineSet::fromSnapshots(snapshots);
    for (const std::int64_t id : withoutFrames) {
        const FeatureSnapshot *snapshot = snapshotOf(snapshots, id);
        if (!snapshot) continue;
        if (auto fromScores = _fromScores(*snapshot, baseline)) result.emplace(id, std::move(*fromScores));
    }
    co_return result;
}

QCoro::Task<std::vector<std::string>> LogMarkerSnapshotService::driversFor(std::string key,
                                                                           std::int64_t observationId) const
{
    HealthItemsRepository repository = _repository;
    // The fetch and the scoring both sit inside the try, so an exception from either ends as a
    // warning and the empty list at the bottom.
    try {
        const std::vector<FeatureSnapshot> snapshots = co_await repository.fetchRecentFeatureSnapshots();
        if (snapshots.empty()) co_return std::vector<std::string>{};
        const BaselineSet baseline = BaselineSet::fromSnapshots(snapshots);
        const FeatureSnapshot *snapshot = snapshotOf(snapshots, observationId);
        if (!snapshot) co_return std::vector<std::string>{};
        const auto scorer = findDimensionScorer(key);
        if (!scorer) co_return std::vector<std::string>{};
        co_return (*scorer)(*snapshot, baseline).drivers;
    } catch (const std::exception &e) {
        logWarning("⚠️", "readout", "drivers of " + key + " for check-in " + std::to_string(observationId) + " unavailable: " + e.what());
    } catch (...) {
        logWarning("⚠️", "readout", "drivers of " + key + " for check-in " + std::to_string(observationId) + " unavailable");
    }
    co_return std::vector<std::string>{};
}
