// SPDX-License-Identifier: MIT
// Small builders for scoring tests: snapshots from a few feature values, and a baseline where
// every feature has mean 0 and sd 1, so a feature's value is its z.
#pragma once

#include "services/wellness/baselines/baseline_set.h"
#include "models/feature_snapshot.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

inline FeatureSnapshot givenSnapshot(std::initializer_list<std::pair<const char *, std::optional<double>>> values)
{
    FeatureSnapshot snapshot;
    for (const auto &[key, value] : values) snapshot.features.emplace_back(key, value);
    return snapshot;
}

// Three check-ins at −1, 0 and 1 for every stored feature: mean 0 and sd 1 exactly.
inline BaselineSet givenUnitBaseline()
{
    std::vector<FeatureSnapshot> snapshots(3);
    for (int i = 0; i < 3; ++i) {
        for (const auto key : kStoredFeatureKeys) snapshots[i].features.emplace_back(std::string(key), double(i - 1));
    }
    return BaselineSet::fromSnapshots(snapshots);
}

// A set of `count` check-ins in which no feature has a baseline.
inline BaselineSet givenEmptyBaseline(std::int64_t count)
{
    BaselineSet set;
    set.snapshotCount = count;
    return set;
}
