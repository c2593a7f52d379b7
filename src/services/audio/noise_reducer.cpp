// SPDX-License-Identifier: MIT
#include "services/audio/noise_reducer.h"

#include "services/audio/fft_internal.h"
#include "services/audio/noise_reducer_internal.h"
#include "utils/audio/round_half_away.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace noise_reducer_detail {

// Denoises a clip by cutting it into overlapping windowed frames, lowering each frequency bin by
// an estimate of its noise, and adding the resynthesised frames back together. denoiseInPlace
// builds a new engine per call and hands it one read and one write callback. The engine's run()
// then resets the state, slides input through _in, calls _processFrame per hop and emits _y
// divided by _s. Smoothed powers and tracked minima carry over from frame to frame, so frames must
// be processed in time order.
SpectralSubtractor::SpectralSubtractor(const NoiseReducerParams &params)
    : _frameLength(std::max(2, static_cast<int>(std::lround(params.frameMs * params.sampleRateHz / 1000.0)))), _hop(std::clamp(static_cast<int>(std::lround(params.hopMs * params.sampleRateHz / 1000.0)), 1, _frameLength)), _framesPerSubWindow(std::max(1, static_cast<int>(std::lround(params.minStatsWindowMs / params.hopMs / kSubWindows)))), _bins(Fft::nextPow2(_frameLength) / 2 + 1), _alpha(std::exp(-params.hopMs / params.smoothingMs)), _overSubtraction(params.overSubtraction), _floor(params.spectralFloor), _bias(params.noiseBias), _fft(Fft::nextPow2(_frameLength)), _wide(dsp_detail::wideLanes())
{
    const size_t len = static_cast<size_t>(_frameLength), bins = static_cast<size_t>(_bins);
    const size_t n = static_cast<size_t>(_fft.size());
    _window.resize(len);
    _windowSq.resize(len);
    // Dividing by len - 1 is why the frame length is clamped to at least 2. The window is 0 at k =
    // 0, so the clip's first sample gathers no weight in _s and run() writes it as 0.
    for (size_t k = 0; k < len; ++k) {
        _window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(len - 1));
        _windowSq[k] = _window[k] * _window[k];
    }
    _in.assign(len, 0.0);
    _y.assign(len, 0.0);
    _s.assign(len, 0.0);
    // Frames fill only the first _frameLength entries, so the tail keeps these zeros as padding,
    // for example 112 of them for 400 samples in a 512-point transform.
    _buf.assign(n, 0.0);
    _out.assign(n, 0.0);
    _re.assign(bins, 0.0);
    _im.assign(bins, 0.0);
    _smoothed.assign(bins, 0.0);
    _runningMin.assign(bins, 0.0);
    _completedMin.assign(bins, 0.0);
    _minima.assign(bins * kSubWindows, 0.0);
}

// Infinity lets the first power seen become the minimum. _minima and _smoothed keep old values,
// which is harmless because _minimaCount = 0 hides the rows and _first bypasses the old average.
void SpectralSubtractor::_reset()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::fill(_y.begin(), _y.end(), 0.0);
    std::fill(_s.begin(), _s.end(), 0.0);
    std::fill(_runningMin.begin(), _runningMin.end(), inf);
    std::fill(_completedMin.begin(), _completedMin.end(), inf);
    _minimaCount = 0;
    _minimaNext = 0;
    _subFrames = 0;
    _first = true;
}

namespace {

// The __restrict pointers promise that the arrays don't overlap, which lets the bin loop be
// vectorised; passing overlapping arrays would be undefined behaviour.
struct BinState {
    double *__restrict re;
    double *__restrict im;
    double *__restrict smoothed;
    double *__restrict runningMin;
    const double *__restrict completedMin;
    size_t bins;
    double alpha, overSubtraction, floor, bias;
    bool first;
};

// Noise tracking and subtraction over a frame's bins. Each bin on its own, with selects rather
// than branches (the tests follow the signal, not a pattern), so the loop takes as many bins at
// a time as the vector unit holds; every bin gets the same operations in the same order.
[[gnu::always_inline]] inline void subtractBins(const BinState &s)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (size_t b = 0; b < s.bins; ++b) {
        const double a = std::sqrt(s.re[b] * s.re[b] + s.im[b] * s.im[b]);
        const double p = a * a;
        const double smoothed = s.first ? p : s.alpha * s.smoothed[b] + (1.0 - s.alpha) * p;
        s.smoothed[b] = smoothed;
        const double runningMin = smoothed < s.runningMin[b] ? smoothed : s.runningMin[b];
        s.runningMin[b] = runningMin;

        // Noise from this sub-window's running minimum and the completed ones (≈ the last 1 s).
        double m = std::min(runningMin, s.completedMin[b]);
        // A silent bin has a minimum of 0, so a tiny positive power replaces it. The
        // non-short-circuit & keeps the test free of branches.
        m = ((m > 0.0) & (m < inf)) ? m : 1e-10;
        const double noise = std::sqrt(s.bias * m);

        // With the default factors, a = 10 and m = 4 give noise √6 ≈ 2.45, mag ≈ 7.06 and gain ≈
        // 0.71. With m = 100, mag would be about −4.7, so the floor 0.8 applies and the gain is
        // 0.08.
        double mag = a - s.overSubtraction * noise;
        const double floor = s.floor * a;
        // At mag == floor the two are the same value, but for a −0 against the floor's +0.
        mag = mag <= floor ? floor : mag;
        // Keeping the noisy phase: scale (re, im) by mag / |X| instead of going through atan2.
        const double quotient = mag / a;
        // For a = 0 the quotient is 0/0, a NaN, which this select discards.
        const double gain = a > 0.0 ? quotient : 0.0;
        s.re[b] *= gain;
        s.im[b] *= gain;
    }
}

void subtractBins2(const BinState &s)
{
    subtractBins(s);
}

#if defined(__x86_64__)
// The forced inlining compiles the same body again for AVX here. It may run only on a CPU with
// AVX, hence the _wide test in _processFrame.
__attribute__((target("avx"))) void subtractBins4(const BinState &s)
{
    subtractBins(s);
}
#endif

} // namespace

void SpectralSubtractor::_processFrame()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const size_t len = static_cast<size_t>(_frameLength), bins = static_cast<size_t>(_bins);
    for (size_t k = 0; k < len; ++k) _buf[k] = _in[k] * _window[k];
    _fft.forwardReal(_buf, _re, _im);

    ++_subFrames;
    const BinState state{_re.data(), _im.data(), _smoothed.data(), _runningMin.data(), _completedMin.data(), bins, _alpha, _overSubtraction, _floor, _bias, _first};
#if defined(__x86_64__)
    if (_wide) subtractBins4(state);
    else
#endif
        subtractBins2(state);
    _first = false;
    // The noise of this frame was taken before its sub-window closes.
    if (_subFrames == _framesPerSubWindow) {
        // _minima is a ring: once all rows are filled, the newest sub-window overwrites the
        // oldest.
        std::copy(_runningMin.begin(), _runningMin.end(), _minima.begin() + static_cast<std::ptrdiff_t>(bins) * _minimaNext);
        _minimaNext = (_minimaNext + 1) % kSubWindows;
        _minimaCount = std::min(_minimaCount + 1, static_cast<int>(kSubWindows));
        // A minimum can't forget a value that has left the ring, so it is rebuilt from the filled
        // rows. With 10 frames per sub-window and a full ring, the noise estimate spans 101 to 110
        // frames.
        std::fill(_completedMin.begin(), _completedMin.end(), inf);
        for (int w = 0; w < _minimaCount; ++w) {
            const double *row = _minima.data() + static_cast<std::ptrdiff_t>(bins) * w;
            for (size_t b = 0; b < bins; ++b) _completedMin[b] = std::min(_completedMin[b], row[b]);
        }
        std::fill(_runningMin.begin(), _runningMin.end(), inf);
        _subFrames = 0;
    }

    _fft.inverseReal(_re, _im, _out);
    // The window is applied a second time on synthesis, so each sample carries the squared window
    // as weight; _s sums those weights for run() to divide out. Output beyond _frameLength is
    // dropped.
    for (size_t k = 0; k < len; ++k) {
        _y[k] += _out[k] * _window[k];
        _s[k] += _windowSq[k];
    }
}

} // namespace noise_reducer_detail

NoiseReducer::NoiseReducer(NoiseReducerParams params)
    : _params(params)
{
}

std::vector<std::vector<int16_t>> NoiseReducer::denoise(const std::vector<std::vector<int16_t>> &frames) const
{
    std::vector<std::vector<int16_t>> out = frames;
    denoiseInPlace(out);
    return out;
}

void NoiseReducer::denoiseInPlace(std::vector<std::vector<int16_t>> &frames) const
{
    if (frames.empty() || frames.front().empty()) return;
    size_t total = 0;
    for (const auto &f : frames) total += f.size();
    noise_reducer_detail::SpectralSubtractor engine(_params);
    // Leaves a short clip as it is; run() would overwrite it with zeros.
    if (total < static_cast<size_t>(engine.frameLength())) return;
    dsp_detail::clearUpperVectorState();

    // Sequential cursors over the frames; the engine reads a sample before it writes over it.
    struct Cursor {
        std::vector<std::vector<int16_t>> &frames;
        size_t frame = 0;
        int16_t *at = nullptr, *end = nullptr;
        // The loop steps over empty frames. There is no check for the end of the list, so at most
        // the total sample count may be requested.
        int16_t &next()
        {
            while (at == end) {
                std::vector<int16_t> &f = frames[frame++];
                at = f.data();
                end = at + f.size();
            }
            return *at++;
        }
    };
    // Both cursors walk the same storage, with the writer trailing: by default, 400 samples have
    // been read when the first 160 are written.
    Cursor from{frames}, to{frames};
    auto read = [&from](size_t) -> double { return from.next(); };
    auto write = [&to](size_t, double v) { to.next() = pcm::roundToInt16(v); };
    engine.run(total, read, write);
}
