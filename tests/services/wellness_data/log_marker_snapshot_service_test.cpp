// SPDX-License-Identifier: MIT
// LogMarkerSnapshotService: gauges from session frames (trimmed means), their order, the fallback
// to scored features, and driver phrases.
#include "services/wellness_data/log_marker_snapshot_service.h"
#include "support/json_printer.h"

#include "services/wellness/dimensions/dimension_scorers.h"
#include "services/wellness_data/readout_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <utility>

// Reaches the private steps this file checks.
struct LogMarkerSnapshotServiceTestPeer {
    static constexpr auto _fromFrames = &LogMarkerSnapshotService::_fromFrames;
    static constexpr auto _sortByMovement = &LogMarkerSnapshotService::_sortByMovement;
    static constexpr auto _trimmedMean = &LogMarkerSnapshotService::_trimmedMean;
};

namespace {
// Builds one frame per marker, with energy as its sole marker. Markers are on a 0 to 100 scale,
// which _fromFrames brings down to 0 to 1, so 55.5 becomes 0.555.
std::vector<Json> energyFrames(std::initializer_list<double> markers)
{
    std::vector<Json> frames;
    int t = 0;
    for (const double m : markers) frames.push_back({{"t", t += 10000}, {"m", {{"energy", m}}}, {"cov", 1.0}});
    return frames;
}

// Keeps the gauges' order, so comparing the result checks the sorting as well as which gauges are
// present.
std::vector<std::string> keysOf(const LogMarkerSnapshot &snapshot)
{
    std::vector<std::string> keys;
    for (const auto &g : snapshot.gauges) keys.push_back(g.key);
    return keys;
}

TEST(LogMarkerSnapshotServiceTest, TrimmedMean_ValueCounts_DropATenthAtEachEnd)
{
    std::vector<double> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(i == 1 ? -100 : i == 20 ? 100
                                                                           : i); // outliers at both ends
    // The number dropped at each end is a tenth of the count, rounded down: 0 of nine, 1 of ten, 2
    // of twenty. Nine values therefore keep their outlier, 0.9 / 9 = 0.1. The values have to be
    // sorted first, as the ten-value row starts with its largest. An empty list gives the middle
    // level 0.5 instead of dividing by zero.
    const struct {
        std::string name;
        std::vector<double> values;
        double mean;
    } cases[] = {
        {"empty", {}, 0.5},
        {"three, unsorted", {0.9, 0.4, 0.5}, 0.6},
        {"nine: nothing trimmed", {0, 0, 0, 0, 0, 0, 0, 0, 0.9}, 0.1},
        {"ten: one off each end", {10, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, -10}, 0.2},
        // sorted −100, 2..19, 100; k = 2 drops −100, 2, 19 and 100: the mean of 3..18
        {"twenty: middle sixteen", twenty, 10.5},
    };
    for (const auto &c : cases) EXPECT_NEAR(LogMarkerSnapshotServiceTestPeer::_trimmedMean(c.values), c.mean, 1e-12) << c.name;
}

TEST(LogMarkerSnapshotServiceTest, FromFrames_EnergyMarkers_GiveLevelAndBand)
{
    // The band follows from the level alone, with no baseline involved: 0.6 lies within the middle
    // third and is steady, 0.8 lies above it and 0.2 below. With so few frames nothing is trimmed,
    // so each level is the plain mean divided by 100.
    const struct {
        std::vector<Json> frames;
        double value;
        const char *band;
    } cases[] = {
        {energyFrames({40, 50, 90}), 0.6, "steady"},
        {energyFrames({70, 80, 90}), 0.8, "up"},
        {energyFrames({10, 20, 30}), 0.2, "down"},
        {energyFrames({55.5}), 0.555, "steady"},
    };
    for (const auto &c : cases) {
        const auto snapshot = LogMarkerSnapshotServiceTestPeer::_fromFrames(c.frames);
        ASSERT_TRUE(snapshot);
        // Stops the case here if there is no gauge, since front() on an empty vector is undefined.
        ASSERT_EQ(snapshot->gauges.size(), 1u);
        const MarkerGaugeData &gauge = snapshot->gauges.front();
        EXPECT_EQ(gauge.key, "energy");
        EXPECT_EQ(gauge.name, "Energy");
        EXPECT_NEAR(gauge.value, c.value, 1e-12);
        EXPECT_EQ(gauge.band, c.band);
    }
}

TEST(LogMarkerSnapshotServiceTest, FromFrames_MalformedEntries_AreSkippedOneByOne)
{
    // Skipping works per marker, not per frame. The first frame still contributes energy 40
    // although its stress is text and its fatigue null, and the last one contributes breathing
    // although its energy is a boolean. Energy is thus the mean of 40 and 80, which is 0.6.
    const std::vector<Json> frames{
        {{"t", 1}, {"m", {{"energy", 40}, {"stress", "50"}, {"fatigue", nullptr}}}},
        {{"t", 2}},                                             // no "m"
        {{"t", 3}, {"m", Json::array({50})}},                   // "m" not a map
        {{"t", 4}, {"m", {{"energy", 80}, {"breath", 10}}}},    // a key outside the gauges
        Json::array({1, 2}),                                    // not a frame at all
        {{"t", 5}, {"m", {{"breathing", 100}, {"energy", true}}}},
    };
    const auto snapshot = LogMarkerSnapshotServiceTestPeer::_fromFrames(frames);
    ASSERT_TRUE(snapshot);
    // Breathing at 1.0 lies a third above the middle third while energy at 0.6 is inside it, so
    // breathing leads. The unknown "breath" marker adds no gauge.
    ASSERT_EQ(keysOf(*snapshot), (std::vector<std::string>{"breathing", "energy"}));
    EXPECT_NEAR(snapshot->gauges[0].value, 1.0, 1e-12);
    EXPECT_EQ(snapshot->gauges[1].name, "Energy");
    EXPECT_NEAR(snapshot->gauges[1].value, 0.6, 1e-12);
}

TEST(LogMarkerSnapshotServiceTest, FromFrames_NoUsableMarker_IsNone)
{
    EXPECT_FALSE(LogMarkerSnapshotServiceTestPeer::_fromFrames({}));
    // Frames that exist but hold no numeric marker count the same as no frames at all. The none
    // matters to read(), which then turns to the features.
    const std::vector<Json> frames{{{"t", 1}, {"m", Json::object()}}, {{"t", 2}, {"m", {{"energy", "high"}}}}};
    EXPECT_FALSE(LogMarkerSnapshotServiceTestPeer::_fromFrames(frames));
}

TEST(LogMarkerSnapshotServiceTest, SortByMovement_Gauges_OutsideFirstThenGaugeOrder)
{
    std::vector<MarkerGaugeData> gauges{
        {"energy", "Energy", 0.5, "steady"},
        {"extra", "Extra", 0.5, std::nullopt},
        {"stress", "Stress", 0.9, "up"},
        {"fatigue", "Fatigue", 0.4, "steady"},
        {"confidence", "Confidence", 0.2, "down"},
        {"breathing", "Breathing", 0.1 + 2.0 / 3.0, "up"},
        {"articulation", "Speech Clarity", 1.0 / 3.0, "steady"},
    };
    // Sorts in place by the distance to the nearer edge of the middle third: 0.9 − 2/3 = 0.233 for
    // stress, 1/3 − 0.2 = 0.133 for confidence. Levels inside all count as equal, so fatigue at
    // 0.4 and energy at 0.5 fall back to gauge order.
    LogMarkerSnapshotServiceTestPeer::_sortByMovement(gauges);
    std::vector<std::string> keys;
    for (const auto &g : gauges) keys.push_back(g.key);
    // stress 0.233, confidence 0.133, breathing 0.1; then fatigue, energy, articulation (1/3 is
    // inside), and the unknown key last
    EXPECT_EQ(keys, (std::vector<std::string>{"stress", "confidence", "breathing", "fatigue", "energy", "articulation",
                                              "extra"}));
}

class LogMarkerSnapshotStoreTest : public ReadoutStoreTest
{
};

TEST_F(LogMarkerSnapshotStoreTest, Read_CheckInWithFrames_UsesTheFrames)
{
    // The two sources disagree on purpose: the feature gives a low arousal of 0.1, the frame a
    // stress of 90. The "up" band below can only come from the frame.
    const auto id = givenCheckIn("2026-03-10T09:00:00.000Z", {{"av_arousal", 0.1}},
                                 R"([{"t":10000,"m":{"stress":90,"energy":50},"cov":1.0,"vad":null,"q":null}])");
    givenNow("2026-03-10T12:00:00.000Z");
    const auto snapshot = runTask(LogMarkerSnapshotService(repository).read(id));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(keysOf(*snapshot), (std::vector<std::string>{"stress", "energy"}));
    EXPECT_EQ(snapshot->gauges[0].band, "up");
}

TEST_F(LogMarkerSnapshotStoreTest, Read_GivenFrames_AreUsedInsteadOfTheStore)
{
    const auto id = givenCheckIn("2026-03-10T09:00:00.000Z", {{"av_arousal", 0.1}});
    givenNow("2026-03-10T12:00:00.000Z");
    // Frames passed by the caller replace the stored data completely. The stored arousal would
    // have given a stress gauge, and none appears.
    const auto snapshot = runTask(LogMarkerSnapshotService(repository).read(id, energyFrames({70, 80, 90})));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(keysOf(*snapshot), (std::vector<std::string>{"energy"}));
}

TEST_F(LogMarkerSnapshotStoreTest, Read_WithoutFrames_FallsBackToScoredFeatures)
{
    // Two check-ins: too few for a baseline, so first readings without a band.
    givenCheckIn("2026-03-09T09:00:00.000Z", {{"av_arousal", 0.5}});
    // The stored frame has no "m" map, so it gives no gauges and the features are scored instead.
    const auto id = givenCheckIn("2026-03-10T09:00:00.000Z", {{"av_arousal", 0.8}, {"words_per_sec", 2.5}},
                                 R"([{"t":10000,"cov":1.0}])");
    givenNow("2026-03-10T12:00:00.000Z");
    const auto snapshot = runTask(LogMarkerSnapshotService(repository).read(id));
    ASSERT_TRUE(snapshot);
    // Without a band the order still follows the level: 0.8 is outside the middle third and comes
    // before energy at 0.5.
    EXPECT_EQ(snapshot->gauges, (std::vector<MarkerGaugeData>{{"stress", "Stress", 0.8, std::nullopt},
                                                              {"energy", "Energy", 0.5, std::nullopt}}));
}

TEST_F(LogMarkerSnapshotStoreTest, Read_NeitherFramesNorFeatures_IsNone)
{
    givenCheckIn("2026-03-09T09:00:00.000Z", {{"av_arousal", 0.5}});
    const auto bare = givenBareCheckIn("2026-03-10T09:00:00.000Z");
    const auto old = givenCheckIn("2026-01-10T09:00:00.000Z", {{"av_arousal", 0.5}});
    givenNow("2026-03-10T12:00:00.000Z");
    // Three different reasons end in the same none: a check-in without any data, one with features
    // but outside the window, and an id that does not exist.
    EXPECT_FALSE(runTask(LogMarkerSnapshotService(repository).read(bare)));
    EXPECT_FALSE(runTask(LogMarkerSnapshotService(repository).read(old)));
    EXPECT_FALSE(runTask(LogMarkerSnapshotService(repository).read(9999)));
}

// A list's gauges (its frames read a few rows at a time and decoded off the loop) are those
// each check-in's own read gives: from its frames, else from its features against one baseline.
TEST_F(LogMarkerSnapshotStoreTest, ReadMany_LongList_AsEachCheckInsReadGivesThem)
{
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 40; ++i) {
        const std::string at = "2026-03-10T0" + std::to_string(i / 10) + ":" + std::to_string(10 + i) + ":00.000Z";
        // Features differ from row to row, so gauges filed under the wrong id would show up in the
        // comparison with the single reads.
        const Json features = {{"av_arousal", 0.1 + 0.02 * i}, {"words_per_sec", 1.5 + 0.05 * i}};
        std::optional<std::string> frames;
        // The remainder picks the source: 0 has no frames, 1 has usable ones, 2 has frames without
        // markers and 3 has text that does not parse. The last two must fall back to the features,
        // not drop the check-in.
        if (i % 4 == 1) frames = R"([{"t":10000,"m":{"stress":)" + std::to_string(2 * i) + R"(,"energy":70}},{"t":20000,"m":{"stress":90}}])";
        if (i % 4 == 2) frames = R"([{"t":10000,"cov":1.0}])";  // no markers: the features speak
        if (i % 4 == 3) frames = "not json";
        ids.push_back(i == 39 ? givenBareCheckIn(at.c_str()) : givenCheckIn(at.c_str(), features, frames));
    }
    givenNow("2026-03-10T12:00:00.000Z");
    std::vector<std::int64_t> asked(ids.rbegin(), ids.rend());
    // Asks newest first, with one id repeated and one unknown. Neither may add an entry, which the
    // size check after the loop confirms.
    asked.insert(asked.end(), {ids[5], 99999});

    const auto many = runTask(LogMarkerSnapshotService(repository).readMany(asked));

    std::size_t withGauges = 0;
    for (const std::int64_t id : ids) {
        SCOPED_TRACE(id);
        const auto one = runTask(LogMarkerSnapshotService(repository).read(id));
        // Has to hold before at() is called, which throws for an id that is not in the map.
        ASSERT_EQ(many.contains(id), one.has_value());
        if (!one) continue;
        ++withGauges;
        EXPECT_EQ(many.at(id).gauges, one->gauges);
    }
    EXPECT_EQ(many.size(), withGauges);
    EXPECT_FALSE(many.contains(ids[39])) << "neither frames nor features";
    // Row 1 has stress 2 and 90, mean 0.46 and inside the middle third, while energy at 0.7 is
    // just above it and so comes first.
    EXPECT_EQ(keysOf(many.at(ids[1])), (std::vector<std::string>{"energy", "stress"})) << "from its frames";
}

TEST_F(LogMarkerSnapshotStoreTest, DriversFor_KeysAndCheckIns_GiveTheReadingsDriversOrNothing)
{
    // av_arousal 0.2, 0.4, 0.6 and 0.9 for the newest: its stress reading has drivers.
    givenCheckIn("2026-03-07T09:00:00.000Z", {{"av_arousal", 0.2}});
    givenCheckIn("2026-03-08T09:00:00.000Z", {{"av_arousal", 0.4}});
    givenCheckIn("2026-03-09T09:00:00.000Z", {{"av_arousal", 0.6}});
    // The four recent values average 0.525, so 0.9 reads as higher than usual, which is what the
    // driver phrase says.
    const auto id = givenCheckIn("2026-03-10T09:00:00.000Z", {{"av_arousal", 0.9}});
    const auto old = givenCheckIn("2026-01-10T09:00:00.000Z", {{"av_arousal", 0.5}});
    givenNow("2026-03-10T12:00:00.000Z");

    const LogMarkerSnapshotService service(repository);
    const auto drivers = runTask(service.driversFor("stress", id));
    EXPECT_EQ(drivers, (std::vector<std::string>{"A more activated, energized voice than usual"}));
    // A key that is no dimension and a check-in outside the window both give an empty list, not an
    // error.
    EXPECT_TRUE(runTask(service.driversFor("breath", id)).empty());
    EXPECT_TRUE(runTask(service.driversFor("stress", old)).empty());
}
} // namespace
