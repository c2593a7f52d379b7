// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/vector_log.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace acoustic {

namespace {

#if defined(__GNUC__) || defined(__clang__)
using F2 = double __attribute__((vector_size(16)));
using U2 = uint64_t __attribute__((vector_size(16)));
// The lane count selects the loop in scaledLog. The GCC/Clang vector types apply arithmetic and
// shifts to each lane, so the same kernel template serves both the paired and the scalar build.
#define VELSA_LOG_LANES 2
#else
using F2 = double;
using U2 = uint64_t;
#define VELSA_LOG_LANES 1
#endif

// Copying the bytes reinterprets a value without breaking the aliasing rules; the assertion keeps
// both types the same width.
template<typename To, typename From> To bits(From v)
{
    static_assert(sizeof(To) == sizeof(From));
    To out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// x = 2^k·z with z in [√½, √2); ln x = k·ln 2 + ln z, ln z from s = f/(2 + f), f = z − 1.
template<typename F, typename U> F logKernel(F x)
{
    constexpr uint64_t kSqrtHalfBits = 0x3fe6a09e667f3bcdULL;
    constexpr uint64_t kExponentMask = 0xfffULL << 52;
    // ln 2 is split so that k · ln2Hi is exact for every exponent k; ln2Lo carries the remainder
    // and is added among the small terms.
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01, lg3 = 2.857142874366239149e-01,
                     lg4 = 2.222219843214978396e-01, lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                     lg7 = 1.479819860511658591e-01;
    const U ix = bits<U>(x);
    // Subtracting the bits of √½ leaves k, as a signed number, in the top 12 bits. For x = 2 they
    // hold 1, and taking that 1 off the exponent of x gives z = 1, hence ln x = ln 2.
    const U tmp = ix - kSqrtHalfBits;
    const F z = bits<F>(ix - (tmp & kExponentMask));
    // k + 2048 in the low 12 bits, then exactly as a double via the 2^52 trick.
    const U kBiased = ((tmp ^ (1ULL << 63)) >> 52) | 0x4330000000000000ULL;
    // The bits now read as the double 2^52 + 2048 + k, so the subtraction leaves k without an
    // integer-to-double conversion: k = 1 gives (2^52 + 2049) − (2^52 + 2048).
    const F k = bits<F>(kBiased) - (4503599627370496.0 + 2048.0);
    const F f = z - 1.0;
    const F s = f / (2.0 + f);
    const F s2 = s * s, s4 = s2 * s2;
    const F t1 = s4 * (lg2 + s4 * (lg4 + s4 * lg6));
    const F t2 = s2 * (lg1 + s4 * (lg3 + s4 * (lg5 + s4 * lg7)));
    const F r = t2 + t1;
    const F hfsq = 0.5 * f * f;
    // The grouping adds the small corrections together before the large terms. Regrouping is equal
    // on paper but changes the rounding.
    return k * ln2Hi - ((hfsq - (s * (hfsq + r) + k * ln2Lo)) - f);
}

// The kernel reads the exponent bits directly, which only works for positive normal numbers. Zero,
// subnormals, negatives and infinity fall outside the limits, and NaN fails both comparisons.
bool kernelFits(double x) { return x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308; }

} // namespace

void scaledLog(std::span<const double> in, std::span<double> out, double scale)
{
    const size_t n = in.size();
    size_t i = 0;
    bool allFit = true;
#if VELSA_LOG_LANES == 2
    for (; i + 2 <= n; i += 2) {
        F2 x;
        // The span promises only the alignment of a double, less than the 16-byte vector may need,
        // so lanes are loaded and stored by memcpy.
        std::memcpy(&x, in.data() + i, sizeof x);
        allFit &= static_cast<int>(kernelFits(x[0])) & static_cast<int>(kernelFits(x[1])); // no early exit: branch-free
        const F2 y = logKernel<F2, U2>(x) * scale;
        std::memcpy(out.data() + i, &y, sizeof y);
    }
#endif
    // Takes the last value of an odd-length input, or the whole input when there is one lane.
    for (; i < n; ++i) {
        allFit = allFit && kernelFits(in[i]);
        out[i] = logKernel<double, uint64_t>(in[i]) * scale;
    }
    if (allFit) return;
    for (size_t j = 0; j < n; ++j)
        if (!kernelFits(in[j])) out[j] = std::log(in[j]) * scale;
}

} // namespace acoustic
