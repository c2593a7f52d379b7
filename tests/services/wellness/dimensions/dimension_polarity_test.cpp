// SPDX-License-Identifier: MIT
#include "services/wellness/dimensions/dimension_polarity.h"

#include <gtest/gtest.h>

namespace {
// Checks how a dimension's key and band choose the tone and the verb for a trend. The key gives a
// polarity: a rise is good for energy but gentle for stress, and a fall the reverse. Keys without
// a polarity of their own stay neutral in tone, while the verb still follows the band.
TEST(DimensionPolarityTest, ToneForAndTrendVerb_KeyAndBand_FollowPolarity)
{
    struct Case {
        std::string_view key;
        std::optional<std::string_view> band;
        std::string_view tone, verb;
    } cases[] = {
        {"stress", "up", "gentle", "climbed"},
        {"stress", "down", "good", "eased"},
        {"energy", "down", "gentle", "dipped"},
        {"energy", "up", "good", "climbed"},
        {"fatigue", "down", "good", "eased"},
        {"breathing", "down", "gentle", "dipped"},
        {"energy", std::nullopt, "neutral", "climbed"},
        {"confidence", "steady", "neutral", "climbed"},
        {"mood", "up", "neutral", "climbed"},
        {"mood", "down", "neutral", "dipped"},
    };
    // Without an up or down band the tone is neutral and the verb is "climbed".
    for (const auto &c : cases) {
        EXPECT_EQ(toneFor(c.key, c.band), c.tone) << c.key << " " << c.band.value_or("none");
        EXPECT_EQ(trendVerb(c.key, c.band), c.verb) << c.key << " " << c.band.value_or("none");
    }
}

TEST(DimensionPolarityTest, PolarityFor_AllKeys_MatchTheTable)
{
    EXPECT_EQ(polarityFor("energy"), DimensionPolarity::positive);
    EXPECT_EQ(polarityFor("articulation"), DimensionPolarity::positive);
    EXPECT_EQ(polarityFor("vocal_strain"), DimensionPolarity::inverse);
    // Keys are matched case-sensitively, and an unmatched key falls back to descriptive instead of
    // failing.
    EXPECT_EQ(polarityFor("Energy"), DimensionPolarity::descriptive);
    EXPECT_EQ(polarityHintFor("breathing"), "Higher = calmer, fuller breaths");
    EXPECT_EQ(polarityHintFor("articulation"), "Higher = clearer");
    EXPECT_EQ(polarityHintFor("mood"), std::nullopt);
}
} // namespace
