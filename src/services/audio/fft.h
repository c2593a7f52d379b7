// SPDX-License-Identifier: MIT
// Radix-2 FFT on split real/imaginary double arrays, shared by the noise reducer and the voice
// features. One object per transform size; tables are built once in the constructor.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

class Fft
{
public:
    // n must be a power of two (>= 1); see nextPow2.
    explicit Fft(int n);

    // The smallest power of two >= n; 1 for n < 1.
    static int nextPow2(int n);

    int size() const { return _n; }

    // In-place forward DFT of n complex values, X(k) = sum x(j)·e^(−2πi·jk/n). Not scaled.
    // re and im hold exactly n values each.
    void transform(std::span<double> re, std::span<double> im) const;
    // In-place inverse DFT, scaled by 1/n: inverse(transform(x)) = x.
    void inverse(std::span<double> re, std::span<double> im) const;

    // Forward DFT of n real samples through one n/2-point complex transform (n >= 2).
    // Writes bins 0 … n/2 (n/2 + 1 values each) into re and im. x and the outputs must not
    // overlap. Same result as transform() with a zero imaginary part, up to rounding. x may hold
    // fewer than n samples: the rest count as zeros (cheaper than passing the zeros).
    void forwardReal(std::span<const double> x, std::span<double> re, std::span<double> im) const;
    // Inverse of forwardReal: from bins 0 … n/2 of a Hermitian spectrum to n real samples,
    // scaled by 1/n. The imaginary parts of bins 0 and n/2 are ignored (they would only feed the
    // imaginary part of a full inverse). The output must not overlap the inputs; the scratch
    // arrays may be used for either.
    void inverseReal(std::span<const double> re, std::span<const double> im, std::span<double> x);

    // DFT of an even real sequence of n points, x(k) = x(n − k), given by y = x(0 … n/2)
    // (n/2 + 1 values): out(q) = scale · sum x(k)·e^(−2πi·kq/n) for q = 0 … n/2, which is real
    // and even in q. Through one n/2-point real transform (a cosine transform), half the work of
    // forwardReal on the mirrored sequence; the same values up to rounding. Serves as the inverse
    // of a real even spectrum too (scale 1/n). y and out may be the same array; uses a second
    // Fft of n/2 points made on first use.
    void evenReal(std::span<const double> y, std::span<double> out, double scale = 1.0);

    // |X(k)| for k = 0 … n/2 of the first min(samples.size(), n) samples, zero-padded to n.
    // The allocating form returns n/2 + 1 values; the other writes them into out (n/2 + 1 values)
    // and uses this object's scratch arrays.
    std::vector<double> magnitudeSpectrum(std::span<const double> samples);
    void magnitudeSpectrum(std::span<const double> samples, std::span<double> out);

    // Scratch arrays of n doubles owned by this object. magnitudeSpectrum and the measures that
    // take an Fft overwrite them, so one Fft serves one caller at a time (and one thread).
    std::span<double> scratchA() { return _scratchA; }
    std::span<double> scratchB() { return _scratchB; }
    std::span<double> scratchC() { return _scratchC; }

private:
    // Complex radix-2 transform of m = n >> level points with that size's stage tables. With
    // permuted, the input is already in bit-reversed order.
    void _complex(double *re, double *im, int level, bool permuted = false) const;

    int _n;
    bool _wide; // four lanes (dsp_detail::wideLanes)
    std::vector<double> _cos; // cos(−2πk/n), k < n/2
    std::vector<double> _sin; // sin(−2πk/n), k < n/2
    std::vector<double> _stageCos, _stageSin;         // per-stage twiddles, n points
    std::vector<double> _stageCosHalf, _stageSinHalf; // per-stage twiddles, n/2 points
    std::vector<int> _bitrevHalf;                         // n/2-point bit reversal
    std::vector<std::pair<int, int>> _swaps, _swapsHalf; // its pairs i < j, n and n/2 points
    std::vector<double> _scratchA, _scratchB, _scratchC;
    std::vector<double> _invRe, _invIm; // inverseReal's own n/2-point work arrays
    std::unique_ptr<Fft> _halfFft;        // evenReal's n/2-point transform
};
