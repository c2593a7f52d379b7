// SPDX-License-Identifier: MIT
// Pitch of one 16-kHz frame by YIN (de Cheveigné & Kawahara 2002): difference function,
// cumulative mean normalised difference from lag 1, absolute threshold 0.1, parabolic refinement.
// Search range 70–500 Hz (lags 32 … 229 at 16 kHz for a 480-sample frame).
#pragma once

#include "services/audio/fft.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace acoustic {

struct YinParams {
    double minF0Hz = 70.0;
    double maxF0Hz = 500.0;
    double threshold = 0.1; // first lag whose normalised difference falls below this
};

// Buffers are sized for frames up to maxFrameLength samples; the per-frame call does not allocate
// (a longer frame resizes them once). Not thread-safe: one estimator per thread.
class PitchEstimator
{
public:
    explicit PitchEstimator(int maxFrameLength = 480, YinParams params = {});

    // F0 in Hz of a frame of integer-scale samples, or none (fewer than 4 samples, no lag with a
    // normalised difference below the threshold, e.g. noise or silence).
    std::optional<double> estimate(std::span<const int16_t> frame);

    // The difference function d(τ) = Σ_{j=0}^{N−1−τ} (x[j] − x[j+τ])² for τ = 0 … maxLag of the
    // last estimated frame, computed through an FFT autocorrelation (exposed for tests).
    std::span<const double> difference() const { return {_d.data(), static_cast<size_t>(_lastMaxLag + 1)}; }

private:
    void _configure(int maxFrameLength);

    YinParams _params;
    int _maxFrameLength = 0;
    int _lastMaxLag = 0;
    std::vector<double> _x, _re, _im, _r, _energy, _d, _dPrime;
    std::optional<Fft> _fft;
};

} // namespace acoustic
