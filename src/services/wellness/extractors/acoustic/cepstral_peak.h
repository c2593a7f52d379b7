// SPDX-License-Identifier: MIT
// Cepstral peak prominence (CPP, Hillenbrand et al. 1994): height in dB of the cepstral peak in
// the 60–400 Hz pitch quefrency range above a least-squares line through that range. Breathy or
// rough voices give lower values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

class Fft;

namespace acoustic {

// CPP of a frame of integer-scale samples with the given transform (512 points for 480-sample
// frames). None for fewer than 64 samples, digital silence, a degenerate range or a peak not
// above the line. Uses the fft's scratch arrays and does not allocate.
std::optional<double> cepstralPeakProminence(std::span<const int16_t> frame, Fft &fft);

} // namespace acoustic
