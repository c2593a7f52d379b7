// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/pitch_yin.h"

#include "services/wellness/extractors/acoustic/frame_measures.h"

#include <algorithm>
#include <cmath>

namespace acoustic {

PitchEstimator::PitchEstimator(int maxFrameLength, YinParams params)
    : _params(params)
{
    _configure(std::max(maxFrameLength, 4));
}

void PitchEstimator::_configure(int maxFrameLength)
{
    _maxFrameLength = maxFrameLength;
    const int maxLag = static_cast<int>(std::ceil(kSampleRateHz / _params.minF0Hz));
    // The autocorrelation must not wrap for lags up to maxLag: size ≥ N + maxLag.
    const int n = Fft::nextPow2(maxFrameLength + maxLag + 1);
    if (!_fft || _fft->size() != n) _fft.emplace(n);
    _x.assign(static_cast<size_t>(n), 0.0);
    _re.assign(static_cast<size_t>(n / 2 + 1), 0.0);
    _im.assign(static_cast<size_t>(n / 2 + 1), 0.0);
    _r.assign(static_cast<size_t>(n), 0.0);
    _energy.assign(static_cast<size_t>(maxFrameLength + 1), 0.0);
    _d.assign(static_cast<size_t>(maxLag + 1), 0.0);
    _dPrime.assign(static_cast<size_t>(maxLag + 1), 1.0);
}

std::optional<double> PitchEstimator::estimate(std::span<const int16_t> frame)
{
    const int n = static_cast<int>(frame.size());
    _lastMaxLag = 0;
    if (n < 4) return std::nullopt;
    if (n > _maxFrameLength) _configure(n);
    const int tauMin = std::clamp(static_cast<int>(std::floor(kSampleRateHz / _params.maxF0Hz)), 2, n - 2);
    const int tauMax = std::min(static_cast<int>(std::ceil(kSampleRateHz / _params.minF0Hz)), n - 1);
    if (!(tauMin < tauMax)) return std::nullopt;
    _lastMaxLag = tauMax;

    // d(τ) = e(0 … N−1−τ) + e(τ … N−1) − 2·r(τ): energies from prefix sums, r from the FFT.
    _energy[0] = 0.0;
    for (int j = 0; j < n; ++j) {
        const double v = frame[static_cast<size_t>(j)];
        _x[static_cast<size_t>(j)] = v;
        _energy[static_cast<size_t>(j + 1)] = _energy[static_cast<size_t>(j)] + v * v;
    }
    // r from the power spectrum's even inverse: lags 0 … size/2, and tauMax < size/2.
    _fft->forwardReal(std::span<const double>(_x).first(static_cast<size_t>(n)), _re, _im); // zero-padded
    for (size_t k = 0; k < _re.size(); ++k) _re[k] = _re[k] * _re[k] + _im[k] * _im[k];
    _fft->evenReal(_re, _r, 1.0 / _fft->size());
    const double total = _energy[static_cast<size_t>(n)];
    _d[0] = 0.0;
    for (int tau = 1; tau <= tauMax; ++tau) {
        const double d = _energy[static_cast<size_t>(n - tau)] + (total - _energy[static_cast<size_t>(tau)]) - 2.0 * _r[static_cast<size_t>(tau)];
        _d[static_cast<size_t>(tau)] = std::max(d, 0.0); // rounding can dip just below 0
    }

    // Cumulative mean normalised difference, accumulated from lag 1 so that d′ ≈ d(τ)/mean d
    // is comparable across the whole search range (this is what lets 500 Hz be found).
    _dPrime[0] = 1.0;
    double sum = 0.0;
    for (int tau = 1; tau <= tauMax; ++tau) {
        sum += _d[static_cast<size_t>(tau)];
        _dPrime[static_cast<size_t>(tau)] = sum > 0.0 ? tau * _d[static_cast<size_t>(tau)] / sum : 1.0;
    }

    int tau = tauMin;
    while (tau <= tauMax && !(_dPrime[static_cast<size_t>(tau)] < _params.threshold)) ++tau;
    if (tau > tauMax) return std::nullopt;
    while (tau + 1 <= tauMax && _dPrime[static_cast<size_t>(tau + 1)] < _dPrime[static_cast<size_t>(tau)]) ++tau;

    double refined = tau;
    if (tau > tauMin && tau < tauMax) {
        const double prev = _dPrime[static_cast<size_t>(tau - 1)];
        const double cur = _dPrime[static_cast<size_t>(tau)];
        const double next = _dPrime[static_cast<size_t>(tau + 1)];
        const double denom = 2.0 * cur - prev - next;
        if (denom != 0.0) refined = tau + (next - prev) / (2.0 * denom);
    }
    if (!(refined > 0.0)) return std::nullopt;
    return kSampleRateHz / refined;
}

} // namespace acoustic
