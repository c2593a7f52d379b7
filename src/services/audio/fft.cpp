// SPDX-License-Identifier: MIT
#include "services/audio/fft.h"

#include "services/audio/fft_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace {

std::vector<int> bitReversal(int m)
{
    // Walk i = 1 … m−1 keeping j as its bit-reversed counterpart.
    std::vector<int> rev(static_cast<size_t>(m), 0);
    int j = 0;
    for (int i = 1; i < m; ++i) {
        int bit = m >> 1;
        while (bit > 0 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        rev[static_cast<size_t>(i)] = j;
    }
    return rev;
}

std::atomic<bool> &wideLanesSetting()
{
#if defined(__x86_64__)
    static std::atomic<bool> wide{__builtin_cpu_supports("avx") != 0};
#else
    static std::atomic<bool> wide{false};
#endif
    return wide;
}

} // namespace

bool dsp_detail::wideLanes()
{
    return wideLanesSetting().load(std::memory_order_relaxed);
}

void dsp_detail::setWideLanes(bool wide)
{
#if defined(__x86_64__)
    wideLanesSetting().store(wide && __builtin_cpu_supports("avx"), std::memory_order_relaxed);
#else
    (void)wide;
#endif
}

Fft::Fft(int n)
    : _n(n), _wide(dsp_detail::wideLanes())
{
    if (n < 1 || (n & (n - 1)) != 0) throw std::invalid_argument("Fft size must be a power of two");
    const int half = n / 2;
    _cos.resize(static_cast<size_t>(half));
    _sin.resize(static_cast<size_t>(half));
    for (int k = 0; k < half; ++k) {
        const double a = -2.0 * std::numbers::pi * k / n;
        _cos[static_cast<size_t>(k)] = std::cos(a);
        _sin[static_cast<size_t>(k)] = std::sin(a);
    }
    // Per-stage twiddles, contiguous: for an m-point transform, stage h holds
    // W_m^i = W_n^(i·n/m·m/(2h)) for i < h at offset h − 1.
    auto stageTables = [&](int m, std::vector<double> &c, std::vector<double> &s) {
        c.assign(static_cast<size_t>(std::max(m - 1, 1)), 0.0);
        s.assign(static_cast<size_t>(std::max(m - 1, 1)), 0.0);
        for (int h = 1; h < m; h <<= 1) {
            const int step = n / (2 * h);
            for (int i = 0; i < h; ++i) {
                c[static_cast<size_t>(h - 1 + i)] = _cos[static_cast<size_t>(i * step)];
                s[static_cast<size_t>(h - 1 + i)] = _sin[static_cast<size_t>(i * step)];
            }
        }
    };
    stageTables(n, _stageCos, _stageSin);
    stageTables(std::max(half, 1), _stageCosHalf, _stageSinHalf);
    auto swapPairs = [](const std::vector<int> &rev) {
        std::vector<std::pair<int, int>> pairs;
        pairs.reserve(rev.size() / 2);
        for (int i = 0; i < static_cast<int>(rev.size()); ++i)
            if (i < rev[static_cast<size_t>(i)]) pairs.emplace_back(i, rev[static_cast<size_t>(i)]);
        return pairs;
    };
    _bitrevHalf = bitReversal(std::max(half, 1));
    _swaps = swapPairs(bitReversal(n));
    _swapsHalf = swapPairs(_bitrevHalf);
    _scratchA.assign(static_cast<size_t>(n), 0.0);
    _scratchB.assign(static_cast<size_t>(n), 0.0);
    _scratchC.assign(static_cast<size_t>(n), 0.0);
    _invRe.assign(static_cast<size_t>(std::max(half, 1)), 0.0);
    _invIm.assign(static_cast<size_t>(std::max(half, 1)), 0.0);
}

int Fft::nextPow2(int n)
{
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

namespace {

// Vector lanes of doubles through memcpy (no alignment needed).
template<typename V>
[[gnu::always_inline]] inline void load(V &v, const double *p)
{
    std::memcpy(&v, p, sizeof v);
}

template<typename V>
[[gnu::always_inline]] inline void store(double *p, const V &v)
{
    std::memcpy(p, &v, sizeof v);
}

// b = a − w·b, a = a + w·b, as the scalar loop orders it.
template<typename V>
[[gnu::always_inline]] inline void butterfly(V &ar, V &ai, V &br, V &bi, const double *wrAt, const double *wiAt)
{
    V wr, wi;
    load(wr, wrAt);
    load(wi, wiAt);
    const V tr = br * wr - bi * wi;
    const V ti = br * wi + bi * wr;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

// Stages h = 4, 8, … < m with contiguous per-stage twiddles (stage h at offset h − 1). Two
// stages per pass: each block of 4h points goes through stage h and stage 2h in registers.
// Plain radix-2 arithmetic in the scalar order, so each lane gives what a scalar loop gives,
// whatever the lane count (up to 4, the smallest h).
template<typename V>
[[gnu::always_inline]] inline void twiddledStages(double *re, double *im, int m, const double *tc, const double *ts)
{
    constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(double));
    int h = 4;
    for (; 2 * h < m; h <<= 2) {
        const double *w1r = tc + (h - 1), *w1i = ts + (h - 1);
        const double *w2r = tc + (2 * h - 1), *w2i = ts + (2 * h - 1);
        for (int start = 0; start < m; start += 4 * h) {
            double *r = re + start, *q = im + start;
            for (int i = 0; i < h; i += lanes) {
                V r0, i0, r1, i1, r2, i2, r3, i3;
                load(r0, r + i), load(i0, q + i);
                load(r1, r + h + i), load(i1, q + h + i);
                load(r2, r + 2 * h + i), load(i2, q + 2 * h + i);
                load(r3, r + 3 * h + i), load(i3, q + 3 * h + i);
                butterfly(r0, i0, r1, i1, w1r + i, w1i + i);
                butterfly(r2, i2, r3, i3, w1r + i, w1i + i);
                butterfly(r0, i0, r2, i2, w2r + i, w2i + i);
                butterfly(r1, i1, r3, i3, w2r + h + i, w2i + h + i);
                store(r + i, r0), store(q + i, i0);
                store(r + h + i, r1), store(q + h + i, i1);
                store(r + 2 * h + i, r2), store(q + 2 * h + i, i2);
                store(r + 3 * h + i, r3), store(q + 3 * h + i, i3);
            }
        }
    }
    if (h < m) {
        const double *wr = tc + (h - 1), *wi = ts + (h - 1);
        for (int start = 0; start < m; start += 2 * h) {
            double *r = re + start, *q = im + start;
            for (int i = 0; i < h; i += lanes) {
                V r0, i0, r1, i1;
                load(r0, r + i), load(i0, q + i);
                load(r1, r + h + i), load(i1, q + h + i);
                butterfly(r0, i0, r1, i1, wr + i, wi + i);
                store(r + i, r0), store(q + i, i0);
                store(r + h + i, r1), store(q + h + i, i1);
            }
        }
    }
}

// Two lanes: SSE2 on x86-64, NEON on arm64.
using Double2 = double __attribute__((vector_size(16)));

void twiddledStages2(double *re, double *im, int m, const double *tc, const double *ts)
{
    twiddledStages<Double2>(re, im, m, tc, ts);
}

#if defined(__x86_64__)
// Four lanes where the CPU has AVX: the same multiplications and additions, twice as many at a
// time. AVX alone brings no fused multiply-add, so nothing is contracted.
using Double4 = double __attribute__((vector_size(32)));

__attribute__((target("avx"))) void twiddledStages4(double *re, double *im, int m, const double *tc, const double *ts)
{
    twiddledStages<Double4>(re, im, m, tc, ts);
}
#endif

} // namespace

void Fft::_complex(double *re, double *im, int level, bool permuted) const
{
    const int m = _n >> level;
    if (!permuted) {
        for (const auto &[i, j] : level == 0 ? _swaps : _swapsHalf) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    if (m == 2) {
        const double tr = re[1], ti = im[1];
        re[1] = re[0] - tr;
        im[1] = im[0] - ti;
        re[0] += tr;
        im[0] += ti;
        return;
    }
    // Stages 1 and 2 (twiddles 1 and −i) need no multiplications; one pass over blocks of 4.
    for (int s = 0; s + 4 <= m; s += 4) {
        double r0 = re[s], i0 = im[s], r1 = re[s + 1], i1 = im[s + 1];
        double r2 = re[s + 2], i2 = im[s + 2], r3 = re[s + 3], i3 = im[s + 3];
        double tr = r1, ti = i1;
        r1 = r0 - tr;
        i1 = i0 - ti;
        r0 += tr;
        i0 += ti;
        tr = r3;
        ti = i3;
        r3 = r2 - tr;
        i3 = i2 - ti;
        r2 += tr;
        i2 += ti;
        tr = r2;
        ti = i2;
        re[s + 2] = r0 - tr;
        im[s + 2] = i0 - ti;
        re[s] = r0 + tr;
        im[s] = i0 + ti;
        // (re + i·im)·(−i) = im − i·re
        tr = i3;
        ti = -r3;
        re[s + 3] = r1 - tr;
        im[s + 3] = i1 - ti;
        re[s + 1] = r1 + tr;
        im[s + 1] = i1 + ti;
    }
    if (m > 4) {
        const std::vector<double> &tc = level == 0 ? _stageCos : _stageCosHalf;
        const std::vector<double> &ts = level == 0 ? _stageSin : _stageSinHalf;
#if defined(__x86_64__)
        if (_wide) return twiddledStages4(re, im, m, tc.data(), ts.data());
#endif
        twiddledStages2(re, im, m, tc.data(), ts.data());
    }
}

void Fft::transform(std::span<double> re, std::span<double> im) const
{
    _complex(re.data(), im.data(), 0);
}

void Fft::inverse(std::span<double> re, std::span<double> im) const
{
    const double scale = 1.0 / _n;
    for (int i = 0; i < _n; ++i) im[static_cast<size_t>(i)] = -im[static_cast<size_t>(i)];
    _complex(re.data(), im.data(), 0);
    for (int i = 0; i < _n; ++i) {
        re[static_cast<size_t>(i)] *= scale;
        im[static_cast<size_t>(i)] *= -scale;
    }
}

void Fft::forwardReal(std::span<const double> x, std::span<double> re, std::span<double> im) const
{
    // Pack even samples as real, odd as imaginary parts, transform at n/2 points, then split
    // Z(k) into the even and odd halves' spectra: X(k) = E(k) + W^k·O(k).
    // The packing writes straight into bit-reversed order.
    const int h = _n / 2;
    double *zr = re.data();
    double *zi = im.data();
    const int *rev = _bitrevHalf.data();
    const size_t count = std::min(x.size(), static_cast<size_t>(_n));
    const int pairs = static_cast<int>(count / 2);
    if (pairs < h) {
        std::fill(zr, zr + h, 0.0);
        std::fill(zi, zi + h, 0.0);
        if (count % 2 != 0) zr[rev[pairs]] = x[count - 1];
    }
    for (int k = 0; k < pairs; ++k) {
        zr[rev[k]] = x[static_cast<size_t>(2 * k)];
        zi[rev[k]] = x[static_cast<size_t>(2 * k + 1)];
    }
    _complex(zr, zi, 1, true);
    const double r0 = zr[0];
    const double i0 = zi[0];
    zr[0] = r0 + i0;
    zi[0] = 0.0;
    zr[h] = r0 - i0;
    zi[h] = 0.0;
    // Bins k, k + 1 with their mirrors h − k, h − k − 1 as two lanes while the four are distinct;
    // the same arithmetic per bin as the scalar loop that finishes the middle.
    int k = 1;
    for (; 2 * k + 2 < h; k += 2) {
        Double2 ar, ai, br, bi, wr, wi;
        load(ar, zr + k), load(ai, zi + k);
        load(br, zr + h - k - 1), load(bi, zi + h - k - 1);
        br = __builtin_shufflevector(br, br, 1, 0);
        bi = __builtin_shufflevector(bi, bi, 1, 0);
        load(wr, _cos.data() + k), load(wi, _sin.data() + k);
        const Double2 er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const Double2 orr = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
        const Double2 tr = wr * orr - wi * oi;
        const Double2 ti = wr * oi + wi * orr;
        store(zr + k, er + tr), store(zi + k, ei + ti);
        const Double2 mr = er - tr, mi = -(ei - ti);
        store(zr + h - k - 1, __builtin_shufflevector(mr, mr, 1, 0));
        store(zi + h - k - 1, __builtin_shufflevector(mi, mi, 1, 0));
    }
    for (; k <= h / 2; ++k) {
        const int p = h - k;
        const double ar = zr[k], ai = zi[k], br = zr[p], bi = zi[p];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double orr = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
        const double wr = _cos[static_cast<size_t>(k)], wi = _sin[static_cast<size_t>(k)];
        const double tr = wr * orr - wi * oi;
        const double ti = wr * oi + wi * orr;
        zr[k] = er + tr;
        zi[k] = ei + ti;
        if (p != k) {
            zr[p] = er - tr;
            zi[p] = -(ei - ti);
        }
    }
}

void Fft::inverseReal(std::span<const double> re, std::span<const double> im, std::span<double> x)
{
    // Z is written straight into bit-reversed order (bin 0 stays in place).
    const int h = _n / 2;
    double *zr = _invRe.data();
    double *zi = _invIm.data();
    const int *rev = _bitrevHalf.data();
    zr[0] = 0.5 * (re[0] + re[static_cast<size_t>(h)]);
    zi[0] = 0.5 * (re[0] - re[static_cast<size_t>(h)]);
    for (int k = 1; k <= h / 2; ++k) {
        const int p = h - k;
        const double ar = re[static_cast<size_t>(k)], ai = im[static_cast<size_t>(k)];
        const double br = re[static_cast<size_t>(p)], bi = im[static_cast<size_t>(p)];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double dr = 0.5 * (ar - br), di = 0.5 * (ai + bi);
        // O = D·conj(W^k)
        const double wr = _cos[static_cast<size_t>(k)], wi = -_sin[static_cast<size_t>(k)];
        const double orr = dr * wr - di * wi;
        const double oi = dr * wi + di * wr;
        // Z(k) = E + i·O; Z(h−k) = conj(E) + i·conj(O). Stored conjugated for the inverse.
        zr[rev[k]] = er - oi;
        zi[rev[k]] = -(ei + orr);
        if (p != k) {
            zr[rev[p]] = er + oi;
            zi[rev[p]] = -(-ei + orr);
        }
    }
    zi[0] = -zi[0];
    _complex(zr, zi, 1, true);
    const double scale = 1.0 / h;
    for (int k = 0; k < h; ++k) {
        x[static_cast<size_t>(2 * k)] = zr[k] * scale;
        x[static_cast<size_t>(2 * k + 1)] = -zi[k] * scale;
    }
}

void Fft::evenReal(std::span<const double> y, std::span<double> out, double scale)
{
    // F(q) = ½(y0 + (−1)^q·yN) + sum_{j=1}^{N−1} y_j·cos(πjq/N) with N = n/2; out = 2·scale·F.
    const int h = _n / 2;
    if (h < 2) {
        const double a = y[0], b = h == 1 ? y[1] : 0.0;
        out[0] = scale * (a + b);
        if (h == 1) out[1] = scale * (a - b);
        return;
    }
    if (!_halfFft) _halfFft = std::make_unique<Fft>(h);
    // g_j = ½(y_j + y_{N−j}) − sin(πj/N)·(y_j − y_{N−j}); its N-point DFT G gives the even
    // F(2k) = Re G(k), and the odd ones by F(2k+1) = F(2k−1) − Im G(k) from
    // F(1) = ½(y0 − yN) + sum y_j·cos(πj/N). sin(πj/N) = −_sin[j], cos(πj/N) = _cos[j].
    std::span<double> g = _halfFft->scratchA(), gr = _halfFft->scratchB(), gi = _halfFft->scratchC();
    double odd = 0.5 * (y[0] - y[static_cast<size_t>(h)]);
    g[0] = 0.5 * (y[0] + y[static_cast<size_t>(h)]);
    for (int j = 1; j <= h / 2; ++j) {
        const int p = h - j;
        const double a = y[static_cast<size_t>(j)], b = y[static_cast<size_t>(p)];
        const double mean = 0.5 * (a + b), diff = a - b;
        const double s = -_sin[static_cast<size_t>(j)];
        g[static_cast<size_t>(j)] = mean - s * diff;
        g[static_cast<size_t>(p)] = mean + s * diff;
        odd += _cos[static_cast<size_t>(j)] * diff;
    }
    _halfFft->forwardReal(g, gr, gi);
    const double twice = 2.0 * scale;
    out[static_cast<size_t>(h)] = twice * gr[static_cast<size_t>(h / 2)];
    for (int k = 0; k < h / 2; ++k) {
        out[static_cast<size_t>(2 * k)] = twice * gr[static_cast<size_t>(k)];
        if (k > 0) odd -= gi[static_cast<size_t>(k)];
        out[static_cast<size_t>(2 * k + 1)] = twice * odd;
    }
}

std::vector<double> Fft::magnitudeSpectrum(std::span<const double> samples)
{
    std::vector<double> out(static_cast<size_t>(_n / 2 + 1));
    magnitudeSpectrum(samples, out);
    return out;
}

void Fft::magnitudeSpectrum(std::span<const double> samples, std::span<double> out)
{
    const size_t m = std::min(samples.size(), static_cast<size_t>(_n));
    std::copy_n(samples.begin(), m, _scratchA.begin());
    std::fill(_scratchA.begin() + static_cast<std::ptrdiff_t>(m), _scratchA.end(), 0.0);
    if (_n == 1) {
        out[0] = std::abs(_scratchA[0]);
        return;
    }
    forwardReal(_scratchA, _scratchB, _scratchC);
    for (int k = 0; k <= _n / 2; ++k) {
        const double r = _scratchB[static_cast<size_t>(k)], i = _scratchC[static_cast<size_t>(k)];
        out[static_cast<size_t>(k)] = std::sqrt(r * r + i * i);
    }
}
