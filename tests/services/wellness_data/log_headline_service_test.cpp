// SPDX-License-Identifier: MIT
// LogHeadlineService: chip selection from one check-in's gauges, and chips of stored check-ins.
#include "services/wellness_data/log_headline_service.h"
#include "support/json_printer.h"

#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "services/wellness_data/log_marker_snapshot_service.h"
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
// Gauges listed in gauge order (fatigue first), as the snapshot page holds them.
LogMarkerSnapshot givenGauges(std::vector<MarkerGaugeData> gauges)
{
    return LogMarkerSnapshot{std::move(gauges)};
}

TEST(LogHeadlineServiceTest, ChipsFor_Gauges_TheirBandsPickTheChips)
{
    const struct {
        std::string name;
        LogMarkerSnapshot snapshot;
        std::vector<LogMarkerChip> chips;
    } cases[] = {
        {"bands decide, tones by polarity, largest excursion first",
         givenGauges({{"energy", "Energy", 0.2, "down"}, {"stress", "Stress", 0.7, "up"}}),
         {{"Energy", false, ChipTone::gentle}, {"Stress", true, ChipTone::gentle}}},
        {"three at most, ties in scoring order, not in gauge order",
         givenGauges({{"fatigue", "Fatigue", 0.0, "down"}, {"energy", "Energy", 1.0, "up"}, {"stress", "Stress", 0.9, "up"},
                      {"confidence", "Confidence", 1.0, "up"}, {"breathing", "Breathing", 0.0, "down"}}),
         {{"Energy", true, ChipTone::good}, {"Confidence", true, ChipTone::good}, {"Fatigue", false, ChipTone::good}}},
        // A reading against the baseline may lie outside the middle third and still be steady,
        // or inside it and out of range: the band is what the page shows.
        {"the band, not the level",
         givenGauges({{"energy", "Energy", 0.9, "steady"}, {"articulation", "Speech Clarity", 0.4, "down"}}),
         {{"Speech Clarity", false, ChipTone::gentle}}},
        // The page reads a gauge without a band as "In range".
        {"first readings read in range: the highest, neutral",
         givenGauges({{"energy", "Energy", 0.2, std::nullopt}, {"stress", "Stress", 0.7, std::nullopt}}),
         {{"Stress", true, ChipTone::neutral}, {"Energy", false, ChipTone::neutral}}},
        {"all steady: the three highest, neutral, up from the middle",
         givenGauges({{"fatigue", "Fatigue", 0.525, "steady"}, {"energy", "Energy", 0.5, "steady"}, {"stress", "Stress", 0.4, "steady"},
                      {"confidence", "Confidence", 0.45, "steady"}, {"articulation", "Speech Clarity", 0.5, "steady"}}),
         {{"Fatigue", true, ChipTone::neutral}, {"Energy", true, ChipTone::neutral}, {"Speech Clarity", true, ChipTone::neutral}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chips = LogHeadlineServiceTestPeer::_chipsFor(c.snapshot);
        ASSERT_TRUE(chips.has_value());
        EXPECT_EQ(*chips, c.chips);
    }
    EXPECT_FALSE(LogHeadlineServiceTestPeer::_chipsFor(givenGauges({})));
}

TEST(LogHeadlineServiceTest, ChipTone_ToneTexts_MapToTones)
{
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("good"), ChipTone::good);
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("gentle"), ChipTone::gentle);
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("neutral"), ChipTone::neutral);
    EXPECT_EQ(LogHeadlineServiceTestPeer::_chipTone("other"), ChipTone::neutral);
}

using LogHeadlineServiceStoreTest = ReadoutStoreTest;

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
    const auto chips = runTask(LogHeadlineService(repository).readFor({ids[0], ids[1], ids[2], ids[60], ids[60], bare}));
    EXPECT_FALSE(chips.contains(ids[0]));
    EXPECT_FALSE(chips.contains(ids[1]));
    EXPECT_FALSE(chips.contains(bare));
    ASSERT_TRUE(chips.contains(ids[2]));
    ASSERT_TRUE(chips.contains(ids[60]));
    EXPECT_EQ(chips.size(), 2u);
    // 61 equal arousal values: sd 0, so the stress reading falls back to a first reading (0.9,
    // no band: "In range" on the page)
    EXPECT_EQ(chips.at(ids[60]), (std::vector<LogMarkerChip>{{"Stress", true, ChipTone::neutral}}));
    EXPECT_TRUE(runTask(LogHeadlineService(repository).readFor({})).empty());
}

// The chips are read off the gauges the snapshot page shows at the same moment: from the frames
// of a check-in that has them (whatever its features say), else from its features against the
// baseline of the rows stored now, not a bundle cached before the last rows came.
TEST_F(LogHeadlineServiceStoreTest, ReadFor_ChipsFollowTheSnapshotGauges_FramesAndTheStoredRows)
{
    const double arousal[] = {0.2, 0.3, 0.25, 0.9};
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        const std::string at = "2026-03-10T0" + std::to_string(i + 1) + ":00:00.000Z";
        ids.push_back(givenCheckIn(at.c_str(), {{"av_arousal", arousal[i]}}));
    }
    // Its features say stress low; its frames say high.
    const auto framed = givenCheckIn("2026-03-10T06:00:00.000Z", {{"av_arousal", 0.2}},
                                     R"([{"t":10000,"m":{"stress":85}},{"t":20000,"m":{"stress":95}}])");
    givenNow("2026-03-10T12:00:00.000Z");
    runTask(BaselineCacheService::instance().refresh());
    // Rows that the cached bundle does not know yet move the baseline.
    for (int i = 0; i < 6; ++i) {
        const std::string at = "2026-03-10T07:0" + std::to_string(i) + ":00.000Z";
        givenCheckIn(at.c_str(), {{"av_arousal", 0.95}});
    }
    givenNow("2026-03-10T12:00:00.000Z");

    ids.push_back(framed);
    const auto chips = runTask(LogHeadlineService(repository).readFor(ids));
    for (const std::int64_t id : ids) {
        SCOPED_TRACE(id);
        const auto snapshot = runTask(LogMarkerSnapshotService(repository).read(id));
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(chips.contains(id));
        EXPECT_EQ(chips.at(id), LogHeadlineServiceTestPeer::_chipsFor(*snapshot));
        for (const LogMarkerChip &chip : chips.at(id)) {
            const auto gauge =
                std::find_if(snapshot->gauges.begin(), snapshot->gauges.end(), [&](const auto &g) { return g.name == chip.title; });
            ASSERT_NE(gauge, snapshot->gauges.end()) << chip.title;
            const std::string band = gauge->band.value_or("steady");
            EXPECT_EQ(band, chip.tone == ChipTone::neutral ? "steady" : chip.isUp ? "up" : "down") << chip.title;
        }
    }
    EXPECT_EQ(chips.at(framed), (std::vector<LogMarkerChip>{{"Stress", true, ChipTone::gentle}}));
    // Against the bundle cached before the last rows the fourth check-in reads high; against the
    // rows stored now, in range.
    const auto fourth = runTask(repository.fetchRecentFeatureSnapshots({}));
    const auto snapshot = std::find_if(fourth.begin(), fourth.end(), [&](const FeatureSnapshot &f) { return f.observationId == ids[3]; });
    ASSERT_NE(snapshot, fourth.end());
    const auto cached = BaselineCacheService::instance().cached();
    ASSERT_TRUE(cached);
    const auto stress = findDimensionScorer("stress");
    ASSERT_TRUE(stress);
    EXPECT_EQ((*stress)(*snapshot, cached->baseline).band, "up");
    const auto now = runTask(LogMarkerSnapshotService(repository).read(ids[3]));
    const auto stressGauge = std::find_if(now->gauges.begin(), now->gauges.end(), [](const auto &g) { return g.key == "stress"; });
    ASSERT_NE(stressGauge, now->gauges.end());
    EXPECT_EQ(stressGauge->band, "steady");
    for (const LogMarkerChip &chip : chips.at(ids[3])) EXPECT_FALSE(chip.title == "Stress" && chip.tone != ChipTone::neutral);
}
} // namespace
