// SPDX-License-Identifier: MIT
// The seven dimension scorers. Each turns one snapshot into a DimensionResult: against the
// personal baseline (z-scores combined with fixed weights, banded by thirds, with up to two
// driver phrases) when the set holds at least minSamples check-ins and some feature of its
// formula can be compared; otherwise a first reading from fixed absolute ranges. Pure functions;
// they never fail.
#pragma once

#include "services/wellness/baselines/baseline_set.h"
#include "services/wellness/dimensions/dimension_result.h"
#include "services/wellness/dimensions/dimension_table.h"
#include "models/feature_snapshot.h"

#include <array>
#include <optional>
#include <string_view>

using DimensionScorer = DimensionResult (*)(const FeatureSnapshot &snapshot, const BaselineSet &baseline);

DimensionResult computeEnergy(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
DimensionResult computeStress(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
DimensionResult computeConfidence(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
DimensionResult computeFatigue(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
DimensionResult computeVocalStrain(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
DimensionResult computeArticulation(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
DimensionResult computeBreathing(const FeatureSnapshot &snapshot, const BaselineSet &baseline);

struct DimensionScorerEntry {
    std::string_view key;
    DimensionScorer scorer;
};

// Dimension key to scorer, in the scoring order every walk over all dimensions follows.
inline constexpr auto dimensionScorers = std::to_array<DimensionScorerEntry>({
    {dimensionKey(Dimension::energy), &computeEnergy},
    {dimensionKey(Dimension::stress), &computeStress},
    {dimensionKey(Dimension::confidence), &computeConfidence},
    {dimensionKey(Dimension::fatigue), &computeFatigue},
    {dimensionKey(Dimension::vocalStrain), &computeVocalStrain},
    {dimensionKey(Dimension::articulation), &computeArticulation},
    {dimensionKey(Dimension::breathing), &computeBreathing},
});

constexpr bool scorersFollowDimensionOrder()
{
    for (std::size_t i = 0; i < dimensionScorers.size(); ++i)
        if (dimensionScorers[i].key != kDimensions[i].key || dimensionScorers[i].scorer == nullptr) return false;
    return dimensionScorers.size() == kDimensions.size();
}
static_assert(scorersFollowDimensionOrder(), "one scorer per dimension, in Dimension order");

// The scorer of a dimension key; none for a key outside the seven.
std::optional<DimensionScorer> findDimensionScorer(std::string_view key);
