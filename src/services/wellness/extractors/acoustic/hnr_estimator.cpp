// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/hnr_estimator.h"

#include "services/audio/fft.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"

#include <algorithm>
#include <cmath>

namespace acoustic {

// Rates how periodic a frame is by comparing its autocorrelation with that of the window laid over
// it. estimate() first makes sure the window's autocorrelation in _rw fits the given transform,
// then windows the mean-free frame, correlates it into _r and turns the best corrected peak into
// dB. Both correlations use _buf, _re and _im as work space, so the window's must be finished
// before the frame is written. This state makes one instance usable by one thread at a time.
HnrEstimator::HnrEstimator(int frameLength)
    : _frameLength(std::max(frameLength, 0)), _win(hannWindow(_frameLength))
{
    const size_t n = static_cast<size_t>(Fft::nextPow2(2 * _frameLength));
    _buf.assign(n, 0.0);
    _re.assign(n / 2 + 1, 0.0);
    _im.assign(n / 2 + 1, 0.0);
    _r.assign(n, 0.0);
    _rw.assign(n, 0.0);
}

void HnrEstimator::_autocorr(Fft &fft, std::span<double> signal, std::span<double> out)
{
    // Lags 0 … size/2 only (the even inverse of the power spectrum); the search stays below m.
    fft.forwardReal(signal, _re, _im);
    // The power spectrum overwrites the real part; its inverse transform is the circular
    // autocorrelation, with no sum over sample pairs per lag.
    for (size_t k = 0; k < _re.size(); ++k) _re[k] = _re[k] * _re[k] + _im[k] * _im[k];
    fft.evenReal(_re, out, 1.0 / fft.size());
}

void HnrEstimator::_computeWindowAutocorr(Fft &fft)
{
    std::fill(_buf.begin(), _buf.end(), 0.0);
    std::copy(_win.begin(), _win.end(), _buf.begin());
    _autocorr(fft, _buf, _rw);
    _windowAutocorrSize = fft.size();
}

std::optional<double> HnrEstimator::estimate(std::span<const int16_t> frame, Fft &fft)
{
    const int size = fft.size();
    const int m = std::min(_frameLength, static_cast<int>(frame.size()));
    // With at least m zeros after the samples, the circular correlation cannot wrap the frame's
    // end onto its start at the lags searched.
    if (m < 32 || size < 2 * m) return std::nullopt;
    if (static_cast<int>(_buf.size()) != size) {
        const size_t n = static_cast<size_t>(size);
        _buf.assign(n, 0.0);
        _re.assign(n / 2 + 1, 0.0);
        _im.assign(n / 2 + 1, 0.0);
        _r.assign(n, 0.0);
        _rw.assign(n, 0.0);
        // The resize has wiped _rw, so the size is reset to force the window's autocorrelation to
        // be computed again.
        _windowAutocorrSize = 0;
    }
    if (_windowAutocorrSize != size) _computeWindowAutocorr(fft);

    double mean = 0.0;
    for (int i = 0; i < m; ++i) mean += frame[static_cast<size_t>(i)];
    mean /= m;
    for (int i = 0; i < m; ++i) _buf[static_cast<size_t>(i)] = (frame[static_cast<size_t>(i)] - mean) * _win[static_cast<size_t>(i)];
    _autocorr(fft, std::span<double>(_buf).first(static_cast<size_t>(m)), _r); // zero-padded

    if (!(_r[0] > 0.0 && _rw[0] > 0.0)) return std::nullopt;
    // At 16 kHz the lags run from 32 (500 Hz) to 214 (75 Hz, 213.3 rounded up). A 32-sample frame
    // caps lagHi at 31, so the loop does not run and the result is none.
    const int lagLo = std::clamp(kSampleRateHz / 500, 1, size - 1);
    const int lagHi = std::clamp(static_cast<int>(std::ceil(kSampleRateHz / 75.0)), 1, m - 1);
    const double norm0 = _r[0] / _rw[0];
    double best = 0.0;
    for (int tau = lagLo; tau <= lagHi; ++tau) {
        const double rw = _rw[static_cast<size_t>(tau)];
        if (!(rw > 0.0)) continue;
        const double v = (_r[static_cast<size_t>(tau)] / rw) / norm0;
        if (v > best) best = v;
    }
    if (!(best > 0.0)) return std::nullopt;
    // The logarithm below needs best < 1. A peak of 0.5 gives 0 dB and 0.99 gives about 20 dB.
    if (best >= 1.0) return kMaxHnrDb;
    return std::min(10.0 * std::log10(best / (1.0 - best)), kMaxHnrDb);
}

} // namespace acoustic
