// SPDX-License-Identifier: MIT
#include "onboarding/persona/orb_geometry.h"

#include <gtest/gtest.h>

// Pins the numbers behind the orb's drawing: sizes from the orb's size, bar heights from index and
// phase, and halo and typing-dot values from time. The functions are called directly, without a
// widget or a clock.
TEST(OrbGeometry, SizesInUse)
{
    const struct {
        int size, bars, height, band, box;
    } cases[] = {{30, 3, 10, 4, 38}, {36, 3, 12, 4, 44}, {76, 7, 26, 9, 94}, {88, 8, 30, 11, 110}};
    for (const auto &c : cases) {
        EXPECT_EQ(orb::barCount(c.size), c.bars) << c.size;
        EXPECT_EQ(orb::glyphHeight(c.size), c.height) << c.size;
        EXPECT_EQ(orb::haloBand(c.size), c.band) << c.size;
        EXPECT_EQ(orb::box(c.size, true), c.box) << c.size;
        EXPECT_EQ(orb::box(c.size, false), c.size) << c.size;
    }
}

TEST(OrbGeometry, StillBarsRepeatEveryFive)
{
    // The values fit 0.4 + 0.125 × (2i mod 5): bar 3 gives 6 mod 5 = 1, so 0.525.
    const double expected[] = {0.4, 0.65, 0.9, 0.525, 0.775, 0.4, 0.65};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(orb::stillBarHeight(i, 1.0), expected[i]) << i;
}

TEST(OrbGeometry, WaveStaysBetweenThirtyAndFullHeightAndRunsAcross)
{
    EXPECT_DOUBLE_EQ(orb::waveBarHeight(0, 0.0, 10), 10.0);
    EXPECT_NEAR(orb::waveBarHeight(0, 0.5, 10), 3.0, 1e-9);
    EXPECT_NEAR(orb::waveBarHeight(1, 0.1, 10), 10.0, 1e-9); // bar 1 peaks 0.1 later
    // The phase wraps at 1, so 0.05 and 1.05 give the same height and the loop has no jump.
    EXPECT_NEAR(orb::waveBarHeight(3, 0.05, 10), orb::waveBarHeight(3, 1.05, 10), 1e-9);
}

TEST(OrbGeometry, ReversingRepeatTakesItsPeriodEachWay)
{
    const struct {
        std::int64_t ms;
        double v;
    } cases[] = {{0, 0}, {950, 0.5}, {1900, 1}, {2850, 0.5}, {3800, 0}, {4750, 0.5}};
    // 1900 ms is one way, so a full cycle takes 3800: at 2850 the value is halfway back, at 0.5.
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(orb::reversing(c.ms, 1900), c.v) << c.ms;
    EXPECT_DOUBLE_EQ(orb::haloOpacity(1), 0.25);
    EXPECT_DOUBLE_EQ(orb::haloScale(1), 1.18);
}

TEST(OrbGeometry, TypingDotsBounceInTurn)
{
    EXPECT_DOUBLE_EQ(orb::typingDot(0, 0.5).raise, 3.0);
    EXPECT_DOUBLE_EQ(orb::typingDot(0, 0.5).opacity, 1.0);
    EXPECT_DOUBLE_EQ(orb::typingDot(0, 0.0).opacity, 0.35);
    // 0.66 − 0.16 = 0.5, the phase at which dot 0 peaks.
    EXPECT_NEAR(orb::typingDot(1, 0.66).raise, 3.0, 1e-9); // one step of 0.16 behind
}
