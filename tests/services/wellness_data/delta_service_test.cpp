// SPDX-License-Identifier: MIT
// DeltaService: point rounding, the moved/steady split, favourable changes, and comparisons of
// stored check-ins against the cached baseline.
#include "services/wellness_data/delta_service.h"
#include "support/json_printer.h"

#include "services/wellness_data/readout_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <utility>

// Reaches the private steps this file checks.
struct DeltaServiceTestPeer {
    // The peer takes the addresses of private members, so DeltaService has to grant access to a
    // struct of exactly this name. The tests call these pointers without an object, so the members
    // must also stay static.
    static constexpr auto _deltaPoints = &DeltaService::_deltaPoints;
    static constexpr auto _isImproving = &DeltaService::_isImproving;
    static constexpr auto _splitMoved = &DeltaService::_splitMoved;
};

namespace {
TEST(DeltaServiceTest, DeltaPoints_ScoreChanges_RoundHalfAwayFromZero)
{
    // The later value comes first, so a rise gives positive points. The two 4.5 rows pin down the
    // rounding: rounding to even would give 4 and −4, and adding a half before flooring would turn
    // −4.5 into −4.
    const struct {
        double after, before;
        int points;
    } cases[] = {
        {0.56, 0.50, 6},
        {0.54, 0.50, 4},
        {0.50, 0.56, -6},
        {0.055, 0.010, 5},  // exactly 4.5
        {0.010, 0.055, -5}, // exactly −4.5
        {0.50, 0.50, 0},
        {0.30, 0.50, -20},
        {1.0, 0.0, 100},
    };
    for (const auto &c : cases) EXPECT_EQ(DeltaServiceTestPeer::_deltaPoints(c.after, c.before), c.points) << c.after << " " << c.before;
}

TEST(DeltaServiceTest, IsImproving_ChangesPerPolarity_FollowWhichWayIsGood)
{
    // The sign alone does not decide. A fall is good for stress and bad for energy, no change
    // counts as favourable for either polarity, and "breath", which is not a dimension key, is
    // favourable in both directions.
    const struct {
        const char *key;
        int delta;
        bool favourable;
    } cases[] = {
        {"stress", -8, true},
        {"stress", 8, false},
        {"energy", -8, false},
        {"energy", 8, true},
        {"fatigue", -5, true},
        {"vocal_strain", 6, false},
        {"breathing", 5, true},
        {"articulation", -5, false},
        {"confidence", 0, true},
        {"stress", 0, true},
        {"breath", -9, true},
        {"breath", 9, true},
    };
    for (const auto &c : cases) EXPECT_EQ(DeltaServiceTestPeer::_isImproving(c.key, c.delta), c.favourable) << c.key << " " << c.delta;
}

TEST(DeltaServiceTest, SplitMoved_MixedChanges_MovedLargestFirstAndSteadyInOrder)
{
    // The split is at five points, inclusive, on the absolute change: −5 and 5 have moved, 4 and
    // −4 are steady. Whether a change is favourable plays no part, so the unfavourable 12 comes
    // first.
    const std::vector<DimDelta> inScoringOrder{
        {"Energy", 7, true},
        {"Stress", -7, true},
        {"Confidence", 4, true},
        {"Fatigue", 12, false},
        {"Vocal Strain", -5, true},
        {"Speech Clarity", -4, false},
        {"Breathing", 5, true},
    };
    const auto [moved, steady] = DeltaServiceTestPeer::_splitMoved(inScoringOrder);
    // Equal sizes keep their incoming order, which needs a stable sort: Energy 7 stays before
    // Stress −7, and Vocal Strain −5 before Breathing 5.
    const std::vector<DimDelta> expectedMoved{
        {"Fatigue", 12, false}, {"Energy", 7, true}, {"Stress", -7, true}, {"Vocal Strain", -5, true}, {"Breathing", 5, true}};
    const std::vector<DimDelta> expectedSteady{{"Confidence", 4, true}, {"Speech Clarity", -4, false}};
    EXPECT_EQ(moved, expectedMoved);
    EXPECT_EQ(steady, expectedSteady);
}

class DeltaServiceStoreTest : public ReadoutStoreTest
{
protected:
    // Reloads a check-in by id, because computeForPair takes whole observations. A missing row is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // the empty fallback avoids reading an empty optional.
    HealthObservation observation(std::int64_t id)
    {
        auto found = runTask(repository.fetchObservationById(id));
        EXPECT_TRUE(found.has_value()) << id;
        return found.value_or(HealthObservation{});
    }

    // GoogleTest builds a new fixture for each test, so no test sees a cache object that another
    // one has filled.
    std::unique_ptr<BaselineCacheService> cache =
        std::make_unique<BaselineCacheService>(BaselineCacheService::SnapshotSource{}, dirs.appSupport() + "/bundle.json");
};

TEST_F(DeltaServiceStoreTest, ComputeToday_OneCheckInToday_IsNone)
{
    // This row is from the day before, so it must not serve as the earlier half of today's pair.
    givenBareCheckIn("2026-03-09T20:00:00.000Z");
    givenCheckIn("2026-03-10T09:00:00.000Z", {{"vowel_space_area", 1.0}});
    givenNow("2026-03-10T12:00:00.000Z");
    EXPECT_FALSE(runTask(DeltaService(*cache).computeToday(repository)));
}

TEST_F(DeltaServiceStoreTest, ComputeToday_TwoCheckInsWithoutFeatures_ComparesNoDimension)
{
    const auto first = givenBareCheckIn("2026-03-10T08:00:00.000Z");
    const auto second = givenBareCheckIn("2026-03-10T09:00:00.000Z");
    givenNow("2026-03-10T12:00:00.000Z");

    // Two check-ins today are enough for a result even when nothing can be scored. Empty lists
    // therefore mean that no dimension was comparable, while none means that there was no pair.
    const auto delta = runTask(DeltaService(*cache).computeToday(repository));
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->afterId, second);
    EXPECT_EQ(delta->beforeId, first);
    EXPECT_EQ(delta->afterAt, observation(second).reportedAt);
    EXPECT_EQ(delta->beforeAt, observation(first).reportedAt);
    EXPECT_TRUE(delta->moved.empty());
    EXPECT_TRUE(delta->steady.empty());
}

TEST_F(DeltaServiceStoreTest, ComputeForPair_ScoredPair_GivesThePointChangeAgainstTheCachedBaseline)
{
    // vowel_space_area −1, 0, 1, 0: mean 0, sd √(2/3). Only articulation can be scored:
    // after z = 1.2247 → (z + 3) / 6 = 0.7041; before 0.5 → 20 points.
    givenCheckIn("2026-03-07T09:00:00.000Z", {{"vowel_space_area", -1.0}});
    const auto before = givenCheckIn("2026-03-08T09:00:00.000Z", {{"vowel_space_area", 0.0}});
    const auto after = givenCheckIn("2026-03-09T09:00:00.000Z", {{"vowel_space_area", 1.0}});
    givenCheckIn("2026-03-10T09:00:00.000Z", {{"vowel_space_area", 0.0}});
    givenNow("2026-03-10T12:00:00.000Z");

    // The deviation divides the squared sum 2 by n − 1 = 3. Dividing by 4 would give z = 1.4142
    // and 24 points instead of 20. Both compared check-ins are themselves part of the baseline.
    const auto delta = runTask(DeltaService(*cache).computeForPair(repository, observation(after), observation(before)));
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->afterId, after);
    EXPECT_EQ(delta->beforeId, before);
    EXPECT_EQ(delta->moved, (std::vector<DimDelta>{{"Speech Clarity", 20, true}}));
    EXPECT_TRUE(delta->steady.empty());

    // The arguments decide which side is "after", not the timestamps. Swapping them gives 0.5 −
    // 0.7041, so −20 points, and the change becomes unfavourable.
    const auto reversed = runTask(DeltaService(*cache).computeForPair(repository, observation(before), observation(after)));
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->moved, (std::vector<DimDelta>{{"Speech Clarity", -20, false}}));
}

TEST_F(DeltaServiceStoreTest, ComputeForPair_CheckInOutsideTheWindow_IsNone)
{
    // This row is 68 days older than the clock and falls outside the window. One side without a
    // snapshot is enough to give none, although the other side is recent.
    const auto old = givenCheckIn("2026-01-01T09:00:00.000Z", {{"vowel_space_area", 0.0}});
    const auto recent = givenCheckIn("2026-03-09T09:00:00.000Z", {{"vowel_space_area", 1.0}});
    givenNow("2026-03-10T12:00:00.000Z");
    EXPECT_FALSE(runTask(DeltaService(*cache).computeForPair(repository, observation(recent), observation(old))));
}

TEST_F(DeltaServiceStoreTest, ComputeForPair_EmptyWindow_IsNone)
{
    const auto a = givenCheckIn("2026-01-01T09:00:00.000Z", {{"vowel_space_area", 0.0}});
    const auto b = givenCheckIn("2026-01-02T09:00:00.000Z", {{"vowel_space_area", 1.0}});
    givenNow("2026-03-10T12:00:00.000Z");
    // Both rows are still in the store, as observation() checks, so the none comes from the window
    // and not from missing check-ins.
    EXPECT_FALSE(runTask(DeltaService(*cache).computeForPair(repository, observation(b), observation(a))));
}
} // namespace
