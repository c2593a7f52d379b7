// SPDX-License-Identifier: MIT
// Decimal rounding of stored and shown readings: the value written with a fixed number of
// decimals and read back as a number.
#pragma once

// Rounds `value` to `places` decimals (0..15) on its exact binary value, exact ties away from
// zero: 0.03125 (exactly 1/32) gives 0.0313 at 4 places where printf("%.4f") gives 0.0312.
// A result of zero is +0. NaN and infinities come back unchanged.
double roundToDecimals(double value, int places);
