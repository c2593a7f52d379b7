// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness/dimensions/dimension_table.h"
#include "scoring_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using KeyPair = std::pair<std::string, std::string>; // ascending text order

KeyPair pairOf(std::string_view a, std::string_view b)
{
    return a < b ? KeyPair{std::string(a), std::string(b)} : KeyPair{std::string(b), std::string(a)};
}

std::vector<std::string> allFeatureKeys()
{
    std::vector<std::string> keys(kStoredFeatureKeys.begin(), kStoredFeatureKeys.end());
    keys.emplace_back(kSpeechFragmentationKey);
    return keys;
}

// Three check-ins at −1, 0 and 1 for every feature, the derived one included.
BaselineSet givenUnitBaselineOfAllFeatures()
{
    std::vector<FeatureSnapshot> snapshots(3);
    for (int i = 0; i < 3; ++i)
        for (const std::string &key : allFeatureKeys()) snapshots[i].features.emplace_back(key, double(i - 1));
    return BaselineSet::fromSnapshots(snapshots);
}

// The features a scorer reads: those that, alone in a snapshot, move its score, against the
// personal baseline (z from −3 to 3) or in a first reading (raw values across every feature's range).
std::set<std::string> inputsOf(DimensionScorer scorer)
{
    const BaselineSet personal = givenUnitBaselineOfAllFeatures();
    const BaselineSet none = givenEmptyBaseline(0);
    const double personalValues[] = {-3, -1, 0, 1, 3};
    const double rawValues[] = {-100, -10, -1, 0, 0.01, 0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 0.9, 1, 1.5, 2, 3, 5, 8,
                                12, 16, 20, 30, 50, 80, 120, 200, 300, 500, 1000, 2000, 3000, 5000, 1e4};
    std::set<std::string> inputs;
    for (const std::string &key : allFeatureKeys()) {
        for (const auto &[baseline, values] : {std::pair{&personal, std::span<const double>(personalValues)},
                                               std::pair{&none, std::span<const double>(rawValues)}}) {
            std::set<std::optional<double>> scores;
            for (const double v : values) {
                FeatureSnapshot snapshot;
                snapshot.features.emplace_back(key, v);
                scores.insert(scorer(snapshot, *baseline).score);
            }
            if (scores.size() > 1) inputs.insert(key);
        }
    }
    return inputs;
}

} // namespace

TEST(DimensionTableTest, Lookups_EveryKey_FindItsRowAndNothingElse)
{
    for (const DimensionRow &row : kDimensions) {
        EXPECT_EQ(dimensionOf(row.key), row.id) << row.key;
        EXPECT_EQ(dimensionRowOf(row.key), &row) << row.key;
        ASSERT_TRUE(findDimensionScorer(row.key).has_value()) << row.key;
    }
    EXPECT_EQ(dimensionOf("Energy"), std::nullopt);
    EXPECT_EQ(dimensionRowOf("mood"), nullptr);
    for (const DimensionOrder *order : {&kDashboardOrder, &kGaugeOrder, &kLivePanelOrder})
        EXPECT_EQ(std::set<Dimension>(order->begin(), order->end()).size(), kDimensions.size());
}

TEST(DimensionTableTest, MatrixSharedInputs_AgainstTheScorersInputs_DifferAsTheMatrixWasDesigned)
{
    // GIVEN each scorer's inputs, found by moving one feature at a time
    std::vector<std::pair<std::string_view, std::set<std::string>>> inputs;
    for (const auto &[key, scorer] : dimensionScorers) {
        inputs.emplace_back(key, inputsOf(scorer));
        EXPECT_FALSE(inputs.back().second.empty()) << key;
    }

    // WHEN the pairs that share an input are listed
    std::set<KeyPair> formulaPairs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t j = i + 1; j < inputs.size(); ++j)
            for (const std::string &feature : inputs[i].second)
                if (inputs[j].second.count(feature)) formulaPairs.insert(pairOf(inputs[i].first, inputs[j].first));
    std::set<KeyPair> matrixPairs;
    for (const auto &[a, b] : kMatrixSharedInputPairs) matrixPairs.insert(pairOf(dimensionKey(a), dimensionKey(b)));

    // THEN the matrix keeps its designed pairs, which the formulas bear out only in part
    std::set<KeyPair> both, matrixOnly, formulaOnly;
    for (const KeyPair &p : matrixPairs) (formulaPairs.count(p) ? both : matrixOnly).insert(p);
    for (const KeyPair &p : formulaPairs)
        if (!matrixPairs.count(p)) formulaOnly.insert(p);
    EXPECT_EQ(both, (std::set<KeyPair>{{"confidence", "energy"}, {"confidence", "fatigue"}, {"energy", "fatigue"}}));
    // breathing reads only its own breath features
    EXPECT_EQ(matrixOnly, (std::set<KeyPair>{{"breathing", "confidence"}, {"breathing", "energy"}, {"breathing", "fatigue"}}));
    EXPECT_EQ(formulaOnly, (std::set<KeyPair>{{"energy", "stress"},
                                              {"energy", "vocal_strain"},
                                              {"confidence", "stress"},
                                              {"fatigue", "stress"},
                                              {"stress", "vocal_strain"},
                                              {"confidence", "vocal_strain"},
                                              {"fatigue", "vocal_strain"}}));
}
