// SPDX-License-Identifier: MIT
// Spectral-shape measures of vocal effort from a frame's magnitude spectrum (K bins evenly over
// 0 … 8000 Hz, bin k at k·16000/(2(K − 1)) Hz; bin 0 is never used): tilt, alpha ratio and
// Hammarberg index (as in the eGeMAPS set, Eyben et al. 2016).
#pragma once

#include <optional>
#include <span>

namespace acoustic {

// Least-squares slope of the level in dB (20·log10(|X| + 1e-9)) against frequency in kHz over
// bins 1 … K − 1, dB per kHz; none for fewer than 4 bins or an all-zero spectrum. Steeper (more negative) = softer voice.
std::optional<double> spectralTilt(std::span<const double> magnitudes);

// Energy 1–5 kHz over energy 50 Hz–1 kHz in dB; none when both bands are empty.
std::optional<double> alphaRatioFromMag(std::span<const double> magnitudes);

// Strongest power at or below 2 kHz over the strongest in 2–5 kHz, dB; none when either is 0.
std::optional<double> hammarbergFromMag(std::span<const double> magnitudes);

} // namespace acoustic
