// SPDX-License-Identifier: MIT
// std::round (halves away from zero) without a call into libm: the baseline x86-64 target has
// no instruction for it, and the sample conversions round once a sample. Each gives what its
// std::round form gives for every double, NaN and the infinities included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pcm {

// std::round(x), the sign of a zero included.
[[gnu::always_inline]] inline double roundHalfAway(double x)
{
    // From 2^52 on every double is a whole number; NaN fails the test too.
    if (!(std::abs(x) < 0x1p52)) return std::round(x);
    const auto whole = static_cast<double>(static_cast<std::int64_t>(x));  // towards zero, exact
    const double fraction = x - whole;                                       // exact
    const double rounded = fraction >= 0.5 ? whole + 1.0 : fraction <= -0.5 ? whole - 1.0 : whole;
    return std::copysign(rounded, x);  // −0.3 rounds to −0, as std::round gives
}

// static_cast<std::int16_t>(std::clamp(std::round(x), -32768.0, 32767.0)), a sample, for any x
// but NaN (whose cast is undefined in that form too). Clamped first, so that the rounding needs
// no range test and a loop of it vectorises: at either end the fraction is 0.
[[gnu::always_inline]] inline std::int16_t roundToInt16(double x)
{
    const double clamped = std::clamp(x, -32768.0, 32767.0);
    const auto whole = static_cast<std::int32_t>(clamped);  // towards zero
    const double fraction = clamped - whole;                 // exact
    return static_cast<std::int16_t>(whole + (fraction >= 0.5) - (fraction <= -0.5));
}

} // namespace pcm
