// SPDX-License-Identifier: MIT
// Speed of the DSP core: FFT, every per-frame voice measure, the per-frame aggregation and the
// noise reducer. Figures per 30-ms frame; "rtf" is processing time over audio time (goal for
// the features plus the noise reducer: ≤ 0.003 on one core), "ms_per_audio_s" the same in
// milliseconds per second of audio; "allocs_per_frame" counts heap allocations inside the timed
// loop (goal: 0 for the per-frame measures).
//
// BM_PraatComparison and BM_NoiseReducerRealSpeech read the raw 16-kHz mono PCM16 file named by
// VELSA_BENCH_RAW (see bench/compare_praat.sh); the first reports mean F0 and HNR next to the
// time taken.
#include "services/audio/fft.h"
#include "services/audio/fft_internal.h"
#include "services/audio/noise_reducer.h"
#include "services/wellness/extractors/acoustic/cepstral_peak.h"
#include "services/wellness/extractors/acoustic/formant_tracker.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"
#include "services/wellness/extractors/acoustic/hnr_estimator.h"
#include "services/wellness/extractors/acoustic/mfcc.h"
#include "services/wellness/extractors/acoustic/per_frame_aggregate.h"
#include "services/wellness/extractors/acoustic/pitch_yin.h"
#include "services/wellness/extractors/acoustic/spectral_shape.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include "alloc_counter.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <numbers>
#include <optional>
#include <random>

using namespace acoustic;

namespace {

// Samples per frame: 30 ms at 16 kHz is 480. It must change together with kFrameSeconds, which
// turns frame counts back into audio time.
constexpr int kFrame = 480;
constexpr double kFrameSeconds = 0.030;

// Speech-like material: glottal pulses through moving formants, gliding pitch, some hiss, and
// short pauses; deterministic.
std::vector<int16_t> syntheticSpeech(double seconds, unsigned seed = 1)
{
    const size_t n = static_cast<size_t>(seconds * 16000);
    std::mt19937 rng(seed);
    std::normal_distribution<double> hiss(0.0, 60.0);
    std::vector<double> v(n, 0.0);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double f0 = 120 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // Phase counts pitch periods, not radians. At 120 Hz it grows by 0.0075 a sample, so a
        // pulse falls about every 133 samples. Subtracting 1 instead of setting 0 keeps the
        // fraction, so the pitch doesn't drift from rounding to whole samples.
        phase += f0 / 16000.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            // In a pause the pulse is written as 0 while the phase runs on: a pulse due at t = 1.8
            // s is silent, one due at 2.1 s sounds again.
            v[i] = std::fmod(t, 2.0) < 1.7 ? 1.0 : 0.0; // 0.3-s pause every 2 s
        }
    }
    double g1 = 0, g2 = 0;
    for (double &x : v) { // glottal roll-off
        // Two one-pole low-pass filters in series. g1 has to be updated first, since g2 takes this
        // sample's g1 as its input.
        g1 = x + 0.96 * g1;
        g2 = g1 + 0.96 * g2;
        x = g2;
    }
    const double formants[3][2] = {{600, 80}, {1500, 100}, {2500, 150}};
    // The three resonators run in series: each pass overwrites v, and the next formant filters
    // that result. The filter memory y1 and y2 starts at zero for each formant.
    for (int f = 0; f < 3; ++f) {
        double y1 = 0, y2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / 16000.0;
            // The centre swings by a quarter either way, the first formant between 450 and 750 Hz,
            // and each formant moves at its own rate (1.3, 2.3 and 3.3 Hz).
            const double hz = formants[f][0] * (1 + 0.25 * std::sin(2 * std::numbers::pi * (1.3 + f) * t));
            // The pole radius follows from the bandwidth: 80 Hz gives about 0.984. It stays below
            // 1 for a positive bandwidth, without which the recursion would grow instead of
            // ringing out.
            const double r = std::exp(-std::numbers::pi * formants[f][1] / 16000.0);
            const double c1 = 2 * r * std::cos(2 * std::numbers::pi * hz / 16000.0), c2 = -r * r;
            // The factor 1 - c1 - c2 sets the gain at 0 Hz to 1 whatever the centre frequency, so
            // the moving formants don't shift the level at the bottom of the spectrum.
            const double y = (1 - c1 - c2) * v[i] + c1 * y1 + c2 * y2;
            y2 = y1;
            y1 = y;
            v[i] = y;
        }
    }
    // The peak is a divisor below, so the requested length has to contain at least one pulse.
    double peak = 0;
    for (double x : v) peak = std::max(peak, std::abs(x));
    std::vector<int16_t> out(n);
    // Hiss is added after scaling, so its deviation of 60 is relative to a voice peak of 12000 and
    // the pauses are not pure zeros. The clamp comes before the cast, because the sum can leave
    // the 16-bit range.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp(std::lround(v[i] / peak * 12000 + hiss(rng)), -32768L, 32767L));
    return out;
}

// Element i of rms belongs to element i of frames, so both must be filled together. The default
// threshold is what a clip without frames keeps.
struct Clip {
    std::vector<std::vector<int16_t>> frames;
    std::vector<double> rms;
    double threshold = 0.005;
    double seconds() const { return static_cast<double>(frames.size()) * kFrameSeconds; }
};

Clip framed(const std::vector<int16_t> &samples)
{
    Clip clip;
    // Only whole frames are kept: 1000 samples give two frames and the last 40 are dropped.
    for (size_t i = 0; i + kFrame <= samples.size(); i += kFrame) {
        clip.frames.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.begin() + static_cast<std::ptrdiff_t>(i + kFrame));
        double ss = 0;
        for (int16_t s : clip.frames.back()) ss += static_cast<double>(s) * s;
        // RMS is relative to full scale, the same scale as the threshold: a frame of constant 3277
        // gives about 0.1.
        clip.rms.push_back(std::sqrt(ss / kFrame) / 32768.0);
    }
    // The extractor's rule: the 20th-percentile frame RMS, at least 0.005.
    if (!clip.rms.empty()) {
        std::vector<double> sorted = clip.rms;
        std::sort(sorted.begin(), sorted.end());
        // With the 2000 frames of a minute the index is 400; the inner min keeps it within the
        // array. The floor of 0.005 corresponds to an RMS of about 164 in sample units.
        clip.threshold = std::max(sorted[std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * 0.2))], 0.005);
    }
    return clip;
}

const Clip &minuteOfSpeech()
{
    // Synthesised on first use and kept for the process, so every benchmark that uses it works on
    // identical audio. Callers fetch it before their timed loops.
    static const Clip clip = framed(syntheticSpeech(60.0));
    return clip;
}

// Voiced frames only, cycled by the per-measure benchmarks.
const std::vector<std::vector<int16_t>> &voicedFrames()
{
    static const std::vector<std::vector<int16_t>> frames = [] {
        std::vector<std::vector<int16_t>> out;
        const Clip &c = minuteOfSpeech();
        for (size_t i = 0; i < c.frames.size() && out.size() < 256; ++i) {
            // The comparison is strict, so a frame exactly at the threshold counts as unvoiced.
            // Collection stops at 256 frames, 7.68 s of voiced sound.
            if (c.rms[i] > c.threshold) out.push_back(c.frames[i]);
        }
        return out;
    }();
    return frames;
}

// One iteration is one frame, so the reported time is the time per frame.
void perFrame(benchmark::State &state, long frames, long allocsBefore)
{
    // Allocations are the difference of a process-wide counter, so those made by other threads
    // during the loop would count too. The lower bound of 1 avoids dividing by zero when no frame
    // ran.
    state.counters["allocs_per_frame"] = static_cast<double>(benchAllocations() - allocsBefore) / static_cast<double>(std::max(frames, 1L));
    state.SetItemsProcessed(frames);
}

template<typename Body>
void runPerFrame(benchmark::State &state, Body &&body)
{
    const auto &frames = voicedFrames();
    size_t i = 0;
    long count = 0;
    dsp_detail::clearUpperVectorState(); // as the aggregation does before its frame loop
    // The count is taken after the set-up, so that building the frame list doesn't show up as
    // allocations per frame. Any scratch the body needs has to be created by the caller before
    // runPerFrame.
    const long before = benchAllocations();
    for (auto _ : state) {
        body(frames[i]);
        // Wraps to the first frame after the last, so the loop can run for any number of
        // iterations; the list must not be empty.
        i = (i + 1) % frames.size();
        ++count;
    }
    perFrame(state, count, before);
}

void BM_FftComplex512(benchmark::State &state)
{
    Fft fft(512);
    std::vector<double> re(512, 1.0), im(512, 0.0);
    for (auto _ : state) {
        fft.transform(re, im);
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_FftComplex512);

void BM_FftReal(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    Fft fft(n);
    // A real transform of n samples has n / 2 + 1 distinct bins: 257 for 512 and 513 for 1024.
    std::vector<double> x(static_cast<size_t>(n), 1.0), re(static_cast<size_t>(n / 2 + 1)), im(static_cast<size_t>(n / 2 + 1));
    for (auto _ : state) {
        fft.forwardReal(x, re, im);
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_FftReal)->Arg(512)->Arg(1024);

void BM_FrameMagnitude(benchmark::State &state)
{
    Fft fft(512);
    // One output buffer serves all frames, so the caller adds no allocation to the timed body.
    std::vector<double> mag(257);
    runPerFrame(state, [&](const std::vector<int16_t> &f) { frameMagnitude(f, fft, mag); benchmark::DoNotOptimize(mag.data()); });
}
BENCHMARK(BM_FrameMagnitude);

void BM_ZeroCrossingRate(benchmark::State &state)
{
    runPerFrame(state, [&](const std::vector<int16_t> &f) { benchmark::DoNotOptimize(zeroCrossingRate(f)); });
}
BENCHMARK(BM_ZeroCrossingRate);

// The spectral measures on precomputed magnitudes.
template<typename Measure>
void spectral(benchmark::State &state, Measure &&measure)
{
    Fft fft(512);
    const auto &frames = voicedFrames();
    std::vector<std::vector<double>> mags;
    // All magnitudes are computed up front, so the figures of the spectral measures leave out the
    // transform. The allocation count starts only after this list is complete.
    for (const auto &f : frames) mags.push_back(frameMagnitude(f, fft));
    size_t i = 0;
    long count = 0;
    dsp_detail::clearUpperVectorState();
    const long before = benchAllocations();
    for (auto _ : state) {
        measure(mags[i]);
        i = (i + 1) % mags.size();
        ++count;
    }
    perFrame(state, count, before);
}

void BM_SpectralCentroid(benchmark::State &state)
{
    spectral(state, [](const auto &m) { benchmark::DoNotOptimize(spectralCentroid(m)); });
}
BENCHMARK(BM_SpectralCentroid);
void BM_SpectralTilt(benchmark::State &state)
{
    spectral(state, [](const auto &m) { benchmark::DoNotOptimize(spectralTilt(m)); });
}
BENCHMARK(BM_SpectralTilt);
void BM_AlphaRatio(benchmark::State &state)
{
    spectral(state, [](const auto &m) { benchmark::DoNotOptimize(alphaRatioFromMag(m)); });
}
BENCHMARK(BM_AlphaRatio);
void BM_Hammarberg(benchmark::State &state)
{
    spectral(state, [](const auto &m) { benchmark::DoNotOptimize(hammarbergFromMag(m)); });
}
BENCHMARK(BM_Hammarberg);
void BM_Mfcc(benchmark::State &state)
{
    // Built once outside the loop, so the figure covers the coefficients alone and not the
    // construction; the result goes into one reused vector.
    const Mfcc mfcc(512);
    MfccVector out{};
    spectral(state, [&](const auto &m) { benchmark::DoNotOptimize(mfcc.coefficients(m, out)); });
}
BENCHMARK(BM_Mfcc);

void BM_PitchYin(benchmark::State &state)
{
    // One estimator handles every frame, which keeps its construction out of the time and the
    // allocation count. The HNR and formant benchmarks do the same.
    PitchEstimator pitch(kFrame);
    runPerFrame(state, [&](const std::vector<int16_t> &f) { benchmark::DoNotOptimize(pitch.estimate(f)); });
}
BENCHMARK(BM_PitchYin);

void BM_Hnr(benchmark::State &state)
{
    // This measure is given a 1024-point transform, while the other per-frame benchmarks here pass
    // one of 512 points.
    Fft fft(1024);
    HnrEstimator hnr(kFrame);
    runPerFrame(state, [&](const std::vector<int16_t> &f) { benchmark::DoNotOptimize(hnr.estimate(f, fft)); });
}
BENCHMARK(BM_Hnr);

void BM_Cpp(benchmark::State &state)
{
    Fft fft(512);
    runPerFrame(state, [&](const std::vector<int16_t> &f) { benchmark::DoNotOptimize(cepstralPeakProminence(f, fft)); });
}
BENCHMARK(BM_Cpp);

void BM_Formants(benchmark::State &state)
{
    Fft fft(512);
    FormantTracker tracker(kFrame);
    runPerFrame(state, [&](const std::vector<int16_t> &f) { benchmark::DoNotOptimize(tracker.estimate(f, fft)); });
}
BENCHMARK(BM_Formants);

// Call this after the timed loop, when the iteration count is final. Allocations are spread over
// frames times iterations, so 20 allocations per pass over 2000 frames show as 0.01.
void setClipCounters(benchmark::State &state, double audioSeconds, long frames, long allocsBefore)
{
    const double iterations = static_cast<double>(state.iterations());
    state.counters["audio_s"] = audioSeconds;
    // elapsed / (audio × iterations): a rate counter divides by the elapsed time, inverted.
    state.counters["rtf"] = benchmark::Counter(audioSeconds * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Worked example: ten passes over 60 s of audio in 1.2 s give an rtf of 1.2 / 600 = 0.002, and
    // here 1.2 / 0.6 = 2 ms per second of audio.
    state.counters["ms_per_audio_s"] = benchmark::Counter(audioSeconds * iterations / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = static_cast<double>(benchAllocations() - allocsBefore) / (static_cast<double>(frames) * iterations);
}

void BM_AggregatePerVoicedFrame(benchmark::State &state)
{
    const Clip &clip = minuteOfSpeech();
    const long before = benchAllocations();
    // The clip is passed unchanged in every pass, so unlike the noise reducer benchmarks this one
    // needs no restoring step.
    for (auto _ : state) benchmark::DoNotOptimize(aggregatePerVoicedFrame(clip.frames, clip.rms, kFrame, clip.threshold));
    setClipCounters(state, clip.seconds(), static_cast<long>(clip.frames.size()), before);
}
BENCHMARK(BM_AggregatePerVoicedFrame)->Unit(benchmark::kMillisecond);

void BM_NoiseReducer(benchmark::State &state)
{
    const Clip &clip = minuteOfSpeech();
    const NoiseReducer reducer;
    std::vector<std::vector<int16_t>> work = clip.frames;
    const long before = benchAllocations();
    for (auto _ : state) {
        state.PauseTiming();
        // The reducer overwrites its input, so each pass starts again from the original samples;
        // otherwise later passes would clean already denoised audio. Copying into the existing
        // frames needs no allocation, which matters because the allocation count runs on while
        // timing is paused.
        for (size_t i = 0; i < work.size(); ++i) std::copy(clip.frames[i].begin(), clip.frames[i].end(), work[i].begin());
        state.ResumeTiming();
        reducer.denoiseInPlace(work);
        benchmark::DoNotOptimize(work.data());
    }
    setClipCounters(state, clip.seconds(), static_cast<long>(clip.frames.size()), before);
}
BENCHMARK(BM_NoiseReducer)->Unit(benchmark::kMillisecond);

// What a check-in's whole-clip features cost: denoise, then every per-frame measure.
void BM_DenoiseAndAggregate(benchmark::State &state)
{
    const Clip &clip = minuteOfSpeech();
    const NoiseReducer reducer;
    std::vector<std::vector<int16_t>> work = clip.frames;
    const long before = benchAllocations();
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < work.size(); ++i) std::copy(clip.frames[i].begin(), clip.frames[i].end(), work[i].begin());
        state.ResumeTiming();
        reducer.denoiseInPlace(work);
        // The level of each frame and the threshold come from the clip before denoising, so the
        // choice of voiced frames is the same as in BM_AggregatePerVoicedFrame.
        benchmark::DoNotOptimize(aggregatePerVoicedFrame(work, clip.rms, kFrame, clip.threshold));
    }
    setClipCounters(state, clip.seconds(), static_cast<long>(clip.frames.size()), before);
}
BENCHMARK(BM_DenoiseAndAggregate)->Unit(benchmark::kMillisecond);

// The file named by VELSA_BENCH_RAW (raw 16-kHz mono s16le), framed; none without it.
std::optional<Clip> benchRawClip(benchmark::State &state)
{
    const char *path = std::getenv("VELSA_BENCH_RAW");
    if (!path) {
        // The skip only marks the benchmark; the empty result tells the caller to return before
        // its loop.
        state.SkipWithError("set VELSA_BENCH_RAW to a raw 16-kHz mono s16le file (bench/compare_praat.sh does)");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    // Joins two bytes, low byte first, whatever the machine's own byte order: 0x34 0x12 becomes
    // 0x1234, and 0xFF 0xFF becomes -1. The unsigned casts keep a low byte above 127 from
    // spreading its sign into the high byte. An odd last byte is dropped.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return framed(samples);
}

// The noise reducer on a real recording (the analysis denoises it once before the features).
void BM_NoiseReducerRealSpeech(benchmark::State &state)
{
    const std::optional<Clip> clip = benchRawClip(state);
    if (!clip) return;
    const NoiseReducer reducer;
    std::vector<std::vector<int16_t>> work = clip->frames;
    const long before = benchAllocations();
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < work.size(); ++i) std::copy(clip->frames[i].begin(), clip->frames[i].end(), work[i].begin());
        state.ResumeTiming();
        reducer.denoiseInPlace(work);
        benchmark::DoNotOptimize(work.data());
    }
    setClipCounters(state, clip->seconds(), static_cast<long>(clip->frames.size()), before);
}
BENCHMARK(BM_NoiseReducerRealSpeech)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PraatComparison(benchmark::State &state)
{
    const std::optional<Clip> raw = benchRawClip(state);
    if (!raw) return;
    const Clip &clip = *raw;
    // Kept outside the loop so that the counters can read the last pass; every pass works on the
    // same input.
    PerFrameAggregate result;
    for (auto _ : state) {
        result = aggregatePerVoicedFrame(clip.frames, clip.rms, kFrame, clip.threshold);
        benchmark::DoNotOptimize(result);
    }
    state.counters["audio_s"] = clip.seconds();
    // A measure without a value is reported as NaN, so it can't be mistaken for a measured 0 in
    // the comparison.
    state.counters["f0_mean_hz"] = result.f0MeanHz.value_or(NAN);
    state.counters["hnr_db"] = result.hnr.value_or(NAN);
    state.counters["f1_f2_dispersion_hz"] = result.formantDispersion.value_or(NAN);
}
BENCHMARK(BM_PraatComparison)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
