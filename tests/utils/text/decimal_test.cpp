// SPDX-License-Identifier: MIT
#include "utils/text/decimal.h"

#include "support/comma_decimal_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Checks roundToDecimals() against one table of values, run once as the process starts and once in
// a locale with a decimal comma, and then on NaN and infinity. Ties are decided on the exact
// binary value of the double, not on the decimal written in the source.
void expectRoundingCases()
{
    const struct {
        double value;
        int places;
        double expected;
    } cases[] = {
        {0.03125, 4, 0.0313},     // exactly 1/32: a true tie, away from zero (printf gives 0.0312)
        {-0.03125, 4, -0.0313},
        {0.15625, 4, 0.1563},     // 5/32
        {0.125, 2, 0.13},         // 1/8 at two places
        {-0.125, 2, -0.13},
        {0.46000000000000002, 4, 0.46},
        {0.30000000000000004, 4, 0.3},
        {1.00005, 4, 1.0001},     // stored just above the tie
        {0.00035, 4, 0.0003},     // stored just below the tie, though ×10⁴ reads 3.5
        {0.00004999, 4, 0.0},
        {0.99996, 4, 1.0},        // carries into the integer part
        {9.995, 2, 9.99},         // 9.99499999…
        {2.675, 2, 2.67},         // 2.67499999…
        {0.7749999999999999, 4, 0.775},
        {0.666666666, 2, 0.67},
        {-0.00001, 4, 0.0},
        {12345.67891, 0, 12346.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.places);
        // Compared without tolerance: the result must be the very double that the expected literal
        // gives.
        EXPECT_EQ(roundToDecimals(c.value, c.places), c.expected);
    }
    // -0.0 equals 0.0 in the table's comparison, so the sign of a negative value rounded to zero
    // is checked here.
    EXPECT_FALSE(std::signbit(roundToDecimals(-0.00001, 4)));
}
} // namespace

TEST(RoundToDecimals, Cases_TiesAwayFromZeroOnTheExactValue)
{
    expectRoundingCases();
}

TEST(RoundToDecimals, CommaDecimalLocale_SameResults)
{
    // Must come before the table is run, or it would only repeat the previous test.
    VELSA_IN_COMMA_DECIMAL_LOCALE();
    expectRoundingCases();
    EXPECT_EQ(roundToDecimals(1.0 / 3.0, 4), 0.3333);
}

TEST(RoundToDecimals, NonFinite_ComesBackUnchanged)
{
    // NaN does not equal itself, so it cannot be compared with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(roundToDecimals(std::numeric_limits<double>::quiet_NaN(), 4)));
    EXPECT_EQ(roundToDecimals(std::numeric_limits<double>::infinity(), 4), std::numeric_limits<double>::infinity());
}
