// SPDX-License-Identifier: MIT
// WellnessService over a small store: the current reading, the cycle and the progression of one
// dimension, and the unknown-dimension error.
#include "services/wellness_data/wellness_service.h"

#include "services/wellness_data/readout_test_support.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {
// Each case seeds check-ins, pins the clock to a fixed "now" and runs the service's coroutine
// reads to the end through runTask. The seeding helper leaves three scored check-ins and one
// unscored one in reach of the windows, plus an old one that must stay out. The expected numbers
// follow from those values, so a change to a seed means working out the expectations again.
class WellnessServiceTest : public ReadoutStoreTest
{
protected:
    // Stress readings of four check-ins on three days (av_arousal against their own baseline).
    void givenFourStressCheckIns()
    {
        givenCheckIn("2026-03-08T07:00:00.000Z", {{"av_arousal", 0.2}});
        givenCheckIn("2026-03-08T19:00:00.000Z", {{"av_arousal", 0.4}});
        givenBareCheckIn("2026-03-09T07:00:00.000Z");
        givenCheckIn("2026-03-10T07:00:00.000Z", {{"av_arousal", 0.9}});
        givenCheckIn("2026-01-01T07:00:00.000Z", {{"av_arousal", 0.5}}); // outside 30 and 56 days
        // Each given call leaves the clock at its own check-in, so without this line "now" would
        // be the January one and the windows would end there.
        givenNow("2026-03-10T12:00:00.000Z");
    }

    const WellnessService service{repository};
};

TEST_F(WellnessServiceTest, Reads_UnknownDimension_FailBeforeTouchingTheStore)
{
    // The file must be absent before the reads, or the same check at the end would prove nothing
    // about them.
    ASSERT_FALSE(QFile::exists(AppDatabase::path()));
    const std::function<void()> reads[] = {
        [&] { runTask(service.readCurrentFor("breath")); },
        [&] { runTask(service.readCycleFor("breath", TrendCycle::week)); },
        [&] { runTask(service.readProgressionFor("breath")); },
    };
    for (const auto &read : reads) {
        try {
            read();
            // This failure is not fatal, so the remaining reads are still tried.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Unknown dimension: breath");
        }
    }
    EXPECT_FALSE(QFile::exists(AppDatabase::path()));
}

TEST_F(WellnessServiceTest, Reads_EmptyStore_GiveAFirstReadingAndNoData)
{
    const DimensionResult current = runTask(service.readCurrentFor("energy"));
    EXPECT_EQ(current.title, "Energy");
    EXPECT_FALSE(current.score);
    EXPECT_FALSE(current.band);
    EXPECT_EQ(current.label, "First reading");
    EXPECT_EQ(current.headline, "Steady, even tone");

    const DimensionCycle cycle = runTask(service.readCycleFor("energy", TrendCycle::month));
    // A cycle keeps its full set of buckets without any data, whereas the progression below has
    // none at all.
    EXPECT_EQ(cycle.buckets.size(), 31u);
    EXPECT_FALSE(cycle.hasData());
    EXPECT_FALSE(cycle.mean);

    const DimensionProgression progression = runTask(service.readProgressionFor("energy"));
    EXPECT_TRUE(progression.buckets.empty());
    EXPECT_TRUE(progression.points.empty());
    EXPECT_FALSE(progression.trend);
}

TEST_F(WellnessServiceTest, ReadCurrentFor_StoredCheckIns_ScoresTheNewestAgainstTheWindow)
{
    givenFourStressCheckIns();
    // baseline of the four in the window: av_arousal 0.2, 0.4, 0.9 (mean 0.5, sd 0.3606) → z 1.109
    const DimensionResult current = runTask(service.readCurrentFor("stress"));
    ASSERT_TRUE(current.score);
    // The squared deviations 0.09, 0.01 and 0.16 sum to 0.26, and divided by n - 1 = 2 give 0.13.
    // The score maps z from -3..3 onto 0..1, here about 0.685. The January 0.5 would leave the
    // mean alone but shrink the spread, so letting it in fails this check.
    EXPECT_NEAR(*current.score, (0.4 / std::sqrt(0.13) + 3) / 6, 1e-9);
    EXPECT_EQ(current.band, "up");
}

TEST_F(WellnessServiceTest, ReadCycleAndProgression_StoredCheckIns_AgreeOnTheScoredPoints)
{
    ScopedTimeZone berlin("Europe/Berlin");
    givenFourStressCheckIns();

    const DimensionCycle day = runTask(service.readCycleFor("stress", TrendCycle::day));
    int counted = 0;
    for (const auto &b : day.buckets) counted += b.count;
    EXPECT_EQ(counted, 3); // the bare check-in has no score
    // Hour buckets gather all days: these two are the morning check-ins of 8 and 10 March.
    EXPECT_EQ(day.buckets[8].count, 2);  // 07:00Z = 08:00 CET
    EXPECT_EQ(day.buckets[20].count, 1);
    EXPECT_FALSE(day.band);

    const DimensionProgression progression = runTask(service.readProgressionFor("stress"));
    ASSERT_EQ(progression.points.size(), 3u);
    ASSERT_EQ(progression.buckets.size(), 3u);
    // One bucket a day from 8 to 10 March; the 9th keeps its place with a count of 0, as its
    // check-in is bare.
    EXPECT_EQ(progression.buckets[0].count, 2);
    EXPECT_EQ(progression.buckets[1].count, 0);
    EXPECT_EQ(progression.buckets[2].count, 1);
    EXPECT_NEAR(*progression.buckets[0].mean, (*progression.points[0].value + *progression.points[1].value) / 2, 1e-12);
    // Compared without a tolerance: the newest point and the current reading have to come out
    // identical.
    EXPECT_EQ(progression.points[2].value, runTask(service.readCurrentFor("stress")).score);
    EXPECT_FALSE(progression.trend);
}

TEST_F(WellnessServiceTest, ReadCycleFor_WeekAndMonth_ReadTheirLongerWindows)
{
    givenCheckIn("2026-01-20T07:00:00.000Z", {{"av_arousal", 0.3}}); // 49 days back
    givenCheckIn("2025-10-01T07:00:00.000Z", {{"av_arousal", 0.3}}); // 160 days back
    givenCheckIn("2025-08-01T07:00:00.000Z", {{"av_arousal", 0.3}}); // 221 days back
    givenNow("2026-03-10T12:00:00.000Z");
    const struct {
        TrendCycle cycle;
        // The newest check-in is 49 days back, so the day cycle finds none; the week reaches that
        // one, and the month also the one at 160 days. All values are 0.3, so points must count
        // even when the baseline has no spread.
        int scored;
    } cases[] = {{TrendCycle::day, 0}, {TrendCycle::week, 1}, {TrendCycle::month, 2}};
    for (const auto &c : cases) {
        const DimensionCycle cycle = runTask(service.readCycleFor("stress", c.cycle));
        int counted = 0;
        for (const auto &b : cycle.buckets) counted += b.count;
        EXPECT_EQ(counted, c.scored) << int(c.cycle);
    }
}
} // namespace
