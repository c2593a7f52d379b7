// SPDX-License-Identifier: MIT
// Builds the marker gauges of one check-in: from its session frames (the trimmed mean of each
// dimension's live markers) when it has them, else by scoring its stored features against a fresh
// baseline of the last 30 days. The same for the rows of a list (whose headline chips are read
// off these gauges). Also gives one dimension's driver phrases for one check-in.
#pragma once

#include "data/health_items_repository.h"
#include "services/wellness/baselines/baseline_set.h"
#include "models/feature_snapshot.h"
#include "services/wellness/readouts/log_marker_snapshot.h"
#include "utils/text/json.h"

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class LogMarkerSnapshotService
{
public:
    explicit LogMarkerSnapshotService(HealthItemsRepository repository = {}) : _repository(repository) {}

    // `frames`: the check-in's decoded session frames when the caller has them; read from the
    // store otherwise. None when neither the frames nor the features give a gauge (or the
    // check-in is older than 30 days and has no frames). Store errors reach the caller.
    QCoro::Task<std::optional<LogMarkerSnapshot>> read(std::int64_t observationId,
                                                       std::optional<std::vector<Json>> frames = std::nullopt) const;
    // The gauges of several check-ins, each as read() gives it at this moment, with one fresh
    // baseline for those without frames (read only when one needs it). Ids without gauges have
    // no entry. The frames are read a few rows at a time and decoded on the compute lane, so a
    // list of long check-ins does not hold the loop. Store errors reach the caller.
    QCoro::Task<std::map<std::int64_t, LogMarkerSnapshot>> readMany(std::vector<std::int64_t> ids) const;
    // The driver phrases of the dimension's reading for the check-in; empty for an unknown key, a
    // check-in outside the 30-day window, or any failure. Never fails.
    QCoro::Task<std::vector<std::string>> driversFor(std::string key, std::int64_t observationId) const;

private:
    friend struct LogMarkerSnapshotServiceTestPeer;
    // The sync document reads gauges from frames it has already decoded.
    friend class SyncDto;
    // Gauges from the frames' "m" maps (marker × 100); frames without a marker map and
    // non-numeric markers are skipped. None when no dimension has a value.
    static std::optional<LogMarkerSnapshot> _fromFrames(std::span<const Json> frames);
    // Gauges of one snapshot scored against a baseline; none when no dimension has a score.
    static std::optional<LogMarkerSnapshot> _fromScores(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
    // Mean after dropping floor(n/10) values at each end; 0.5 for no values.
    static double _trimmedMean(std::vector<double> values);
    // Distance outside the middle third (0 inside it).
    static double _movement(double value);
    // Outside-the-middle-third gauges first, largest movement first; then the others in
    // gaugeOrder (unknown keys last). Stable.
    static void _sortByMovement(std::vector<MarkerGaugeData> &gauges);

    static QCoro::Task<std::optional<LogMarkerSnapshot>> _fromFeatures(HealthItemsRepository repository,
                                                                       std::int64_t observationId);

    HealthItemsRepository _repository;
};
