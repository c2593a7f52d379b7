// SPDX-License-Identifier: MIT
// Speed and memory of the whole-clip voice-signal pipeline (`analyzeWavClip` without the affect
// model). Goals: real-time factor ≤ 0.003 on one core for five minutes of speech; peak memory
// ≤ 200 MB for a 45-minute file. BM_PipelineSplit reports the share of each stage: decode (WAV
// bytes to floats), preprocessing (PCM16, high-pass framing, noise reduction), features
// (threshold, pauses, syllables, per-frame aggregation) and respiratory (breath groups).
// VELSA_BENCH_WAV names a 16-kHz mono WAV to use in place of the synthetic speech.
#include "utils/audio/pcm_wav.h"
#include "services/voice/voice_signal_pipeline.h"
#include "services/wellness/extractors/acoustic/per_frame_aggregate.h"
#include "services/wellness/extractors/acoustic_feature_extractor.h"
#include "services/wellness/extractors/acoustic_feature_extractor_internal.h"
#include "services/wellness/extractors/breathing_features.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Speech-like material written block by block (constant memory at any length): glottal pulses
// with a gliding 100–160 Hz pitch through two formant resonators, 1.7 s of voice then 0.5 s
// of silence, a little hiss.
QString writeSyntheticSpeech(const QString &path, double seconds)
{
    const auto n = static_cast<std::uint32_t>(seconds * 16000);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    std::vector<std::uint8_t> header = pcm16ToWav({});
    const std::uint32_t bytes = 2 * n;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<std::uint8_t>((bytes + 36) >> (8 * i));
        header[40 + i] = static_cast<std::uint8_t>(bytes >> (8 * i));
    }
    f.write(reinterpret_cast<const char *>(header.data()), 44);
    std::mt19937 rng(11);
    std::normal_distribution<double> hiss(0.0, 40.0);
    double phase = 0, r1[2] = {0, 0}, r2[2] = {0, 0};
    const auto coeffs = [](double hz, double bw) {
        const double r = std::exp(-std::numbers::pi * bw / 16000.0);
        return std::pair{2 * r * std::cos(2 * std::numbers::pi * hz / 16000.0), -r * r};
    };
    const auto [a1, b1] = coeffs(650, 90);
    const auto [a2, b2] = coeffs(1600, 120);
    std::vector<std::int16_t> block(16000);
    for (std::uint32_t at = 0; at < n; at += 16000) {
        const std::uint32_t m = std::min<std::uint32_t>(16000, n - at);
        for (std::uint32_t i = 0; i < m; ++i) {
            const double t = (at + i) / 16000.0;
            const double f0 = 130 + 30 * std::sin(2 * std::numbers::pi * 0.4 * t);
            phase += f0 / 16000.0;
            double x = 0;
            if (phase >= 1.0) {
                phase -= 1.0;
                x = std::fmod(t, 2.2) < 1.7 ? 3000.0 : 0.0;
            }
            const double y1 = x + a1 * r1[0] + b1 * r1[1];
            r1[1] = r1[0];
            r1[0] = y1;
            const double y2 = 0.05 * y1 + a2 * r2[0] + b2 * r2[1];
            r2[1] = r2[0];
            r2[0] = y2;
            block[i] = static_cast<std::int16_t>(std::clamp(0.08 * y1 + 0.05 * y2 + hiss(rng), -32000.0, 32000.0));
        }
        f.write(reinterpret_cast<const char *>(block.data()), 2 * m);
    }
    return path;
}

QString clipPath(double seconds)
{
    if (const char *env = std::getenv("VELSA_BENCH_WAV"); env && seconds < 600) return QString::fromUtf8(env);
    const QString path = QDir::tempPath() + QStringLiteral("/velsa_pipeline_bench_%1s.wav").arg(static_cast<int>(seconds));
    if (QFile::exists(path)) return path;
    return writeSyntheticSpeech(path, seconds);
}

double audioSeconds(const QString &path) { return static_cast<double>(QFile(path).size() - 44) / 32000.0; }

std::optional<VoiceSignals> analyzeNow(const QString &path)
{
    // The work runs on the compute lane; waitFor turns the loop until the result is back.
    std::optional<VoiceSignals> out;
    auto run = [&]() -> QCoro::Task<> { out = co_await analyzeWavClip(path, 0, nullptr); };
    QCoro::waitFor(run());
    return out;
}

void BM_AnalyzeWavClip5Min(benchmark::State &state)
{
    const QString path = clipPath(300);
    const double seconds = audioSeconds(path);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(analyzeNow(path));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["rtf"] = elapsed / static_cast<double>(state.iterations()) / seconds;
    state.counters["audio_s"] = seconds;
}
BENCHMARK(BM_AnalyzeWavClip5Min)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PipelineSplit(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QString path = clipPath(300);
    const double seconds = audioSeconds(path);
    double decode = 0, preprocess = 0, features = 0, respiratory = 0;
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    for (auto _ : state) {
        auto t = Clock::now();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        std::vector<float> samples = *readWavFloatMono(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())));
        decode += since(t);

        t = Clock::now();
        std::vector<std::uint8_t> pcm;
        extractor_detail::_float32ToPcm16(samples, pcm);
        AcousticFeatureExtractor e;
        e.start();
        e.feed(pcm);
        std::vector<std::vector<std::int16_t>> frames = e.frames();
        NoiseReducer().denoiseInPlace(frames);
        std::vector<double> rms(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            double ss = 0;
            for (std::int16_t s : frames[i]) ss += static_cast<double>(s) * s;
            rms[i] = std::sqrt(ss / 480.0) / 32768.0;
        }
        preprocess += since(t);

        t = Clock::now();
        const double threshold = extractor_detail::_silenceThreshold(rms);
        benchmark::DoNotOptimize(extractor_detail::_scanFrames(rms, threshold));
        const int words = extractor_detail::wordEstimate(extractor_detail::countSyllableNuclei(rms));
        const acoustic::PerFrameAggregate agg = acoustic::aggregatePerVoicedFrame(frames, rms, 480, threshold);
        features += since(t);

        t = Clock::now();
        benchmark::DoNotOptimize(computeRespiratoryFeatures(agg.perFrameF0, frames, rms, words, threshold));
        respiratory += since(t);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = 1000 * decode / runs;
    state.counters["preprocess_ms"] = 1000 * preprocess / runs;
    state.counters["features_ms"] = 1000 * features / runs;
    state.counters["respiratory_ms"] = 1000 * respiratory / runs;
    state.counters["rtf"] = (decode + preprocess + features + respiratory) / runs / seconds;
}
BENCHMARK(BM_PipelineSplit)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Peak resident memory of one analysis of a 45-minute file, measured in a forked child so the
// figure is the pipeline's own (the child starts from this small process).
void BM_AnalyzeWavClip45MinPeakMemory(benchmark::State &state)
{
    const QString path = clipPath(45 * 60);
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            const std::optional<VoiceSignals> s = analyzeNow(path);
            _exit(s && s->durationMs > 0 ? 0 : 3);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("analysis failed in the child");
    }
}
BENCHMARK(BM_AnalyzeWavClip45MinPeakMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
