// SPDX-License-Identifier: MIT
// Up to three headline chips per check-in for the Today list and the archive, read off the
// check-in's own marker gauges, those its snapshot page shows (LogMarkerSnapshotService): the
// dimensions whose gauge reads outside the usual range, furthest first, or, when every gauge
// reads in range, the three highest as neutral chips; so a chip never points against its gauge.
// Only check-ins among the 60 newest of the last 30 days get chips.
#pragma once

#include "data/health_items_repository.h"
#include "services/wellness/readouts/log_marker_chip.h"
#include "services/wellness/readouts/log_marker_snapshot.h"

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

    explicit LogHeadlineService(HealthItemsRepository repository = {}) : _repository(repository) {}

    // Row id to its one to three chips; ids may repeat. A check-in without gauges, or not among
    // the snapshots read, has no entry. Store errors reach the caller.
    QCoro::Task<std::map<std::int64_t, std::vector<LogMarkerChip>>> readFor(std::vector<std::int64_t> ids) const;

private:
    friend struct LogHeadlineServiceTestPeer;
    // The chips of one check-in's gauges; none when no gauge has a finite level. A gauge without
    // a band (a first reading) reads "In range" on the page, and so counts as in range here.
    static std::optional<std::vector<LogMarkerChip>> _chipsFor(const LogMarkerSnapshot &snapshot);
    // "good" → good, "gentle" → gentle, anything else → neutral.
    static ChipTone _chipTone(std::string_view tone);

    HealthItemsRepository _repository;
};
