// SPDX-License-Identifier: MIT
// Cycle buckets and daily progressions over local time (Europe/Berlin, across both daylight-saving
// changes of 2026: 29 March 02:00 → 03:00, 25 October 03:00 → 02:00).
#include "services/patterns/dimension_cycle.h"
#include "services/patterns/dimension_progression.h"
#include "utils/text/micro_instant.h"

#include "data/repository_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
// Feeds scored instants to buildCycle and buildProgression and checks how they are grouped by
// Berlin local time. A cycle folds the points into recurring hours, weekdays or days of the month;
// a progression lays them out as consecutive calendar days and may add a trend. The fixture sets
// the time zone for the length of each test, and the helpers make instants from UTC text or a day
// offset. Many inputs sit close to midnight or a clock change, where UTC and local dates differ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

MicroInstant utc(const char *text)
{
    const auto at = parseIsoInstant(text);
    // A bad literal is reported here, and the default instant lets the function still return a
    // value.
    EXPECT_TRUE(at.has_value()) << text;
    return at.value_or(MicroInstant{});
}

// Local noon of 1 March 2026 plus `day` days, in Berlin (CET until 29 March, CEST after).
MicroInstant berlinNoon(int day)
{
    const auto midnight = localMidnight(2026, 3, 1 + day);
    // Twelve elapsed hours after midnight are noon only on days without a clock change. The
    // offsets used here end at 15, which is 16 March, well before the change on the 29th.
    return midnight + std::chrono::hours(12);
}

// Looks a bucket up by key, because position and key differ for weeks and months, whose keys start
// at 1. The result refers into the given cycle, so the cycle must outlive it.
const CycleBucket &bucket(const DimensionCycle &cycle, int key)
{
    for (const auto &b : cycle.buckets) {
        if (b.key == key) return b;
    }
    // Static, so the reference stays valid after the return. Its count of -1 matches no expected
    // count, so a missing key shows up as a failed comparison.
    static const CycleBucket missing{-1, std::nullopt, -1};
    return missing;
}

class TrendBuildersTest : public ::testing::Test
{
protected:
    ScopedTimeZone berlin{"Europe/Berlin"};
};

TEST_F(TrendBuildersTest, BuildCycle_EachCycle_HasEveryKeyAscending)
{
    const struct {
        TrendCycle cycle;
        // First and last key, both included: hours 0 to 23 give 24 buckets, which exist even when
        // there are no points.
        int first, last;
        int windowDays;
    } cases[] = {{TrendCycle::day, 0, 23, 30}, {TrendCycle::week, 1, 7, 56}, {TrendCycle::month, 1, 31, 183}};
    for (const auto &c : cases) {
        const DimensionCycle cycle = buildCycle(c.cycle, {});
        ASSERT_EQ(cycle.buckets.size(), std::size_t(c.last - c.first + 1));
        for (std::size_t i = 0; i < cycle.buckets.size(); ++i) {
            EXPECT_EQ(cycle.buckets[i].key, c.first + int(i));
            EXPECT_EQ(cycle.buckets[i].count, 0);
            EXPECT_FALSE(cycle.buckets[i].mean);
        }
        EXPECT_EQ(cycle.cycle, c.cycle);
        EXPECT_FALSE(cycle.mean);
        EXPECT_FALSE(cycle.band);
        EXPECT_FALSE(cycle.hasData());
        EXPECT_EQ(cycleWindow(c.cycle).count(), c.windowDays);
    }
}

TEST_F(TrendBuildersTest, BuildCycle_InstantsAcrossDaylightSaving_FallInTheirLocalKeys)
{
    const struct {
        std::string name;
        const char *at;
        // Weekdays run from Monday as 1 to Sunday as 7. In the first row 22:30 UTC plus one hour
        // is 23:30 on Saturday the 28th, so the keys are 23, 6 and 28.
        int hour, weekday, dayOfMonth;
    } cases[] = {
        {"23:30 CET stays on its own date", "2026-02-28T22:30:00.000Z", 23, 6, 28},
        {"00:30 CET is the next date", "2026-02-28T23:30:00.000Z", 0, 7, 1},
        {"01:30 CET before the spring change", "2026-03-29T00:30:00.000Z", 1, 7, 29},
        {"03:30 CEST after the spring change", "2026-03-29T01:30:00.000Z", 3, 7, 29},
        {"23:30 CEST", "2026-03-29T21:30:00.000Z", 23, 7, 29},
        {"first 02:30 of the autumn change (CEST)", "2026-10-25T00:30:00.000Z", 2, 7, 25},
        {"second 02:30 of the autumn change (CET)", "2026-10-25T01:30:00.000Z", 2, 7, 25},
        {"Monday", "2026-10-26T10:00:00.000Z", 11, 1, 26},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScoredPoint point{utc(c.at), 0.7};
        // A view of the single point, not a copy, so the point has to live as long as the span is
        // used.
        const std::span<const ScoredPoint> one(&point, 1);
        const struct {
            TrendCycle cycle;
            int key;
        } expected[] = {{TrendCycle::day, c.hour}, {TrendCycle::week, c.weekday}, {TrendCycle::month, c.dayOfMonth}};
        for (const auto &e : expected) {
            const DimensionCycle cycle = buildCycle(e.cycle, one);
            EXPECT_EQ(bucket(cycle, e.key).count, 1) << int(e.cycle);
            // Compared exactly, since the mean of one score is that score without rounding.
            EXPECT_EQ(bucket(cycle, e.key).mean, 0.7) << int(e.cycle);
            EXPECT_TRUE(cycle.hasData());
        }
    }
}

TEST_F(TrendBuildersTest, BuildCycle_BothAutumnHalfPastTwos_ShareHourTwo)
{
    // The two instants are an hour apart, but both clocks show 02:30, so the scores 0.2 and 0.6
    // meet in one bucket with mean 0.4.
    const std::vector<ScoredPoint> points{{utc("2026-10-25T00:30:00.000Z"), 0.2}, {utc("2026-10-25T01:30:00.000Z"), 0.6}};
    const DimensionCycle cycle = buildCycle(TrendCycle::day, points);
    EXPECT_EQ(bucket(cycle, 2).count, 2);
    EXPECT_NEAR(*bucket(cycle, 2).mean, 0.4, 1e-12);
}

TEST_F(TrendBuildersTest, BuildCycle_ScoreCounts_GiveMeanAndBandFromFiveScores)
{
    const MicroInstant at = utc("2026-03-02T09:00:00.000Z");
    // All scores share one instant, which shows that the band depends on the number of scores and
    // not on distinct times or buckets.
    const std::vector<ScoredPoint> four{{at, 0.2}, {at, 0.4}, {at, 0.6}, {at, 0.8}};
    const DimensionCycle fromFour = buildCycle(TrendCycle::day, four);
    EXPECT_NEAR(*fromFour.mean, 0.5, 1e-12);
    EXPECT_FALSE(fromFour.band);

    // mean 0.6, sd √0.3 ≈ 0.5477: high clamps to 1
    const std::vector<ScoredPoint> five{{at, 0.0}, {at, 0.0}, {at, 1.0}, {at, 1.0}, {at, 1.0}};
    const DimensionCycle fromFive = buildCycle(TrendCycle::day, five);
    EXPECT_NEAR(*fromFive.mean, 0.6, 1e-12);
    ASSERT_TRUE(fromFive.band);
    EXPECT_EQ(fromFive.band->high, 1.0);
    // The low end, about 0.052, is above 0 and stays as computed, while the high end would be
    // about 1.148.
    EXPECT_NEAR(fromFive.band->low, 0.6 - std::sqrt(0.3), 1e-12);
}

TEST_F(TrendBuildersTest, BuildCycle_UnscoredPoints_AreSkipped)
{
    const MicroInstant at = utc("2026-03-02T09:00:00.000Z");
    const std::vector<ScoredPoint> points{{at, std::nullopt}, {at, kNaN}, {at, kInf}, {at, -kInf}, {at, 0.3}};
    const DimensionCycle cycle = buildCycle(TrendCycle::day, points);
    // 09:00 UTC is 10:00 in Berlin, and of the five points only the last has a finite score.
    EXPECT_EQ(bucket(cycle, 10).count, 1);
    EXPECT_EQ(cycle.mean, 0.3);
    // Five points were given, but the minimum for a band counts scored ones, here a single one.
    EXPECT_FALSE(cycle.band);

    const std::vector<ScoredPoint> none{{at, std::nullopt}, {at, kNaN}};
    EXPECT_FALSE(buildCycle(TrendCycle::week, none).hasData());
}

TEST_F(TrendBuildersTest, BuildProgression_DaysAcrossTheSpringChange_HaveOneBucketPerLocalDay)
{
    // Deliberately out of order, and the last two fall on the 29th only in local time.
    const std::vector<ScoredPoint> points{
        {utc("2026-03-30T10:00:00.000Z"), 0.9},
        {utc("2026-03-28T11:00:00.000Z"), 0.1},
        {utc("2026-03-29T21:30:00.000Z"), 0.4}, // 23:30 CEST on the 29th
        {utc("2026-03-28T23:30:00.000Z"), 0.6}, // 00:30 CET on the 29th
    };
    const DimensionProgression progression = buildProgression(points);
    ASSERT_EQ(progression.buckets.size(), 3u);
    // A bucket's day is the instant of local midnight: 23:00 UTC the evening before in winter
    // time, 22:00 in summer time. The 29th lasts 23 hours, so the third midnight is not 24 hours
    // after the second.
    EXPECT_EQ(progression.buckets[0].day, utc("2026-03-27T23:00:00.000Z"));
    EXPECT_EQ(progression.buckets[1].day, utc("2026-03-28T23:00:00.000Z"));
    EXPECT_EQ(progression.buckets[2].day, utc("2026-03-29T22:00:00.000Z"));
    EXPECT_EQ(progression.buckets[1].count, 2);
    EXPECT_NEAR(*progression.buckets[1].mean, 0.5, 1e-12);
    EXPECT_EQ(progression.buckets[2].mean, 0.9);

    // The points come back sorted by time, with scores 0.1, 0.6, 0.4, 0.9, although they went in
    // unsorted.
    ASSERT_EQ(progression.points.size(), 4u);
    for (std::size_t i = 1; i < progression.points.size(); ++i)
        EXPECT_LT(progression.points[i - 1].at, progression.points[i].at);
    EXPECT_FALSE(progression.trend);
    EXPECT_TRUE(progression.hasData());
}

TEST_F(TrendBuildersTest, BuildProgression_AcrossTheAutumnChange_WalksCalendarDays)
{
    const std::vector<ScoredPoint> points{{utc("2026-10-24T10:00:00.000Z"), 0.5}, {utc("2026-10-27T10:00:00.000Z"), 0.5}};
    const DimensionProgression progression = buildProgression(points);
    // The 24th to the 27th, with the two days without points filled in. Stepping by 24 hours from
    // midnight on the 25th would land at 23:00 on that same date.
    ASSERT_EQ(progression.buckets.size(), 4u);
    EXPECT_EQ(progression.buckets[1].day, utc("2026-10-24T22:00:00.000Z")); // midnight CEST
    EXPECT_EQ(progression.buckets[2].day, utc("2026-10-25T23:00:00.000Z")); // midnight CET, 25 hours later
    EXPECT_FALSE(progression.buckets[1].mean);
    EXPECT_EQ(progression.buckets[2].count, 0);
}

TEST_F(TrendBuildersTest, BuildProgression_ScoredDaysZeroAndNine_GiveTenBucketsAndNoTrend)
{
    const std::vector<ScoredPoint> points{{berlinNoon(9), 0.8}, {berlinNoon(0), 0.2}, {berlinNoon(4), std::nullopt}};
    const DimensionProgression progression = buildProgression(points);
    ASSERT_EQ(progression.buckets.size(), 10u);
    int empty = 0;
    for (const auto &b : progression.buckets) empty += b.mean ? 0 : 1;
    // Day 4 has a point but no score, so it counts as empty like the other seven days between the
    // ends.
    EXPECT_EQ(empty, 8);
    EXPECT_EQ(progression.points.size(), 2u);
    EXPECT_FALSE(progression.trend);
}

TEST_F(TrendBuildersTest, BuildProgression_DailyMeans_DecideTheTrend)
{
    // S = 42 of 120 pairs is tau 0.35, which still counts as rising even though its p of about
    // 0.065 is above 0.05.
    const std::vector<double> tauBoundary{15, 14, 0, 1, 2, 13, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // S = 42
    // Dividing by 20 brings the values into 0 to 0.75 and keeps their order, so S and tau do not
    // change.
    auto scaled = [](const std::vector<double> &v) {
        std::vector<double> out;
        for (double x : v) out.push_back(x / 20);
        return out;
    };
    const struct {
        std::string name;
        std::vector<double> means;
        std::vector<int> days; // day offsets, defaults to 0, 1, 2, …
        std::optional<ProgressDirection> direction;
        // Slope per day times the days from first to last: 0.1 over 7 days and 0.05 over 14 both
        // give 0.7. NaN marks a case whose change is not compared.
        double change;
    } cases[] = {
        {"seven days are too few", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, {}, std::nullopt, 0},
        {"eight rising", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, {}, ProgressDirection::rising, 0.7},
        {"eight falling", {0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1}, {}, ProgressDirection::falling, -0.7},
        {"eight equal", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {}, ProgressDirection::steady, 0},
        // gaps keep the day numbers: slope 0.05 per day over 14 days
        {"eight rising with gaps", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, {0, 2, 4, 6, 8, 10, 12, 14}, ProgressDirection::rising, 0.7},
        {"tau exactly 0.35", scaled(tauBoundary), {}, ProgressDirection::rising, std::nan("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScoredPoint> points;
        for (std::size_t i = 0; i < c.means.size(); ++i)
            points.push_back({berlinNoon(c.days.empty() ? int(i) : c.days[i]), c.means[i]});
        const DimensionProgression progression = buildProgression(points);
        // Stops the test on a mismatch, because the checks below read the trend.
        ASSERT_EQ(progression.trend.has_value(), c.direction.has_value());
        if (!c.direction) continue;
        EXPECT_EQ(progression.trend->direction, *c.direction);
        if (!std::isnan(c.change)) EXPECT_NEAR(progression.trend->change, c.change, 1e-9);
    }
}

TEST_F(TrendBuildersTest, BuildProgression_SteadyTrend_StillCarriesTheTheilSenChange)
{
    // S = 40 (tau 0.333): not significant, yet the slope is positive.
    const std::vector<double> means{15, 14, 0, 1, 13, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Compared with the tau boundary series, the neighbours 2 and 13 are swapped. That turns one
    // rising pair into a falling one and lowers S from 42 to 40, just enough to make the direction
    // steady.
    std::vector<ScoredPoint> points;
    for (std::size_t i = 0; i < means.size(); ++i) points.push_back({berlinNoon(int(i)), means[i] / 20});
    const DimensionProgression progression = buildProgression(points);
    ASSERT_TRUE(progression.trend);
    EXPECT_EQ(progression.trend->direction, ProgressDirection::steady);
    EXPECT_GT(progression.trend->change, 0);
}

TEST_F(TrendBuildersTest, BuildProgression_NoScoredPoints_IsEmpty)
{
    const std::vector<ScoredPoint> points{{berlinNoon(0), std::nullopt}, {berlinNoon(1), kNaN}};
    const DimensionProgression progression = buildProgression(points);
    // Points without a usable score do not span days either: the result has no buckets, rather
    // than two empty ones.
    EXPECT_TRUE(progression.buckets.empty());
    EXPECT_TRUE(progression.points.empty());
    EXPECT_FALSE(progression.trend);
    EXPECT_FALSE(progression.hasData());
}
} // namespace
