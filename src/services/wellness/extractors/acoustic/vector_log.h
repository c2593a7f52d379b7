// SPDX-License-Identifier: MIT
// Natural logarithm of many values at once, two lanes per step (fdlibm's kernel, error below
// one unit in the last place, branch-free). Values that are not positive normal finite numbers
// go through std::log instead.
#pragma once

#include <span>

namespace acoustic {

// out[i] = scale · ln(in[i]); in and out may be the same span, out holds in.size() values.
void scaledLog(std::span<const double> in, std::span<double> out, double scale);

} // namespace acoustic
