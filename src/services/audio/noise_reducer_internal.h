// SPDX-License-Identifier: MIT
// The streaming engine of the noise reducer, exposed for tests and benchmarks.
#pragma once

#include "services/audio/fft.h"
#include "services/audio/noise_reducer.h"

#include <array>
#include <cstddef>
#include <vector>

namespace noise_reducer_detail {

class SpectralSubtractor
{
public:
    explicit SpectralSubtractor(const NoiseReducerParams &params);

    int frameLength() const { return _frameLength; }
    int hop() const { return _hop; }

    // Spectral subtraction of n samples. read(i) is called for i = 0, 1, … in order (never past
    // n − 1) and must return x[i]; write(i, y) is called for i = 0 … n − 1 in order. A position
    // is written only after every input it depends on was read, so read and write may address
    // the same storage. Frames: ⌊(n − 400) / 160⌋ + 1; positions no frame covers (and all of a
    // sequence shorter than one frame) come out as 0.
    template<typename Read, typename Write>
    void run(size_t n, Read &&read, Write &&write)
    {
        _reset();
        const size_t len = static_cast<size_t>(_frameLength), hop = static_cast<size_t>(_hop);
        size_t pos = 0; // next position to write
        if (n >= len) {
            const size_t frames = (n - len) / hop + 1;
            for (size_t k = 0; k < len; ++k) _in[k] = read(k);
            for (size_t j = 0; j < frames; ++j) {
                if (j > 0) {
                    std::copy(_in.begin() + static_cast<std::ptrdiff_t>(hop), _in.end(), _in.begin());
                    const size_t base = j * hop + len - hop;
                    for (size_t k = 0; k < hop; ++k) _in[len - hop + k] = read(base + k);
                }
                _processFrame();
                const size_t done = j + 1 < frames ? hop : len;
                for (size_t k = 0; k < done; ++k) write(pos++, _s[k] > 1e-10 ? _y[k] / _s[k] : 0.0);
                std::copy(_y.begin() + static_cast<std::ptrdiff_t>(hop), _y.end(), _y.begin());
                std::copy(_s.begin() + static_cast<std::ptrdiff_t>(hop), _s.end(), _s.begin());
                std::fill(_y.end() - static_cast<std::ptrdiff_t>(hop), _y.end(), 0.0);
                std::fill(_s.end() - static_cast<std::ptrdiff_t>(hop), _s.end(), 0.0);
            }
        }
        while (pos < n) write(pos++, 0.0);
    }

private:
    static constexpr int kSubWindows = 10;

    void _reset();
    // One frame from _in: analysis, noise tracking, subtraction, synthesis into _y and _s.
    void _processFrame();

    int _frameLength, _hop, _framesPerSubWindow, _bins;
    double _alpha, _overSubtraction, _floor, _bias;
    Fft _fft;
    std::vector<double> _window, _windowSq;
    std::vector<double> _in, _y, _s; // current input frame; overlap-add sums from its start
    std::vector<double> _buf, _re, _im, _out;
    std::vector<double> _smoothed, _runningMin, _completedMin;
    std::vector<double> _minima; // kSubWindows rows of _bins: completed sub-window minima
    int _minimaCount = 0, _minimaNext = 0, _subFrames = 0;
    bool _first = true;
    bool _wide; // four lanes (dsp_detail::wideLanes)
};

} // namespace noise_reducer_detail
