// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/evidence.h"

#include "services/wellness/dimensions/driver_phrases.h"

#include <algorithm>
#include <cmath>

namespace {
// Brings feature values onto one scale and turns the results into bands and phrases. A value
// becomes a z-score in rawZ, then a number in 0..1 through clipZ and evidence, and the mean
// functions join several of these. Absence travels as an empty optional, so a missing value drops
// out of a mean instead of counting as 0. topDrivers works from the unclipped z instead, so that
// moves beyond this limit can still be ranked against each other.
constexpr double kMaxAbsZ = 3.0;
// A feature 0.4 deviations from its mean goes unmentioned; one at exactly 0.5 qualifies.
constexpr double kMinDriverAbsZ = 0.5;
constexpr std::size_t kMaxDrivers = 2;

// Valence gate strength and the confidence assumed when none was stored.
constexpr double kValenceGateStrength = 0.35;
// At this confidence the valence gate stays within 0.825..1.175.
constexpr double kDefaultValenceConfidence = 0.5;

// The unclipped z of a feature whose value and baseline exist and whose sd is not 0.
std::optional<double> rawZ(const FeatureSnapshot &snapshot, const BaselineSet &baseline, std::string_view key)
{
    const auto value = snapshot[key];
    if (!value) return std::nullopt;
    const auto b = baseline[key];
    // Only an exact 0 is refused. A tiny sd passes and can give a huge z, which clipZ later
    // bounds.
    if (!b || b->sd == 0.0) return std::nullopt;
    return (*value - b->mean) / b->sd;
}
} // namespace

// The result may lie far outside ±3, or be NaN for a NaN value; use clipZ or evidence where a
// bounded number is needed.
std::optional<double> featureZ(const FeatureSnapshot &snapshot, const BaselineSet &baseline, std::string_view key)
{
    return rawZ(snapshot, baseline, key);
}

double clipZ(double z)
{
    // This has to come before the clamp, which would let NaN through and turn an infinite z into
    // an extreme reading.
    if (!std::isfinite(z)) return 0.0;
    return std::clamp(z, -kMaxAbsZ, kMaxAbsZ);
}

double evidence(double z)
{
    // A z of 1.5 gives 4.5 / 6 = 0.75, and −3 gives 0.
    return (clipZ(z) + kMaxAbsZ) / (2 * kMaxAbsZ);
}

std::optional<double> featureEvidence(const FeatureSnapshot &snapshot, const BaselineSet &baseline,
                                      std::string_view key, bool invert)
{
    const auto z = featureZ(snapshot, baseline, key);
    if (!z) return std::nullopt;
    // Negating z mirrors the evidence around 0.5: a z of 1.5 gives 0.25 instead of 0.75.
    return evidence(invert ? -*z : *z);
}

std::optional<double> absoluteEvidence(std::optional<double> v, double lo, double hi)
{
    // An empty or reversed range would divide by 0 or flip the scale. With a range of 2 to 6, a
    // value of 3 gives 0.25.
    if (!v || lo >= hi) return std::nullopt;
    return std::clamp((*v - lo) / (hi - lo), 0.0, 1.0);
}

std::optional<double> meanOrNull(std::initializer_list<std::optional<double>> values)
{
    double sum = 0;
    int count = 0;
    for (const auto &value : values) {
        // With 0.8, none and 0.4 the mean is 0.6, not 0.4.
        if (!value) continue;
        sum += *value;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return sum / count;
}

std::optional<double> weightedMean(std::initializer_list<WeightedTerm> terms)
{
    double sum = 0, weights = 0;
    for (const auto &term : terms) {
        if (!term.value) continue;
        sum += *term.value * term.weight;
        weights += term.weight;
    }
    // Also covers the case where no term has a value, which would otherwise divide 0 by 0.
    if (weights == 0.0) return std::nullopt;
    return sum / weights;
}

double valenceGate(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    const auto valence = featureEvidence(snapshot, baseline, "av_valence");
    if (!valence) return 1.0;
    const double confidence = snapshot["av_valence_confidence"].value_or(kDefaultValenceConfidence);
    // Bright tone lowers the multiplier and flat tone raises it: at confidence 1, valence evidence
    // of 1 gives 0.65 and 0 gives 1.35. The clamp only matters for a confidence well outside 0..1.
    return std::clamp(1.0 - (*valence - 0.5) * 2.0 * kValenceGateStrength * confidence, 0.0, 2.0);
}

std::optional<double> activationEvidence(const FeatureSnapshot &snapshot, const BaselineSet &baseline)
{
    const auto arousal = featureEvidence(snapshot, baseline, "av_arousal");
    // Averaging these two first makes them share the 0.4 weight below; if one is missing, the
    // other carries all of it.
    const auto effort = meanOrNull({featureEvidence(snapshot, baseline, "alpha_ratio"),
                                    featureEvidence(snapshot, baseline, "words_per_sec")});
    if (!arousal) return effort;
    if (!effort) return arousal;
    return 0.6 * *arousal + 0.4 * *effort;
}

ScoreBand scoreBand(double score)
{
    // A NaN score fails both comparisons and reads as steady.
    if (score < 1.0 / 3.0) return {"down", "Lower than usual"};
    if (score > 2.0 / 3.0) return {"up", "Higher than usual"};
    return {"steady", "In your usual range"};
}

std::vector<std::string> topDrivers(const FeatureSnapshot &snapshot, const BaselineSet &baseline,
                                    std::span<const std::string_view> candidates)
{
    struct Candidate {
        double absZ;
        std::string_view phrase;
        std::size_t rank;
    };
    std::vector<Candidate> kept;
    kept.reserve(candidates.size());
    for (std::size_t rank = 0; rank < candidates.size(); ++rank) {
        const std::string_view key = candidates[rank];
        const auto z = rawZ(snapshot, baseline, key);
        // A NaN z (a NaN value) is no movement; it would also break the ordering below.
        if (!z || std::isnan(*z) || std::fabs(*z) < kMinDriverAbsZ) continue;
        std::string phraseKey(key);
        // z cannot be 0 here, as the threshold has removed small moves, so the sign gives a real
        // direction.
        phraseKey += *z >= 0 ? ".up" : ".down";
        const auto phrase = driverPhrase(phraseKey);
        // Skipping before the cut to kMaxDrivers keeps a candidate without a phrase from using up
        // a place.
        if (!phrase) continue;
        kept.push_back({std::fabs(*z), *phrase, rank});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
        // Sizes of 4.0, 0.7 and 3.5 come out as 4.0, 3.5, 0.7, and the last is then dropped.
        return a.absZ > b.absZ || (a.absZ == b.absZ && a.rank < b.rank);
    });
    std::vector<std::string> phrases;
    for (std::size_t i = 0; i < kept.size() && i < kMaxDrivers; ++i) phrases.emplace_back(kept[i].phrase);
    return phrases;
}
