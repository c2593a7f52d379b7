// SPDX-License-Identifier: MIT
// Mann-Kendall test, Theil-Sen slope and the sample statistics on series with known answers.
#include "services/patterns/stats/mann_kendall.h"
#include "services/patterns/stats/sample_stats.h"
#include "services/patterns/stats/theil_sen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
// Checks the trend statistics against tables of short series whose answers can be worked out by
// hand. Mann-Kendall gives the direction and significance of a trend, Theil-Sen its slope, and the
// sample functions the mean and spread. The tables also fix what happens when there is too little
// data: Mann-Kendall and the sample functions return no value, while the Theil-Sen slope is 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct MannKendallCase {
    std::string name;
    std::vector<double> values;
    // Rising pairs minus falling pairs, with ties adding nothing: 1, 1, 2 has one tie and two
    // rises, so 2.
    std::int64_t s;
    // S over the number of all pairs, n(n - 1) / 2. Tied pairs stay in the divisor, so 1, 1, 2
    // gives 2/3 and not 1.
    double tau;
    // Two-sided, so rising and falling series share a value. The variance is not reduced for ties:
    // 1, 1, 2 has z = 1 / 1.915, which gives 0.6015.
    double p;
};

TEST(MannKendallTest, MannKendall_ExactSeries_GiveSTauAndP)
{
    const MannKendallCase cases[] = {
        // S = 28, z = 27 / √(8·7·21/18) ≈ 3.340
        {"eight rising", {1, 2, 3, 4, 5, 6, 7, 8}, 28, 1.0, 0.000837},
        {"eight falling", {8, 7, 6, 5, 4, 3, 2, 1}, -28, -1.0, 0.000837},
        // S = 42 of 120 pairs: tau = 0.35 exactly, z = 41 / √493.33 ≈ 1.846
        {"sixteen at the tau boundary", {15, 14, 0, 1, 2, 13, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 42, 0.35, 0.0649},
        // var = 3·2·11/18, z = 2 / 1.915
        {"three values", {0.2, 0.5, 0.9}, 3, 1.0, 0.2963},
        {"all tied", {0.4, 0.4, 0.4, 0.4}, 0, 0.0, 1.0},
        {"ties count zero", {1, 1, 2}, 2, 2.0 / 3.0, 0.6015},
        {"non-finite values dropped", {1, kNaN, 2, kInf, 3, -kInf}, 3, 1.0, 0.2963},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = stats::mannKendall(c.values);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->s, c.s);
        EXPECT_NEAR(r->tau, c.tau, 1e-12);
        EXPECT_NEAR(r->p, c.p, 5e-4);
    }
}

TEST(MannKendallTest, MannKendall_FewerThanThreeFiniteValues_IsNone)
{
    // The last two are long enough as given, but keep just two and one finite values; the minimum
    // applies after the others are dropped.
    const std::vector<double> cases[] = {{}, {1}, {1, 2}, {1, kNaN, 2}, {kNaN, kInf, kNaN, 3}};
    for (const auto &values : cases) EXPECT_FALSE(stats::mannKendall(values).has_value()) << values.size();
}

TEST(MannKendallTest, NormalCdf_KnownPoints_MatchTheTable)
{
    const struct {
        double x, phi;
    } cases[] = {{0, 0.5}, {1, 0.8413447461}, {-1, 0.1586552539}, {1.959964, 0.9750000}, {-3, 0.0013498980}, {6, 1.0}};
    for (const auto &c : cases) EXPECT_NEAR(stats::_normalCdf(c.x), c.phi, 1e-7) << c.x;
}

TEST(TheilSenTest, TheilSenSlope_Series_GiveTheMedianPairwiseSlope)
{
    const struct {
        std::string name;
        std::vector<double> x, y;
        // Median of the slopes over pairs with different x. In the equal-x case the pairs left
        // give 1 and -4, hence -1.5; in the outlier case six of ten slopes are 1, so the median
        // stays there.
        double slope;
    } cases[] = {
        {"gap in x", {0, 1, 2, 4}, {0, 1, 2, 4}, 1.0},
        {"odd slope count", {0, 1, 2}, {0, 1, 3}, 1.5},
        // slopes 0, 0.5, 1, 4/3, 1.5, 3: mean of the middle two
        {"even slope count", {0, 1, 2, 3}, {0, 1, 1, 4}, (1.0 + 4.0 / 3.0) / 2},
        {"outlier does not drag", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 100}, 1.0},
        {"falling", {0, 2, 4}, {1, 0.5, 0}, -0.25},
        {"equal x pairs skipped", {1, 1, 2}, {0, 5, 1}, -1.5},
        {"no pair with distinct x", {3, 3, 3}, {0, 1, 2}, 0.0},
        {"single point", {0}, {1}, 0.0},
        {"empty", {}, {}, 0.0},
    };
    for (const auto &c : cases) EXPECT_NEAR(stats::_theilSenSlope(c.x, c.y), c.slope, 1e-12) << c.name;
}
} // namespace

TEST(SampleStats, MeanAndStdDev_Table_NoneWhereUndefined)
{
    struct Case {
        std::vector<double> values;
        std::optional<double> mean;
        std::optional<double> sd;
    };
    // A single value has a mean but no deviation, because the divisor n - 1 would be 0. In the
    // last row the squared distances from 5 add up to 32.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{1.0}, 1.0, std::nullopt},
        {{1, 2, 3}, 2.0, 1.0},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5.0, std::sqrt(32.0 / 7.0)},  // divisor n - 1
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sampleMean(c.values).has_value(), c.mean.has_value()) << c.values.size();
        EXPECT_EQ(sampleStdDev(c.values).has_value(), c.sd.has_value()) << c.values.size();
        if (c.mean) EXPECT_DOUBLE_EQ(*sampleMean(c.values), *c.mean);
        if (c.sd) EXPECT_DOUBLE_EQ(*sampleStdDev(c.values), *c.sd);
    }
}
