// SPDX-License-Identifier: MIT
// Harmonics-to-noise ratio of one frame by the normalised autocorrelation method (Boersma 1993):
// the Hann-windowed autocorrelation divided by the window's own autocorrelation, peak r over the
// 75–500 Hz lags, HNR = 10·log10(r / (1 − r)) dB. Sustained vowels are about 15–25 dB.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class Fft;

namespace acoustic {

// Ceiling of the reported HNR. A normalised peak of 1 or more is a (nearly) perfectly periodic
// frame, reported as this value rather than left unmeasured; finite values are capped too, so
// the scale stays monotonic. The window correction is good to about 1 %, so the method cannot
// tell apart ratios above roughly 25 dB, and healthy sustained vowels read about 20 dB: 40 dB
// changes no real reading and keeps saturated frames from dominating a mean.
inline constexpr double kMaxHnrDb = 40.0;

class HnrEstimator
{
public:
    // Buffers are sized for a transform of nextPow2(2·frameLength) points.
    explicit HnrEstimator(int frameLength = 480);

    // HNR in dB (at most kMaxHnrDb), or none: fewer than 32 samples, a transform shorter than
    // twice the frame, silence, or no positive correlation peak. The fft is the 1024-point one
    // for 480-sample frames; its tables are used, not its scratch arrays. Does not allocate
    // (except once when given a transform of another size).
    std::optional<double> estimate(std::span<const int16_t> frame, Fft &fft);

private:
    void _autocorr(Fft &fft, std::span<double> signal, std::span<double> out);
    void _computeWindowAutocorr(Fft &fft);

    int _frameLength;
    std::vector<double> _win;
    int _windowAutocorrSize = 0; // transform size of _rw, 0 until computed
    std::vector<double> _buf, _re, _im, _r, _rw;
};

} // namespace acoustic
