// SPDX-License-Identifier: MIT
// The evidence functions the dimension scorers share. Evidence is a number in 0..1 where 0.5 is
// the user's usual level; it comes from a z-score against the personal baseline (clipped to ±3
// standard deviations) or, before there is a baseline, from a fixed absolute range.
#pragma once

#include "services/wellness/baselines/baseline_set.h"
#include "models/feature_snapshot.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// (value − mean) / sd of the snapshot's value; none when the value or the baseline is missing or
// the baseline's sd is exactly 0.
std::optional<double> featureZ(const FeatureSnapshot &snapshot, const BaselineSet &baseline, std::string_view key);
// NaN and ±infinity give 0 (the usual level); anything else is clamped to −3..3.
double clipZ(double z);
// (clipZ(z) + 3) / 6, in 0..1.
double evidence(double z);
// evidence of the feature's z (of −z when inverted, so a value above usual counts as low).
std::optional<double> featureEvidence(const FeatureSnapshot &snapshot, const BaselineSet &baseline,
                                      std::string_view key, bool invert = false);
// clamp((v − lo) / (hi − lo), 0, 1); none when v is none or lo ≥ hi.
std::optional<double> absoluteEvidence(std::optional<double> v, double lo, double hi);
// Mean of the present values; none when no value is present.
std::optional<double> meanOrNull(std::initializer_list<std::optional<double>> values);

struct WeightedTerm {
    std::optional<double> value;
    double weight = 0;
};
// Σ value·weight / Σ weight over the terms whose value is present, so a missing term drops out and
// the other weights are renormalised; none when the weight sum is 0.
std::optional<double> weightedMean(std::initializer_list<WeightedTerm> terms);

// Multiplier for stress and fatigue from the tone's brightness: 1 − (V − 0.5)·2·0.35·c clamped to
// 0..2, with V the valence evidence and c the stored valence confidence (0.5 when none); 1 when
// there is no valence evidence.
double valenceGate(const FeatureSnapshot &snapshot, const BaselineSet &baseline);
// 0.6 × arousal evidence + 0.4 × mean(alpha-ratio, speaking-rate evidence); either part alone
// when the other is none.
std::optional<double> activationEvidence(const FeatureSnapshot &snapshot, const BaselineSet &baseline);

// The band of a score by thirds: below 1/3 "down" ("Lower than usual"), above 2/3 "up" ("Higher
// than usual"), else "steady" ("In your usual range"), both boundaries included.
struct ScoreBand {
    std::string_view direction;
    std::string_view tag;
};
ScoreBand scoreBand(double score);

// Up to two phrases for the candidates that moved most: |z| (unclipped) of at least 0.5, largest
// first, equal sizes in candidate order; a candidate whose phrase table has no row for its
// direction is skipped.
std::vector<std::string> topDrivers(const FeatureSnapshot &snapshot, const BaselineSet &baseline,
                                    std::span<const std::string_view> candidates);
