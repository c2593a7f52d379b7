// SPDX-License-Identifier: MIT
// The cached baseline of the newest check-ins with the mean score of each dimension, as held by
// the baseline cache and stored in "baseline_bundle.json":
//   {"baseline": {BaselineSet JSON}, "dimMeans": {dimension key: number, …},
//    "snapshotCount": n, "computedAt": "2026-03-01T23:30:00.000"}
// written compact; "computedAt" is local time without a zone designator.
#pragma once

#include "services/wellness/baselines/baseline_set.h"
#include "utils/text/micro_instant.h"
#include "utils/text/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct BaselineBundle {
    BaselineSet baseline;
    // Dimension key to mean score, in the scoring order; a dimension without a finite score has
    // no entry.
    std::vector<std::pair<std::string, double>> dimMeans;
    std::int64_t snapshotCount = 0;
    MicroInstant computedAt{};

    Json toJson() const;
    // None unless "baseline" is a set object, "dimMeans" an object of numbers, "snapshotCount" a
    // number (truncated) and "computedAt" ISO-8601 text.
    static std::optional<BaselineBundle> fromJson(const Json &json);

    // The baseline of the snapshots and each dimension's mean score against it (computedAt now).
    static BaselineBundle compute(std::span<const FeatureSnapshot> snapshots);
};
