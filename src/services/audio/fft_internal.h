// SPDX-License-Identifier: MIT
// CPU state helpers for the DSP entry points (FFT users: noise reducer, voice features).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace dsp_detail {

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) inline void zeroUpperAvx()
{
    _mm256_zeroupper();
}

// Some libraries loaded with Qt Quick leave the upper halves of the AVX registers dirty after
// their start-up code; every SSE instruction on that thread then pays a transition penalty
// (libm's log/log10 measured 300 ns instead of 7 ns). Clearing the state once before a long
// run of DSP restores full speed. A no-op on CPUs without AVX.
inline void clearUpperVectorState()
{
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) zeroUpperAvx();
}
#else
inline void clearUpperVectorState()
{}
#endif

// Whether the transforms and the noise reducer's bins may take four lanes at a time (AVX) rather
// than two. They give the same bits either way; true where the CPU has AVX. setWideLanes is for
// tests that compare the two: it holds for the objects made after it.
bool wideLanes();
void setWideLanes(bool wide);

} // namespace dsp_detail
