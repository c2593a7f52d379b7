// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/evidence.h"

#include "services/wellness/dimensions/scoring_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Checks the arithmetic below the dimension scores, from a single z-score up to the phrases that
// explain a result. A value is compared with its baseline as a z-score, mapped to evidence between
// 0 and 1, and combined by weighted means that leave out missing parts. The valence gate then
// scales a reading, and the score falls into one of three bands. Drivers are ranked by the
// z-scores themselves, not by the clipped evidence. Missing input travels through most steps as
// none, so that it is not mistaken for zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(EvidenceTest, Evidence_AnyZ_MapsClippedZOntoZeroToOne)
{
    struct Case {
        double z;
        double expected;
    } cases[] = {{0, 0.5}, {1.5, 0.75}, {-1.5, 0.25}, {3, 1}, {-3, 0}, {4, 1}, {-10, 0}, {kNaN, 0.5}, {kInf, 0.5}, {-kInf, 0.5}};
    // Evidence is 0.5 + z/6 after z is cut to −3..3, so 1.5 gives 0.75 and 4 gives 1. Infinities
    // give 0.5 like NaN, so they have to be caught before the cut, which would turn them into 0 or
    // 1.
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(evidence(c.z), c.expected) << "z=" << c.z;
}

TEST(EvidenceTest, FeatureZ_MissingValueBaselineOrZeroSd_IsNone)
{
    BaselineSet baseline = givenUnitBaseline();
    // The value below equals this mean, so dividing by the spread would be 0/0.
    baseline.byFeature.emplace_back("flat", FeatureBaseline{2.0, 0.0, 3});
    const auto snapshot = givenSnapshot({{"cpp", 2.5}, {"hnr", std::nullopt}, {"flat", 2.0}, {"unknown", 1.0}});

    EXPECT_DOUBLE_EQ(*featureZ(snapshot, baseline, "cpp"), 2.5);
    EXPECT_EQ(featureZ(snapshot, baseline, "hnr"), std::nullopt);     // stored null
    EXPECT_EQ(featureZ(snapshot, baseline, "rms_mean"), std::nullopt); // key missing
    EXPECT_EQ(featureZ(snapshot, baseline, "unknown"), std::nullopt); // no baseline
    EXPECT_EQ(featureZ(snapshot, baseline, "flat"), std::nullopt);    // sd exactly 0
    // 0.5 + 2.5/6 is 5.5/6, about 0.917; the inverted form on the next line is 1 minus that.
    EXPECT_DOUBLE_EQ(*featureEvidence(snapshot, baseline, "cpp"), 5.5 / 6);
    EXPECT_DOUBLE_EQ(*featureEvidence(snapshot, baseline, "cpp", true), 0.5 / 6);
}

TEST(EvidenceTest, AbsoluteEvidence_Range_ClampsOrIsNone)
{
    struct Case {
        std::optional<double> v;
        double lo, hi;
        std::optional<double> expected;
    } cases[] = {
        {-9, -14, -4, 0.5},
        {-20, -14, -4, 0.0},
        {0, -14, -4, 1.0},
        {std::nullopt, 0, 1, std::nullopt},
        {0.5, 1, 1, std::nullopt},
        {0.5, 2, 1, std::nullopt},
    };
    // −9 lies halfway between −14 and −4 and gives 0.5, and values outside the range stop at 0 or
    // 1. A range with no width or with its ends swapped has no answer, even for a value that is
    // present.
    for (const auto &c : cases) EXPECT_EQ(absoluteEvidence(c.v, c.lo, c.hi), c.expected) << c.lo << ".." << c.hi;
}

TEST(EvidenceTest, WeightedMean_MissingTerms_RenormaliseOverPresentOnes)
{
    struct Case {
        std::optional<double> a, b, c;
        std::optional<double> expected;
    } cases[] = {
        {1.0, 0.0, 0.5, 0.6 * 1.0 + 0.3 * 0.0 + 0.1 * 0.5},
        {std::nullopt, 0.0, 1.0, 0.1 / 0.4},
        {0.8, std::nullopt, std::nullopt, 0.8},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        // In the second row only weights 0.3 and 0.1 remain, so the mean is (0 + 0.1) / 0.4 =
        // 0.25. The last row shows that nothing present gives none, not 0.
        const auto got = weightedMean({{c.a, 0.6}, {c.b, 0.3}, {c.c, 0.1}});
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) EXPECT_NEAR(*got, *c.expected, 1e-15);
    }
    EXPECT_EQ(weightedMean({{0.7, 0.0}}), std::nullopt); // a zero weight sum has no mean
    // The sum is divided by the two values present: 0.8 / 2, not 0.8 / 3.
    EXPECT_DOUBLE_EQ(*meanOrNull({0.2, std::nullopt, 0.6}), 0.4);
    EXPECT_EQ(meanOrNull({std::nullopt, std::nullopt}), std::nullopt);
}

TEST(EvidenceTest, ValenceGate_ValenceAndConfidence_ScaleTheReading)
{
    const BaselineSet baseline = givenUnitBaseline();
    struct Case {
        std::optional<double> valence, confidence;
        double expected;
    } cases[] = {
        {std::nullopt, 0.9, 1.0},                                   // no valence: no gate
        {1.0, std::nullopt, 1 - (4.0 / 6 - 0.5) * 2 * 0.35 * 0.5}, // ≈ 0.942, confidence assumed 0.5
        {1.0, 1.0, 1 - (4.0 / 6 - 0.5) * 2 * 0.35},                 // a brighter tone lowers
        {-3.0, 1.0, 1.35},                                          // a flatter one raises
        {3.0, 10.0, 0.0},                                           // clamped at 0
        {-3.0, 10.0, 2.0},                                          // clamped at 2
    };
    for (const auto &c : cases) {
        const auto snapshot = givenSnapshot({{"av_valence", c.valence}, {"av_valence_confidence", c.confidence}});
        // Valence −3 has evidence 0, so the gate is 1 + 0.5 · 2 · 0.35 = 1.35. With confidence 10
        // the raw results are −2.5 and 4.5, which the limits bring to 0 and 2. Confidence itself
        // is not cut to 1, or the row with valence 3 would give 0.65.
        EXPECT_NEAR(valenceGate(snapshot, baseline), c.expected, 1e-12);
    }
}

TEST(EvidenceTest, ActivationEvidence_Parts_CombineOrStandAlone)
{
    const BaselineSet baseline = givenUnitBaseline();
    struct Case {
        std::optional<double> arousal, alpha, rate;
        std::optional<double> expected;
    } cases[] = {
        {1.5, 0.0, 0.6, 0.6 * 0.75 + 0.4 * 0.55},
        {1.5, std::nullopt, std::nullopt, 0.75},
        {std::nullopt, 0.0, 0.6, 0.55},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto snapshot = givenSnapshot({{"av_arousal", c.arousal}, {"alpha_ratio", c.alpha}, {"words_per_sec", c.rate}});
        // Alpha and rate are averaged first, (0.5 + 0.6) / 2 = 0.55, and that mean is then weighed
        // 0.4 against arousal's 0.6. Either side takes the full weight when the other is missing.
        const auto got = activationEvidence(snapshot, baseline);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) EXPECT_NEAR(*got, *c.expected, 1e-15);
    }
}

TEST(EvidenceTest, ScoreBand_Thirds_BoundariesAreSteady)
{
    struct Case {
        double score;
        std::string_view direction, tag;
    } cases[] = {
        {0.0, "down", "Lower than usual"},
        {std::nextafter(1.0 / 3.0, 0.0), "down", "Lower than usual"},
        {1.0 / 3.0, "steady", "In your usual range"},
        {0.5, "steady", "In your usual range"},
        {2.0 / 3.0, "steady", "In your usual range"},
        {std::nextafter(2.0 / 3.0, 1.0), "up", "Higher than usual"},
        {1.0, "up", "Higher than usual"},
    };
    // nextafter gives the closest double beyond each limit, so this fails if the bands are
    // compared with a tolerance.
    for (const auto &c : cases) {
        const auto band = scoreBand(c.score);
        EXPECT_EQ(band.direction, c.direction) << c.score;
        EXPECT_EQ(band.tag, c.tag) << c.score;
    }
}

TEST(TopDriversTest, TopDrivers_Candidates_LargestMovesFirstInCandidateOrderOnTies)
{
    const BaselineSet baseline = givenUnitBaseline();
    struct Case {
        const char *name;
        FeatureSnapshot snapshot;
        std::vector<std::string_view> candidates;
        std::vector<std::string> expected;
    } cases[] = {
        {"threshold inclusive at 0.5",
         givenSnapshot({{"cpp", 0.5}, {"hnr", 0.49}}),
         {"cpp", "hnr"},
         {"Your voice sounded cleaner and more resonant"}},
        {"down direction and size order",
         givenSnapshot({{"cpp", -0.8}, {"hnr", 2.0}}),
         {"cpp", "hnr"},
         {"A clearer, more resonant voice than usual", "A slightly more strained, breathy quality"}},
        {"equal |z| keeps candidate order",
         givenSnapshot({{"words_per_sec", 0.6}, {"cpp", -0.6}}),
         {"cpp", "words_per_sec"},
         {"A slightly more strained, breathy quality", "You spoke a bit faster than your usual pace"}},
        {"z beyond 3 still ranks by its full size",
         givenSnapshot({{"cpp", 3.5}, {"hnr", 3.2}, {"zcr_mean", -4.0}}),
         {"cpp", "hnr", "zcr_mean"},
         {"A smoother, more sustained tone", "Your voice sounded cleaner and more resonant"}},
        {"no phrase rows for av_dominance",
         givenSnapshot({{"av_dominance", 2.9}, {"pause_ratio", 0.7}}),
         {"av_dominance", "pause_ratio"},
         {"A few more pauses between thoughts"}},
        {"nothing moved", givenSnapshot({{"cpp", 0.0}, {"hnr", std::nullopt}}), {"cpp", "hnr", "rms_mean"}, {}},
        {"a NaN value is no move", givenSnapshot({{"cpp", std::numeric_limits<double>::quiet_NaN()}}), {"cpp"}, {}},
    };
    // A move counts from |z| 0.5 upward, and at most two phrases are returned. In the case beyond
    // 3, sizes 4.0, 3.5 and 3.2 put zcr_mean first and drop hnr; cut to 3 they would all tie and
    // the candidate order would give cpp and hnr. A feature without a phrase is passed over,
    // however far it moved.
    for (const auto &c : cases) EXPECT_EQ(topDrivers(c.snapshot, baseline, c.candidates), c.expected) << c.name;
}

TEST(TopDriversTest, TopDrivers_FeatureWithEqualBaselineValues_IsNeverADriver)
{
    // 0.1 three times: the mean carries rounding residue; the spread must still be exactly 0.
    std::vector<FeatureSnapshot> history(3, givenSnapshot({{"pause_ratio", 0.1}}));
    // The baseline is computed from the history, not written by hand, so that real rounding takes
    // part.
    const BaselineSet baseline = BaselineSet::fromSnapshots(history);
    const std::array<std::string_view, 1> candidates{"pause_ratio"};

    // If the residue d between the mean and 0.1 entered the spread, sd would be about 1.22 d and z
    // about −0.82. That is past the 0.5 threshold, and a feature that never changed would be named
    // as a driver.
    EXPECT_EQ(baseline["pause_ratio"]->sd, 0.0);
    EXPECT_EQ(featureZ(history[0], baseline, "pause_ratio"), std::nullopt);
    EXPECT_TRUE(topDrivers(history[0], baseline, candidates).empty());
}
} // namespace
