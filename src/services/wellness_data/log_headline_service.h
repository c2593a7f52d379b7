// SPDX-License-Identifier: MIT
// Up to three headline chips per check-in for the Today list and the archive: the dimensions that
// read furthest outside their usual range against the cached baseline bundle, or, when every
// dimension is steady, the three highest readings as neutral chips. Only check-ins among the 60
// newest of the last 30 days get chips.
#pragma once

#include "data/health_items_repository.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness/baselines/baseline_set.h"
#include "models/feature_snapshot.h"
#include "services/wellness/readouts/log_marker_chip.h"

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

class LogHeadlineService
{
public:
    static constexpr std::size_t kMaxChips = 3;
    static constexpr int kSnapshotLimit = 60;

    // The cache must outlive the service's pending calls.
    explicit LogHeadlineService(HealthItemsRepository repository = {},
                                BaselineCacheService &cache = BaselineCacheService::instance())
        : _repository(repository), _cache(&cache)
    {
    }

    // Row id to its one to three chips; ids may repeat. A check-in that cannot be scored, or is
    // not among the snapshots read, has no entry. Store and cache errors reach the caller.
    QCoro::Task<std::map<std::int64_t, std::vector<LogMarkerChip>>> readFor(std::vector<std::int64_t> ids) const;

private:
    friend struct LogHeadlineServiceTestPeer;
    // None when no dimension has a score.
    static std::optional<std::vector<LogMarkerChip>> _chipsFor(const FeatureSnapshot &snapshot,
                                                               const BaselineSet &baseline);
    // "good" → good, "gentle" → gentle, anything else → neutral.
    static ChipTone _chipTone(std::string_view tone);

    HealthItemsRepository _repository;
    BaselineCacheService *_cache;
};
