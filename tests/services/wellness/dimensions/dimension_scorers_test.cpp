// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/dimension_scorers.h"

#include "services/wellness/dimensions/scoring_fixtures.h"

#include <gtest/gtest.h>

namespace {
using Drivers = std::vector<std::string>;

// Values are z-scores against the unit baseline. Evidence: arousal 0.75, alpha 0.5, rate 0.6,
// pause ratio 0.3 (inverted 0.7), pitch 0.65, cpp 0.4 (inverted 0.6), perturbation 1 (clipped;
// inverted 0), dominance 0.9, rms_cv inverted 0.45, vowel space 0.2, formant dispersion 0.4,
// breath-group duration 0.7, breath rate inverted 0.4, valence 0.7 (gate 0.93).
FeatureSnapshot givenMovedSnapshot()
{
    // With mean 0 and sd 1 each value is its own z-score, and evidence is 0.5 + z/6: arousal 1.5
    // gives 0.75 and pause ratio −1.2 gives 0.3. The perturbation of 3.6 is cut to 3 for evidence
    // but still ranks drivers by its full size.
    return givenSnapshot({{"av_arousal", 1.5},
                          {"alpha_ratio", 0.0},
                          {"words_per_sec", 0.6},
                          {"pause_ratio", -1.2},
                          {"f0_mean_hz", 0.9},
                          {"cpp", -0.6},
                          {"f0_var_perturbation", 3.6},
                          {"av_dominance", 2.4},
                          {"rms_cv", 0.3},
                          {"pause_count", 0.4},
                          {"vowel_space_area", -1.8},
                          {"formant_dispersion", -0.6},
                          {"mean_breath_group_duration_ms", 1.2},
                          {"breath_rate_per_min", 0.6},
                          {"av_valence", 1.2},
                          {"av_valence_confidence", 0.5}});
}

struct Expected {
    const char *key;
    const char *title;
    double score;
    // An empty string here marks a first reading; the band is then not compared with this field
    // but checked to be absent.
    const char *band;
    const char *label;
    const char *headline;
    Drivers drivers;
};

TEST(DimensionScorersTest, Scorers_HandComputedCase_MatchEveryField)
{
    // Arousal weighs 0.6. The other 0.4 goes to the mean of alpha 0.5 and rate 0.6, which is 0.55.
    constexpr double kActivation = 0.6 * 0.75 + 0.4 * 0.55; // 0.67
    // Valence evidence of 0.7 lies 0.2 above the middle, and a confidence of 0.5 halves its
    // effect, so stress and fatigue lose 7 percent.
    constexpr double kGate = 1 - (0.7 - 0.5) * 2 * 0.35 * 0.5; // 0.93
    // Some factors are means themselves: 0.625 is rate 0.6 with pitch 0.65, and 0.225 is inverted
    // perturbation 0 with inverted rms_cv 0.45. Fatigue shows that the gate can decide a band: its
    // sum is 0.342, which would be steady, but times 0.93 it is 0.318, below 1/3. The order of the
    // drivers follows the size of the z-scores, so perturbation (3.6) comes before arousal (1.5)
    // in stress.
    const Expected expected[] = {
        {"energy", "Energy", 0.6 * kActivation + 0.4 * 0.7, "up", "Higher than usual", "Running brighter than usual", {"A more activated, energized voice than usual", "Fewer pauses — a steadier flow than usual"}},
        {"stress", "Stress", (0.5 * 0.75 + 0.35 * 0.625 + 0.15 * 1.0) * kGate, "up", "Higher than usual", "A bit wound up lately", {"A less steady pitch than usual", "A more activated, energized voice than usual"}},
        {"confidence", "Confidence", 0.4 * 0.9 + 0.3 * 0.7 + 0.3 * 0.225, "steady", "In your usual range", "Steady — in your usual range", {"A less steady pitch than usual", "Fewer pauses — a steadier flow than usual"}},
        {"fatigue", "Fatigue", (0.4 * (1 - kActivation) + 0.3 * 0.4 + 0.3 * 0.3) * kGate, "down", "Lower than usual", "Lighter — less wear than usual", {"A more activated, energized voice than usual", "Fewer pauses — a steadier flow than usual"}},
        {"vocal_strain", "Vocal Strain", 0.5 * 0.6 + 0.3 * 1.0 + 0.2 * 0.55, "up", "Higher than usual", "Your voice is working harder than usual", {"A less steady pitch than usual", "A slightly more strained, breathy quality"}},
        {"articulation", "Speech Clarity", 0.3, "down", "Lower than usual", "A softer, more muted articulation", {"Vowels sitting closer together than usual", "A more centralized, muted articulation"}},
        {"breathing", "Breathing", 0.55, "steady", "In your usual range", "Steady — in your usual range", {"Longer runs of speech per breath than usual", "Breathing a bit quicker than usual"}},
    };
    const FeatureSnapshot snapshot = givenMovedSnapshot();
    const BaselineSet baseline = givenUnitBaseline();

    // Both lists are walked by one index, so a scorer added without a row here has to stop the
    // test.
    ASSERT_EQ(std::size(expected), dimensionScorers.size());
    for (std::size_t i = 0; i < dimensionScorers.size(); ++i) {
        const auto &e = expected[i];
        // The test stops at the first key out of place, since later checks would compare a scorer
        // with another dimension's row.
        ASSERT_EQ(dimensionScorers[i].key, e.key) << "scoring order";
        const DimensionResult r = dimensionScorers[i].scorer(snapshot, baseline);
        EXPECT_EQ(r.title, e.title);
        ASSERT_TRUE(r.score.has_value()) << e.key;
        // A small tolerance is needed because the scorer may add and weigh the terms in another
        // order than the formula written here.
        EXPECT_NEAR(*r.score, e.score, 1e-12) << e.key;
        EXPECT_EQ(r.band, e.band) << e.key;
        EXPECT_EQ(r.label, e.label) << e.key;
        EXPECT_EQ(r.headline, e.headline) << e.key;
        EXPECT_EQ(r.drivers, e.drivers) << e.key;
    }
}

TEST(DimensionScorersTest, Scorers_ScoreOnABoundary_IsSteady)
{
    const BaselineSet baseline = givenUnitBaseline();
    // evidence(−1) = 1/3 and evidence(1) = 2/3 exactly.
    const auto low = computeArticulation(givenSnapshot({{"vowel_space_area", -1.0}, {"formant_dispersion", -1.0}}), baseline);
    // Formant dispersion is missing, so the score is the evidence of vowel space alone, 2/3.
    const auto high = computeArticulation(givenSnapshot({{"vowel_space_area", 1.0}}), baseline);
    // The outer bands leave out their limits, so rounding residue in the mean of two equal values
    // would already tip this result into "down".
    EXPECT_EQ(low.band, "steady");
    EXPECT_EQ(high.band, "steady");
    EXPECT_EQ(high.headline, "Steady — in your usual range");
}

TEST(DimensionScorersTest, ComputeEnergy_OnlyArousalComparable_UsesArousalEvidenceAlone)
{
    const auto r = computeEnergy(givenSnapshot({{"av_arousal", 1.5}}), givenUnitBaseline());
    // The weights of missing parts are dropped, not filled with zero. Activation becomes 0.75 and
    // then stands alone in the energy score; with zeros the result would be 0.6 · 0.6 · 0.75 =
    // 0.27.
    EXPECT_DOUBLE_EQ(*r.score, 0.75);
    EXPECT_EQ(r.band, "up");
}

TEST(DimensionScorersTest, ComputeStress_BrighterValence_LowersTheScore)
{
    const BaselineSet baseline = givenUnitBaseline();
    const auto plain = computeStress(givenSnapshot({{"av_arousal", 0.6}}), baseline);
    const auto bright = computeStress(givenSnapshot({{"av_arousal", 0.6}, {"av_valence", 1.0}}), baseline);
    // Arousal 0.6 gives evidence 0.5 + 0.1 = 0.6, and without a valence value the gate leaves it
    // unchanged.
    EXPECT_DOUBLE_EQ(*plain.score, 0.6);
    // Valence 1 gives evidence 4/6, and the missing confidence counts as 0.5; the score falls from
    // 0.6 to about 0.565.
    EXPECT_NEAR(*bright.score, 0.6 * (1 - (4.0 / 6 - 0.5) * 2 * 0.35 * 0.5), 1e-12); // gate ≈ 0.942
}

// Raw values for first readings: alpha −9 dB (0.5 of its range), 3.5 words/s (1), arousal 0.3,
// pause ratio 0.06 (0.2), rms_cv 1.4 (0.5), 12 breaths/min (0.25).
FeatureSnapshot givenFirstCheckIn()
{
    return givenSnapshot({{"alpha_ratio", -9.0},
                          {"words_per_sec", 3.5},
                          {"av_arousal", 0.3},
                          {"pause_ratio", 0.06},
                          {"rms_cv", 1.4},
                          {"breath_rate_per_min", 12.0},
                          {"vowel_space_area", 1.0e5}});
}

TEST(DimensionScorersTest, Scorers_FewerThanThreeCheckIns_GiveFirstReadings)
{
    // These scores come from raw values, not z-scores. Energy is the mean of alpha 0.5 and rate 1,
    // stress is the arousal of 0.3 itself, confidence is 1 − 0.2 from the pause ratio and
    // breathing is 1 − 0.25 from the breath rate. Articulation stays at the middle 0.5 although a
    // vowel space area is given.
    const Expected expected[] = {
        {"energy", "Energy", 0.75, "", "First reading", "Bright and energetic", {"A lively, energetic pace", "Strong vocal presence"}},
        {"stress", "Stress", 0.3, "", "First reading", "Calm and settled", {"A calm, settled delivery", "Relaxed vocal energy"}},
        {"confidence", "Confidence", 0.8, "", "First reading", "Clear and steady", {"Clear, direct delivery", "Few drawn-out pauses"}},
        {"fatigue", "Fatigue", 0.35, "", "First reading", "Light and rested", {"A bright, present cadence", "Few drawn-out pauses"}},
        {"vocal_strain", "Vocal Strain", 0.5, "", "First reading", "Comfortable register", {"Mostly even register", "A bit of variation"}},
        {"articulation", "Speech Clarity", 0.5, "", "First reading", "Steady — calibrating to your voice", {"A clear, even articulation", "Refines as I learn your usual clarity"}},
        {"breathing", "Breathing", 0.75, "", "First reading", "Fuller, relaxed breath", {"A slow, relaxed breathing pace", "Long, easy breath groups"}},
    };
    // Two check-ins with full baselines still score as first readings.
    BaselineSet twoCheckIns = givenUnitBaseline();
    // Only the count changes; the per-feature baselines stay usable. A scorer that looked just for
    // available z-scores would take the personal path and give bands here.
    twoCheckIns.snapshotCount = 2;
    const FeatureSnapshot snapshot = givenFirstCheckIn();
    for (std::size_t i = 0; i < dimensionScorers.size(); ++i) {
        const auto &e = expected[i];
        const DimensionResult r = dimensionScorers[i].scorer(snapshot, twoCheckIns);
        EXPECT_EQ(r.title, e.title);
        ASSERT_TRUE(r.score.has_value()) << e.key;
        EXPECT_NEAR(*r.score, e.score, 1e-12) << e.key;
        // A band compares with a person's usual range, which a first reading does not have yet.
        EXPECT_EQ(r.band, std::nullopt) << e.key;
        EXPECT_EQ(r.label, e.label) << e.key;
        EXPECT_EQ(r.headline, e.headline) << e.key;
        EXPECT_EQ(r.drivers, e.drivers) << e.key;
    }
}

TEST(DimensionScorersTest, Scorers_ManyCheckInsButNothingComparable_FallBackToFirstReading)
{
    const FeatureSnapshot snapshot = givenFirstCheckIn();
    for (const auto &[key, scorer] : dimensionScorers) {
        // Fifty check-ins do not help when no feature has a baseline, so the count alone must not
        // choose the personal path. The whole results are compared, texts and drivers included.
        const auto withBaseline = scorer(snapshot, givenEmptyBaseline(50));
        const auto firstReading = scorer(snapshot, givenEmptyBaseline(0));
        EXPECT_EQ(withBaseline, firstReading) << key;
    }
    EXPECT_TRUE(computeEnergy(snapshot, givenUnitBaseline()).band.has_value()); // the baseline path does run
}

TEST(DimensionScorersTest, Scorers_NoFeaturesAtAll_MidLevelWithoutScore)
{
    // The rows follow the order of dimensionScorers, since both are read with the same index.
    const Drivers mid[] = {{"A steady, even cadence", "Comfortable pace"},
                           {"An even, settled tone", "Comfortable vocal energy"},
                           {"Mostly steady delivery", "Comfortable pacing"},
                           {"An even, level pace", "Comfortable pauses"},
                           {"Mostly even register", "A bit of variation"},
                           {"A clear, even articulation", "Refines as I learn your usual clarity"},
                           {"A steady breathing pace", "Even breath groups"}};
    const FeatureSnapshot empty;
    for (std::size_t i = 0; i < dimensionScorers.size(); ++i) {
        // The baseline is complete here, so it is the missing values, not a short history, that
        // lead to the first reading.
        const DimensionResult r = dimensionScorers[i].scorer(empty, givenUnitBaseline());
        // The texts are those of a middle level, yet the score stays none; a caller must not take
        // such a result for a measured 0.5.
        EXPECT_EQ(r.score, std::nullopt) << dimensionScorers[i].key;
        EXPECT_EQ(r.label, "First reading");
        EXPECT_EQ(r.drivers, mid[i]) << dimensionScorers[i].key;
    }
}

TEST(DimensionScorersTest, ComputeStress_FirstReadingLevels_BoundariesAreMid)
{
    struct Case {
        double arousal;
        const char *headline;
    } cases[] = {{0.39, "Calm and settled"}, {0.4, "Steady, even tension"}, {0.6, "Steady, even tension"}, {0.61, "A bit wound up"}};
    // In a first reading the raw arousal is the stress score. Both limits belong to the middle
    // level: 0.4 and 0.6 read as even, while 0.39 is calm and 0.61 is wound up.
    for (const auto &c : cases) {
        const auto r = computeStress(givenSnapshot({{"av_arousal", c.arousal}}), givenEmptyBaseline(0));
        EXPECT_EQ(r.headline, c.headline) << c.arousal;
    }
}

TEST(DimensionScorersTest, FindDimensionScorer_Keys_KnownOnesOnly)
{
    EXPECT_EQ(findDimensionScorer("breathing"), &computeBreathing);
    EXPECT_EQ(findDimensionScorer("vocal_strain"), &computeVocalStrain);
    // The key must match in full; the beginning of "breathing" finds nothing.
    EXPECT_EQ(findDimensionScorer("breath"), std::nullopt);
}
} // namespace
