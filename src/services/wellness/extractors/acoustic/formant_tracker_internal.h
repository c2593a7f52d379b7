// SPDX-License-Identifier: MIT
// Steps of the formant tracker, exposed for tests.
#pragma once

#include "services/wellness/extractors/acoustic/formant_tracker.h"

#include <optional>
#include <span>

namespace acoustic::detail {

// Autocorrelation LPC of y: r(k) = Σ_{j=k}^{m−1} y(j)·y(j − k), k = 0 … order (written to r),
// then Levinson–Durbin. a receives a(0) = 1, a(1) … a(p) of A(z) = 1 + Σ a(j)·z^−j for the order
// p reached (the recursion stops early at an unstable or exhausted step); a and prev hold
// order + 1 values, prev is work space. Returns p, or none when r(0) ≤ 0.
std::optional<int> lpc(std::span<const double> y, int order, std::span<double> r, std::span<double> a, std::span<double> prev);

// F1 and F2 from an LPC envelope H(k) (or any map of it that keeps the order of the values),
// k = 0 … n/2, bin spacing hzPerBin: local peaks
// H(k) > H(k−1) and H(k) ≥ H(k+1) for k = 1 … n/2 − 1; the first in 200–1000 Hz is F1, the
// first later one in 800–3000 Hz above F1 is F2.
std::optional<FormantPair> formantsFromEnvelope(std::span<const double> envelope, double hzPerBin);

// Interquartile range with linear interpolation at positions p·(n − 1); values is sorted in place.
double iqr(std::span<double> values);

} // namespace acoustic::detail
