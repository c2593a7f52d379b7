// SPDX-License-Identifier: MIT
#include "services/audio/fft.h"

#include <algorithm>
#include <cmath>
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

} // namespace

Fft::Fft(int n)
    : _n(n)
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
    _bitrev = bitReversal(n);
    _bitrevHalf = bitReversal(std::max(half, 1));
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

void Fft::_complex(double *re, double *im, int level) const
{
    const int m = _n >> level;
    const std::vector<int> &rev = level == 0 ? _bitrev : _bitrevHalf;
    for (int i = 1; i < m; ++i) {
        const int j = rev[static_cast<size_t>(i)];
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // Blocks of 2 (twiddle 1) and of 4 (twiddles 1 and −i) need no multiplications.
    if (m >= 2) {
        for (int s = 0; s < m; s += 2) {
            const double tr = re[s + 1], ti = im[s + 1];
            re[s + 1] = re[s] - tr;
            im[s + 1] = im[s] - ti;
            re[s] += tr;
            im[s] += ti;
        }
    }
    if (m >= 4) {
        for (int s = 0; s < m; s += 4) {
            double tr = re[s + 2], ti = im[s + 2];
            re[s + 2] = re[s] - tr;
            im[s + 2] = im[s] - ti;
            re[s] += tr;
            im[s] += ti;
            // (re + i·im)·(−i) = im − i·re
            tr = im[s + 3];
            ti = -re[s + 3];
            re[s + 3] = re[s + 1] - tr;
            im[s + 3] = im[s + 1] - ti;
            re[s + 1] += tr;
            im[s + 1] += ti;
        }
    }
    // Larger blocks with contiguous per-stage twiddles: stage h (half block) at offset h − 1.
    const std::vector<double> &tc = level == 0 ? _stageCos : _stageCosHalf;
    const std::vector<double> &ts = level == 0 ? _stageSin : _stageSinHalf;
    for (int h = 4; h < m; h <<= 1) {
        const double *wr = tc.data() + (h - 1);
        const double *wi = ts.data() + (h - 1);
        for (int start = 0; start < m; start += 2 * h) {
            double *r0 = re + start;
            double *i0 = im + start;
            double *r1 = r0 + h;
            double *i1 = i0 + h;
            for (int i = 0; i < h; ++i) {
                const double tr = r1[i] * wr[i] - i1[i] * wi[i];
                const double ti = r1[i] * wi[i] + i1[i] * wr[i];
                r1[i] = r0[i] - tr;
                i1[i] = i0[i] - ti;
                r0[i] += tr;
                i0[i] += ti;
            }
        }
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
    const int h = _n / 2;
    double *zr = re.data();
    double *zi = im.data();
    for (int k = 0; k < h; ++k) {
        zr[k] = x[static_cast<size_t>(2 * k)];
        zi[k] = x[static_cast<size_t>(2 * k + 1)];
    }
    _complex(zr, zi, 1);
    const double r0 = zr[0];
    const double i0 = zi[0];
    zr[0] = r0 + i0;
    zi[0] = 0.0;
    zr[h] = r0 - i0;
    zi[h] = 0.0;
    for (int k = 1; k <= h / 2; ++k) {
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
    const int h = _n / 2;
    double *zr = _invRe.data();
    double *zi = _invIm.data();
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
        zr[k] = er - oi;
        zi[k] = -(ei + orr);
        if (p != k) {
            zr[p] = er + oi;
            zi[p] = -(-ei + orr);
        }
    }
    zi[0] = -zi[0];
    _complex(zr, zi, 1);
    const double scale = 1.0 / h;
    for (int k = 0; k < h; ++k) {
        x[static_cast<size_t>(2 * k)] = zr[k] * scale;
        x[static_cast<size_t>(2 * k + 1)] = -zi[k] * scale;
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
