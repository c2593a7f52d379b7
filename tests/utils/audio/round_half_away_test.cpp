// SPDX-License-Identifier: MIT
#include "utils/audio/round_half_away.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// Compares the inline rounding with libm over hand-picked awkward doubles and seeded random ones:
// edgeValues supplies the inputs, libmSample gives the expected 16-bit sample, and the one test
// checks both roundings on each input.
std::int16_t libmSample(double x)
{
    return static_cast<std::int16_t>(std::clamp(std::round(x), -32768.0, 32767.0));
}

std::vector<double> edgeValues()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 0.49999999999999994 is the double just below 0.5: adding 0.5 to it rounds to 1.0, so a
    // floor(x + 0.5) shortcut would return 1 where std::round returns 0.
    std::vector<double> v = {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994, 1.5, -1.5, 2.5, -2.5,
                             32766.5, 32767.0, 32767.49, 32767.5, 32768.0, -32767.5, -32768.0, -32768.5, -32769.0, 1e300, -1e300,
                             0x1p52, -0x1p52, 0x1p52 - 0.5, -(0x1p52 - 0.5), 0x1p53 + 2, 4503599627370495.5, 5e-324, -5e-324,
                             std::numeric_limits<double>::denorm_min(), inf, -inf};
    for (double base : {1.0, 100.0, 12345.0, 32000.0}) {
        for (double f : {0.5, -0.5}) {
            v.push_back(base + f);
            v.push_back(std::nextafter(base + f, 0.0));
            v.push_back(std::nextafter(base + f, 1e9));
            v.push_back(-(base + f));
        }
    }
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0), near(-3.0, 3.0);
    for (int i = 0; i < 200000; ++i) v.push_back(i % 2 ? wide(rng) : near(rng));
    return v;
}

} // namespace

// The inline forms give exactly what std::round and its clamped cast give: the same bits (the
// sign of a zero included), halves away from zero, NaN and the infinities through.
TEST(RoundHalfAway, EveryValue_SameAsTheLibmForm)
{
    for (const double x : edgeValues()) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(pcm::roundHalfAway(x)), std::bit_cast<std::uint64_t>(std::round(x))) << x;
        EXPECT_EQ(pcm::roundToInt16(x), libmSample(x)) << x;
    }
    // NaN must stay out of edgeValues: std::clamp hands it on, and converting it to std::int16_t
    // in libmSample is undefined.
    EXPECT_TRUE(std::isnan(pcm::roundHalfAway(std::numeric_limits<double>::quiet_NaN())));
}
