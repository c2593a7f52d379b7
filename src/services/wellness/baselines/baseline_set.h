// SPDX-License-Identifier: MIT
// Personal baselines over many check-ins: one FeatureBaseline (or none) per feature key, in the
// order the keys were first seen. Scorers compare against it only when snapshotCount reaches
// minSamples.
//
// JSON form: {"byFeature": {key: {"m","s","n"}, …} (features with a baseline only),
// "snapshotCount": n, "minSamples": n}.
#pragma once

#include "services/wellness/baselines/feature_baseline.h"
#include "models/feature_snapshot.h"
#include "utils/text/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Fewest snapshots for scoring against a set built here.
inline constexpr std::int64_t kMinBaselineSnapshots = 3;

struct BaselineSet {
    std::vector<std::pair<std::string, std::optional<FeatureBaseline>>> byFeature;
    std::int64_t snapshotCount = 0; // snapshots the set was built from, with or without features
    std::int64_t minSamples = kMinBaselineSnapshots;

    // The feature's baseline; none when the key is missing or had too few values.
    std::optional<FeatureBaseline> operator[](std::string_view key) const;

    // One entry per feature key seen in the snapshots (first-seen order), each the baseline of
    // that key's values across all snapshots. Never fails.
    static BaselineSet fromSnapshots(std::span<const FeatureSnapshot> snapshots);

    Json toJson() const;
    // "byFeature" is read only when it is an object, and only its object entries; a missing (or
    // null) "snapshotCount" reads as 0 and "minSamples" as 3. None when the value is not an
    // object, a count is present but not a number, or an entry lacks a numeric "m", "s" or "n".
    static std::optional<BaselineSet> fromJson(const Json &json);
};
