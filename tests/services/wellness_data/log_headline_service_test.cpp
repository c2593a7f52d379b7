// SPDX-License-Identifier: MIT
// LogHeadlineService: chip selection from one snapshot, and chips of stored check-ins.
#include "services/wellness_data/log_headline_service.h"
#include "support/json_printer.h"

#include "services/wellness_data/readout_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <utility>

// Reaches the private steps this file checks.
struct LogHeadlineServiceTestPeer {
    static constexpr auto _chipTone = &LogHeadlineService::_chipTone;
    static constexpr auto _chipsFor = &LogHeadlineService::_chipsFor;
};

namespace {
// First readings (an empty baseline) from raw features, so every score is known by hand.
FeatureSnapshot givenFeatures(const Json &features)
{
    return FeatureSnapshot::fromJoinedRow(features);
}

const BaselineSet kNoBaseline{};

TEST(LogHeadlineServiceTest, ChipsFor_FirstReadings_PickTheLargestExcursions)
{
    const struct {
        std::string name;
        Json features;
        std::vector<LogMarkerChip> chips;
    } cases[] = {
        // stress = av_arousal 0.7 (up), energy = speaking-rate evidence 0.2 (down): both gentle
        {"bands from thirds, tones by polarity",
         {{"av_arousal", 0.7}, {"words_per_sec", 1.9}},
         {{"Energy", false, ChipTone::gentle}, {"Stress", true, ChipTone::gentle}}},
        // energy 1, confidence 1, fatigue 0, breathing 0 (all |s − 0.5| = 0.5), stress 0.9 (0.4)
        {"three at most, ties in scoring order",
         {{"av_arousal", 0.9}, {"words_per_sec", 3.5}, {"pause_ratio", 0.0}, {"breath_rate_per_min", 24.0}},
         {{"Energy", true, ChipTone::good}, {"Confidence", true, ChipTone::good}, {"Fatigue", false, ChipTone::good}}},
        // energy 0.5, stress 0.4, confidence 0.45, fatigue 0.525, vocal strain 0.425,
        // articulation 0.5, breathing 0.4: all steady → the three highest, neutral
        {"all steady",
         {{"alpha_ratio", -9.0}, {"words_per_sec", 2.5}, {"av_arousal", 0.4}, {"pause_ratio", 0.165}, {"rms_cv", 1.31}, {"breath_rate_per_min", 17.6}, {"vowel_space_area", 1.0}},
         {{"Fatigue", true, ChipTone::neutral}, {"Energy", true, ChipTone::neutral}, {"Speech Clarity", true, ChipTone::neutral}}},
        {"all steady, one scored below the middle", {{"av_arousal", 0.45}}, {{"Stress", false, ChipTone::neutral}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chips = LogHeadlineServiceTestPeer::_chipsFor(givenFeatures(c.features), kNoBaseline);
        ASSERT_TRUE(chips.has_value());
        EXPECT_EQ(*chips, c.chips);
    }
}

TEST(LogHeadlineServiceTest, ChipsFor_NothingScored_IsNone)
{
    EXPECT_FALSE(LogHeadlineServiceTestPeer::_chipsFor(givenFeatures(Json::object()), kNoBaseline));
}

TEST(LogHeadlineServiceTest, ChipsFor_BaselineBands_UseTheReadingsBand)
{
    // Baseline path for articulation only: vowel_space_area mean 0, sd 1, z = −3 → score 0 (down).
    const auto baseline = BaselineSet::fromJson(
        {{"byFeature", {{"vowel_space_area", {{"m", 0.0}, {"s", 1.0}, {"n", 5}}}}}, {"snapshotCount", 5}, {"minSamples", 3}});
    ASSERT_TRUE(baseline);
    const auto chips = LogHeadlineServiceTestPeer::_chipsFor(givenFeatures({{"vowel_space_area", -3.0}}), *baseline);
    ASSERT_TRUE(chips);
    EXPECT_EQ(*chips, (std::vector<LogMarkerChip>{{"Speech Clarity", false, ChipTone::gentle}}));
}

TEST(LogHeadlineServiceTest, ChipTone_ToneTexts_MapToTones)
{
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("good"), ChipTone::good);
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("gentle"), ChipTone::gentle);
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("neutral"), ChipTone::neutral);
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("other"), ChipTone::neutral);
}

class LogHeadlineServiceStoreTest : public ReadoutStoreTest
{
protected:
    std::unique_ptr<BaselineCacheService> cache =
        std::make_unique<BaselineCacheService>(BaselineCacheService::SnapshotSource{}, dirs.appSupport() + "/bundle.json");
};

TEST_F(LogHeadlineServiceStoreTest, ReadFor_IdsBeyondTheSixtyNewest_GetNoEntry)
{
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 61; ++i) {
        const std::string at = "2026-03-10T" + std::string(i < 50 ? "09" : "10") + ":" + (i % 50 < 10 ? "0" : "") +
                               std::to_string(i % 50) + ":00.000Z";
        ids.push_back(givenCheckIn(at.c_str(), {{"av_arousal", 0.9}}));
    }
    const auto bare = givenBareCheckIn("2026-03-10T11:00:00.000Z");
    givenNow("2026-03-10T12:00:00.000Z");

    // the bare check-in is among the 60 newest but has no score; ids[0] and ids[1] fall outside
    const auto chips = runTask(LogHeadlineService(repository, *cache).readFor({ids[0], ids[1], ids[2], ids[60], ids[60], bare}));
    EXPECT_FALSE(chips.contains(ids[0]));
    EXPECT_FALSE(chips.contains(ids[1]));
    EXPECT_FALSE(chips.contains(bare));
    ASSERT_TRUE(chips.contains(ids[2]));
    ASSERT_TRUE(chips.contains(ids[60]));
    EXPECT_EQ(chips.size(), 2u);
    // 61 equal arousal values: sd 0, so the stress reading falls back to a first reading (0.9, up)
    EXPECT_EQ(chips.at(ids[60]), (std::vector<LogMarkerChip>{{"Stress", true, ChipTone::gentle}}));
}

TEST_F(LogHeadlineServiceStoreTest, ReadFor_NoIds_IsEmptyWithoutReading)
{
    EXPECT_TRUE(runTask(LogHeadlineService(repository, *cache).readFor({})).empty());
    EXPECT_FALSE(cache->cached().has_value());
}
} // namespace
