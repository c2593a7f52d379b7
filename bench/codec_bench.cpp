// SPDX-License-Identifier: MIT
// Clip codec speed and memory on a 45-minute clip (the longest the recorder keeps): encode and
// decode through the app's binding, in seconds of audio per second and peak resident memory.
// Speech is LibriVox read speech from Debian's pocketsphinx-testdata, tiled to 45 minutes
// (a synthetic voiced signal when that package is missing). Goal: encode under 30 s, one core.
#include "utils/audio/opus_codec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSampleRateHz = 16000;
constexpr std::size_t kClipSamples = 45 * 60 * kSampleRateHz;

std::vector<std::int16_t> loadSpeech()
{
    std::vector<std::int16_t> speech;
    const std::filesystem::path dir = "/usr/share/pocketsphinx/test/data/librivox";
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".wav") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() <= 44) continue;
        const std::size_t n = (bytes.size() - 44) / 2;
        const std::size_t at = speech.size();
        speech.resize(at + n);
        std::memcpy(speech.data() + at, bytes.data() + 44, n * 2);
    }
    return speech;
}

const std::vector<std::int16_t> &clip()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> source = loadSpeech();
        std::vector<std::int16_t> out(kClipSamples);
        if (source.empty()) {
            // 120 Hz glottal-like harmonics with a slow pitch wobble and syllable envelope.
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = double(i) / kSampleRateHz;
                const double f0 = 120 + 15 * std::sin(2 * M_PI * 0.3 * t);
                double v = 0;
                for (int h = 1; h <= 20; ++h) v += std::sin(2 * M_PI * f0 * h * t) / h;
                out[i] = static_cast<std::int16_t>(5000 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)));
            }
        } else {
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = source[i % source.size()];
        }
        return out;
    }();
    return samples;
}

// Peak resident memory (VmHWM) since the last reset, in MiB; clear_refs "5" resets it.
void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double currentRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void report(benchmark::State &state, double baseMiB)
{
    const double audioSeconds = double(kClipSamples) / kSampleRateHz;
    state.counters["audio_s_per_s"] =
        benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.counters["peak_extra_MiB"] = peakRssMiB() - baseMiB;
}

void BM_EncodeOpus45Min(benchmark::State &state)
{
    const auto &samples = clip();
    std::size_t bytes = 0;
    const double base = currentRssMiB();
    resetPeakRss();
    for (auto _ : state) {
        const auto container = encodeOpus(samples);
        bytes = container.size();
        benchmark::DoNotOptimize(container.data());
    }
    report(state, base);
    state.counters["container_MB"] = bytes / 1e6;
    state.counters["kbps"] = bytes * 8.0 / (double(kClipSamples) / kSampleRateHz) / 1000.0;
}

void BM_DecodeOpus45Min(benchmark::State &state)
{
    const auto container = encodeOpus(clip());
    const double base = currentRssMiB();
    resetPeakRss();
    for (auto _ : state) {
        const auto samples = decodeOpus(container);
        if (samples.size() != kClipSamples) state.SkipWithError("decoded length differs");
        benchmark::DoNotOptimize(samples.data());
    }
    report(state, base);
}

} // namespace

BENCHMARK(BM_EncodeOpus45Min)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DecodeOpus45Min)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
