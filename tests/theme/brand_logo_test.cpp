// SPDX-License-Identifier: MIT
#include "theme/brand_logo_bars.h"

#include <gtest/gtest.h>

TEST(BrandLogoBars, AtTimeZero_BarsPulseLeftToRight)
{
    // These fit 0.35 + 0.65 * (1 + cos(36° * i)) / 2, a tenth of a turn of lag per bar: bar 1
    // gives 0.35 + 0.65 * 0.9045 = 0.9379. The tolerance covers their rounding to four decimals.
    const double expected[] = {1.0, 0.9379, 0.7754, 0.5746, 0.4121};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(brandBarPulse(i, 0.0), expected[i], 5e-5) << "bar " << i;
}

TEST(BrandLogoBars, Rects_CentredFullyWithinTile_StillWhenNotAnimated)
{
    const double side = 96;
    const auto still = brandBarRects(side, 0.37, false);
    const auto moving = brandBarRects(side, 0.37, true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(still[i].height(), kBrandBars[i].h * side);
        EXPECT_DOUBLE_EQ(still[i].left(), kBrandBars[i].x * side);
        EXPECT_DOUBLE_EQ(still[i].width(), 0.09 * side);
        EXPECT_NEAR(still[i].center().y(), side / 2, 1e-9);
        EXPECT_NEAR(moving[i].center().y(), side / 2, 1e-9);
        // The pulse scales the height between 0.35 and 1 of the resting bar; 1e-9 absorbs rounding
        // at both ends.
        EXPECT_GE(moving[i].height(), 0.35 * still[i].height() - 1e-9);
        EXPECT_LE(moving[i].height(), still[i].height() + 1e-9);
        EXPECT_LE(still[i].right(), side);
    }
    // A tenth of a cycle later the next bar has the phase the previous one had.
    EXPECT_NEAR(brandBarPulse(2, 0.45), brandBarPulse(1, 0.35), 1e-12);
}
