// SPDX-License-Identifier: MIT
// Comparators for sorting numbers that may be NaN: NaN keys compare equal to each other and
// after every number, so the order stays a strict weak order whatever the input holds.
#pragma once

#include <cmath>

namespace stats {

// a < b, with NaN last.
inline bool nanLastLess(double a, double b)
{
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// a > b, with NaN last.
inline bool nanLastGreater(double a, double b)
{
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

} // namespace stats
