// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/vector_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using acoustic::scaledLog;

// Holds scaledLog, which writes each input's natural log times a scale, against std::log element
// by element. The first test feeds seeded random and picked normal values at scale 1 and allows
// one ulp of error. The second mixes zeros, a negative, subnormals, infinity and NaN with an
// ordinary 10.0, then runs a call in place.
TEST(VectorLogTest, ScaledLog_WideRange_WithinOneUlpOfStdLog)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0), near1(-1e-4, 1e-4);
    std::vector<double> x;
    for (int i = 0; i < 20000; ++i) x.push_back(std::pow(10.0, exponent(rng)));
    // Close to 1 the log is close to 0, so one ulp is tiny here and the tolerance at its
    // strictest.
    for (int i = 0; i < 2000; ++i) x.push_back(1.0 + near1(rng));
    for (double v : {1.0, 2.0, 0.5, std::sqrt(0.5), std::sqrt(2.0), 1e-12, 1e-9, 32768.0,
                     std::numeric_limits<double>::min(), std::numeric_limits<double>::max()})
        x.push_back(v);
    x.push_back(3.0); // odd count: the scalar tail
    std::vector<double> out(x.size());
    scaledLog(x, out, 1.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double expected = std::log(x[i]);
        // One ulp is the gap from |expected| to the next double up. For x = 1 the expected log is
        // 0 and the result must be exactly 0.
        const double ulp = std::nextafter(std::abs(expected), INFINITY) - std::abs(expected);
        EXPECT_LE(std::abs(out[i] - expected), expected == 0.0 ? 0.0 : ulp) << x[i];
    }
}

TEST(VectorLogTest, ScaledLog_OutsideNormalRange_FallsBackToStdLog)
{
    const double cases[] = {0.0, -0.0, -1.0, 4.9e-324, 1e-310, INFINITY, NAN, 10.0};
    std::vector<double> x(std::begin(cases), std::end(cases)), out(x.size());
    scaledLog(x, out, 20.0 / std::log(10.0));
    for (size_t i = 0; i < x.size(); ++i) {
        const double expected = std::log(x[i]) * (20.0 / std::log(10.0));
        // NaN compares unequal to itself, so the -1.0 and NAN inputs need their own check.
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(out[i])) << x[i];
        else EXPECT_DOUBLE_EQ(out[i], expected) << x[i];
    }
    // In place, scaled: 20·log10(10) = 20.
    std::vector<double> v = {10.0, 100.0, 1000.0};
    scaledLog(v, v, 20.0 / std::log(10.0));
    EXPECT_NEAR(v[0], 20.0, 1e-12);
    EXPECT_NEAR(v[1], 40.0, 1e-12);
    EXPECT_NEAR(v[2], 60.0, 1e-12);
}
