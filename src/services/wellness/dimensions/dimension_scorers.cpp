// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/dimension_scorers.h"

#include "services/wellness/dimensions/dimension_texts.h"
#include "services/wellness/dimensions/evidence.h"

#include <algorithm>
#include <span>

namespace {
using Snapshot = FeatureSnapshot;
using Baseline = BaselineSet;

// Absolute ranges of a first reading, in the stored features' units.
constexpr double kAlphaRatioLowDb = -14, kAlphaRatioHighDb = -4;
constexpr double kWordsPerSecLow = 1.5, kWordsPerSecHigh = 3.5;
constexpr double kPauseRatioLow = 0, kPauseRatioHigh = 0.3;
constexpr double kRmsCvLow = 1.1, kRmsCvHigh = 1.7;
constexpr double kBreathsPerMinLow = 8, kBreathsPerMinHigh = 24;
// Both comparisons in coldLevel are strict, so scores of exactly 0.4 and 0.6 still count as mid.
constexpr double kColdLowBelow = 0.4, kColdHighAbove = 0.6;

std::optional<double> oneMinus(std::optional<double> x)
{
    if (!x) return std::nullopt;
    return 1.0 - *x;
}

std::optional<double> ev(const Snapshot &s, const Baseline &b, std::string_view key)
{
    return featureEvidence(s, b, key);
}

// Same lookup as ev but with the final flag set, for features whose rise should lower the score.
std::optional<double> evInv(const Snapshot &s, const Baseline &b, std::string_view key)
{
    return featureEvidence(s, b, key, true);
}

// Reads only the snapshot and a fixed range, which lets the cold formulas work before any baseline
// exists.
std::optional<double> raw(const Snapshot &s, std::string_view key, double lo, double hi)
{
    return absoluteEvidence(s[key], lo, hi);
}

// Everything in which one dimension differs from another, so that scoreWith can hold the shared
// control flow. The texts are held by reference and the candidates as a span, so both must outlive
// the recipe; the candidate arrays here have static storage.
struct DimensionRecipe {
    const DimensionTexts &texts;
    std::optional<double> (*combined)(const Snapshot &, const Baseline &);
    bool valenceGated;
    // These keys are used only to pick drivers, not to compute the score. Fatigue lists
    // pause_count, for example, though its formula does not name it.
    std::span<const std::string_view> candidates;
    std::optional<double> (*coldScore)(const Snapshot &);
};

// Per-dimension formulas: combined evidence against the baseline, and the first-reading score.
namespace energy {
constexpr std::array<std::string_view, 4> kCandidates{"av_arousal", "alpha_ratio", "words_per_sec", "pause_ratio"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    // The weights add up to 1. Activation of 0.8 with inverted pause evidence of 0.5 gives 0.48 +
    // 0.20 = 0.68.
    return weightedMean({{activationEvidence(s, b), 0.6}, {evInv(s, b, "pause_ratio"), 0.4}});
}
std::optional<double> cold(const Snapshot &s)
{
    return meanOrNull({raw(s, "alpha_ratio", kAlphaRatioLowDb, kAlphaRatioHighDb),
                       raw(s, "words_per_sec", kWordsPerSecLow, kWordsPerSecHigh)});
}
} // namespace energy

namespace stress {
constexpr std::array<std::string_view, 4> kCandidates{"av_arousal", "f0_mean_hz", "cpp", "f0_var_perturbation"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    // Pitch and inverted cpp are averaged first, so together they carry 0.35, or 0.175 each when
    // both are present. Listing them separately would change their share against arousal.
    return weightedMean({{ev(s, b, "av_arousal"), 0.5},
                         {meanOrNull({ev(s, b, "f0_mean_hz"), evInv(s, b, "cpp")}), 0.35},
                         {ev(s, b, "f0_var_perturbation"), 0.15}});
}
// The affect model's arousal is already on 0..1.
std::optional<double> cold(const Snapshot &s) { return s["av_arousal"]; }
} // namespace stress

namespace confidence {
constexpr std::array<std::string_view, 4> kCandidates{"av_dominance", "pause_ratio", "rms_cv", "f0_var_perturbation"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    // Only dominance counts upward here. More pausing, a higher rms_cv or a higher
    // f0_var_perturbation lowers the score.
    return weightedMean({{ev(s, b, "av_dominance"), 0.4},
                         {evInv(s, b, "pause_ratio"), 0.3},
                         {meanOrNull({evInv(s, b, "rms_cv"), evInv(s, b, "f0_var_perturbation")}), 0.3}});
}
std::optional<double> cold(const Snapshot &s)
{
    // Fatigue's cold score uses the same pause range without inverting it, so one pause ratio
    // moves the two first readings in opposite directions.
    return oneMinus(raw(s, "pause_ratio", kPauseRatioLow, kPauseRatioHigh));
}
} // namespace confidence

namespace fatigue {
constexpr std::array<std::string_view, 5> kCandidates{"pause_ratio", "words_per_sec", "av_arousal", "alpha_ratio",
                                                      "pause_count"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    // Activation and speaking rate are turned round, while pausing counts directly. Activation
    // 0.7, rate 0.6 and pause evidence 0.5 give 0.12 + 0.12 + 0.15 = 0.39.
    return weightedMean({{oneMinus(activationEvidence(s, b)), 0.4},
                         {oneMinus(ev(s, b, "words_per_sec")), 0.3},
                         {ev(s, b, "pause_ratio"), 0.3}});
}
std::optional<double> cold(const Snapshot &s)
{
    return meanOrNull({raw(s, "pause_ratio", kPauseRatioLow, kPauseRatioHigh),
                       oneMinus(raw(s, "alpha_ratio", kAlphaRatioLowDb, kAlphaRatioHighDb))});
}
} // namespace fatigue

namespace vocal_strain {
constexpr std::array<std::string_view, 4> kCandidates{"cpp", "f0_var_perturbation", "alpha_ratio", "words_per_sec"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    // The last two features share a weight of 0.2, so each counts for 0.1 when both are present,
    // against 0.5 for inverted cpp.
    return weightedMean({{evInv(s, b, "cpp"), 0.5},
                         {ev(s, b, "f0_var_perturbation"), 0.3},
                         {meanOrNull({ev(s, b, "alpha_ratio"), ev(s, b, "words_per_sec")}), 0.2}});
}
std::optional<double> cold(const Snapshot &s)
{
    // rms_cv is read only for the first reading and has no part in combined, so the score can
    // shift when a baseline takes over even if the voice has not changed.
    return meanOrNull({raw(s, "rms_cv", kRmsCvLow, kRmsCvHigh),
                       raw(s, "alpha_ratio", kAlphaRatioLowDb, kAlphaRatioHighDb)});
}
} // namespace vocal_strain

namespace articulation {
constexpr std::array<std::string_view, 2> kCandidates{"vowel_space_area", "formant_dispersion"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    return meanOrNull({ev(s, b, "vowel_space_area"), ev(s, b, "formant_dispersion")});
}
// No absolute range fits every voice: a neutral 0.5 until there is a baseline.
std::optional<double> cold(const Snapshot &s)
{
    // Only the presence of a feature matters, not its value. The 0.5 falls in the mid level and so
    // selects the mid texts.
    if (s["vowel_space_area"] || s["formant_dispersion"]) return 0.5;
    return std::nullopt;
}
} // namespace articulation

namespace breathing {
constexpr std::array<std::string_view, 2> kCandidates{"mean_breath_group_duration_ms", "breath_rate_per_min"};
std::optional<double> combined(const Snapshot &s, const Baseline &b)
{
    // Longer breath groups and a lower breath rate both raise the score, with equal weight.
    return meanOrNull({ev(s, b, "mean_breath_group_duration_ms"), evInv(s, b, "breath_rate_per_min")});
}
std::optional<double> cold(const Snapshot &s)
{
    // Only the breath rate has an absolute range here, so a snapshot holding just the group
    // duration gets no range-based score from it.
    return oneMinus(raw(s, "breath_rate_per_min", kBreathsPerMinLow, kBreathsPerMinHigh));
}
} // namespace breathing


ColdStartLevel coldLevel(std::optional<double> score)
{
    // A missing score still needs a headline and drivers, so it borrows the mid texts. The result
    // itself keeps the score as none.
    if (!score) return ColdStartLevel::mid;
    if (*score < kColdLowBelow) return ColdStartLevel::low;
    if (*score > kColdHighAbove) return ColdStartLevel::high;
    return ColdStartLevel::mid;
}

DimensionResult _coldStartFor(const DimensionRecipe &recipe, const Snapshot &snapshot)
{
    const auto score = recipe.coldScore(snapshot);
    // The enum value is the index into the text table, so reordering ColdStartLevel without the
    // table would pair scores with the wrong texts.
    const auto &texts = recipe.texts.coldStart[std::size_t(coldLevel(score))];
    return DimensionResult{std::string(dimensionRow(recipe.texts.id).title),
                           score,
                           std::nullopt,
                           std::string(kFirstReadingLabel),
                           std::string(texts.headline),
                           {std::string(texts.drivers[0]), std::string(texts.drivers[1])}};
}

std::string_view _blurbForDirection(const DimensionRecipe &recipe, std::string_view band)
{
    if (band == "up") return recipe.texts.upHeadline;
    if (band == "down") return recipe.texts.downHeadline;
    // Reached for any band other than "up" and "down", not just "steady".
    return kSteadyHeadline;
}

DimensionResult scoreWith(const DimensionRecipe &recipe, const Snapshot &snapshot, const Baseline &baseline)
{
    // The minimum comes from the set itself, not from the constant, so a loaded set keeps its own.
    // With the default of 3, two snapshots still give a first reading.
    if (baseline.snapshotCount < baseline.minSamples) return _coldStartFor(recipe, snapshot);
    const auto combined = recipe.combined(snapshot, baseline);
    // Enough snapshots do not guarantee usable evidence. When none of it can be combined, the
    // reading falls back to the absolute ranges and is labelled a first reading, however long the
    // history.
    if (!combined) return _coldStartFor(recipe, snapshot);
    // The gate is a factor applied before the band is chosen, so it can change the label and
    // headline too. The clamp holds the product in 0..1: a factor of 1.3 on 0.8 would give 1.04,
    // cut to 1.
    const double score =
        recipe.valenceGated ? std::clamp(*combined * valenceGate(snapshot, baseline), 0.0, 1.0) : *combined;
    // Band, label and headline all follow from this one call, which keeps them consistent with
    // each other. The drivers are picked separately from the candidate features.
    const auto [direction, tag] = scoreBand(score);
    return DimensionResult{std::string(dimensionRow(recipe.texts.id).title),
                           score,
                           std::string(direction),
                           std::string(tag),
                           std::string(_blurbForDirection(recipe, direction)),
                           topDrivers(snapshot, baseline, recipe.candidates)};
}
} // namespace

DimensionResult computeEnergy(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    // The recipe is built once, on the first call, and is read-only afterwards, so later calls
    // only pay for the scoring. The other compute functions do the same.
    static const DimensionRecipe recipe{dimensionTexts(Dimension::energy), &energy::combined, false, energy::kCandidates, &energy::cold};
    return scoreWith(recipe, snapshot, baseline);
}

DimensionResult computeStress(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    // The true flag turns on the valence gate, which only stress and fatigue use. It affects
    // baseline scores alone; a first reading returns before the gate is applied.
    static const DimensionRecipe recipe{dimensionTexts(Dimension::stress), &stress::combined, true, stress::kCandidates, &stress::cold};
    return scoreWith(recipe, snapshot, baseline);
}

DimensionResult computeConfidence(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    static const DimensionRecipe recipe{dimensionTexts(Dimension::confidence), &confidence::combined, false, confidence::kCandidates,
                                        &confidence::cold};
    return scoreWith(recipe, snapshot, baseline);
}

DimensionResult computeFatigue(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    static const DimensionRecipe recipe{dimensionTexts(Dimension::fatigue), &fatigue::combined, true, fatigue::kCandidates,
                                        &fatigue::cold};
    return scoreWith(recipe, snapshot, baseline);
}

DimensionResult computeVocalStrain(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    // The order of the initializers must match the fields of DimensionRecipe. The two function
    // pointers have different signatures, so swapping them would not compile.
    static const DimensionRecipe recipe{dimensionTexts(Dimension::vocalStrain), &vocal_strain::combined, false,
                                        vocal_strain::kCandidates, &vocal_strain::cold};
    return scoreWith(recipe, snapshot, baseline);
}

DimensionResult computeArticulation(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    static const DimensionRecipe recipe{dimensionTexts(Dimension::articulation), &articulation::combined, false,
                                        articulation::kCandidates, &articulation::cold};
    return scoreWith(recipe, snapshot, baseline);
}

DimensionResult computeBreathing(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    static const DimensionRecipe recipe{dimensionTexts(Dimension::breathing), &breathing::combined, false, breathing::kCandidates,
                                        &breathing::cold};
    return scoreWith(recipe, snapshot, baseline);
}

std::optional<DimensionScorer> findDimensionScorer(std::string_view key)
{
    // This is the table BaselineBundle::compute walks, so the keys of a freshly computed dimMeans
    // are found here. Keys loaded from JSON are not checked against it and may give none.
    for (const auto &entry : dimensionScorers) {
        if (entry.key == key) return entry.scorer;
    }
    return std::nullopt;
}
