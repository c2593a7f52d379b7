// SPDX-License-Identifier: MIT
// Model speed and memory: Silero per 512-sample frame, the affect estimator against input
// length and on real speech, and session opening. One intra-op thread, arena off, as the app
// runs them.
//
// The real-speech figures read the raw 16-kHz mono s16le file named by VELSA_BENCH_RAW
// (bench/compare_praat.sh sets it), else the five LibriVox readings of Debian's
// pocketsphinx-testdata joined (25 s).
#include "services/affect/arvomini_service.h"
#include "utils/audio/pcm_wav.h"
#include "services/onnx/model_asset.h"
#include "services/onnx/ort_session.h"
#include "services/vad/silero_vad.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include "bench_signals.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

namespace {
std::vector<float> speechLike(size_t n)
{
    return syntheticVoice(n, 130.0, 0.25, 3);
}

std::vector<std::uint8_t> fileBytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<float> realSpeech()
{
    if (const char *raw = std::getenv("VELSA_BENCH_RAW")) return pcm16BytesToFloat32(fileBytes(raw));
    std::vector<float> out;
    for (const char *id : {"0870", "0880", "0890", "0920", "0930"}) {
        const std::string path = std::string("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") + id + ".wav";
        const std::optional<std::vector<float>> samples = readWavFloatMono(fileBytes(path.c_str()));
        if (samples) out.insert(out.end(), samples->begin(), samples->end());
    }
    return out;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SileroFrame(benchmark::State &state)
{
    auto session = OrtInferenceSession::open(ModelAsset::shippedPath("silero_vad.onnx"));
    const std::vector<float> audio = speechLike(512 * 64);
    std::vector<TensorInput> inputs{{"x", {1, 512}, {}}, {"h", {2, 1, 64}, std::vector<float>(128)}, {"c", {2, 1, 64}, std::vector<float>(128)}};
    const std::vector<std::string> outputs{"prob", "new_h", "new_c"};
    size_t frame = 0;
    for (auto _ : state) {
        inputs[0].values.assign(audio.begin() + (frame % 64) * 512, audio.begin() + (frame % 64 + 1) * 512);
        TensorOutputs out = session->runBlocking(inputs, outputs);
        inputs[1].values = std::move(out["new_h"].values);
        inputs[2].values = std::move(out["new_c"].values);
        ++frame;
    }
}
BENCHMARK(BM_SileroFrame)->Unit(benchmark::kMicrosecond);

// The service path: compute lane there, result back on the loop.
void BM_SileroAcceptOnLane(benchmark::State &state)
{
    QTemporaryDir dir;  // the model copy goes here, not into the user's folder
    qputenv("VELSA_APP_SUPPORT_DIR", dir.path().toUtf8());
    SileroVad vad;
    const std::vector<float> frame = speechLike(512);
    QCoro::waitFor(vad.warmUp());
    for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(vad.accept(frame)));
    QCoro::waitFor(vad.unload());
    qunsetenv("VELSA_APP_SUPPORT_DIR");
}
BENCHMARK(BM_SileroAcceptOnLane)->Unit(benchmark::kMicrosecond);

// Affect estimate for state.range(0) seconds of audio.
void BM_ArvominiSeconds(benchmark::State &state)
{
    auto session = OrtInferenceSession::open(ModelAsset::shippedPath("arvomini.onnx"));
    const auto n = static_cast<int64_t>(state.range(0)) * 16000;
    const std::vector<TensorInput> inputs{{"audio", {1, n}, speechLike(static_cast<size_t>(n))}};
    for (auto _ : state) benchmark::DoNotOptimize(session->runBlocking(inputs, {"adv"}));
    state.SetComplexityN(n);
}
BENCHMARK(BM_ArvominiSeconds)->Arg(1)->Arg(5)->Arg(10)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The estimator alone on real speech, the whole recording in one run: ms per second of audio,
// and the same for a fresh session's first run (what a check-in's whole-clip estimate meets).
void BM_ArvominiRealSpeech(benchmark::State &state)
{
    const std::vector<float> speech = realSpeech();
    if (speech.size() < static_cast<size_t>(ArvominiService::kMinSamples)) {
        state.SkipWithError("no real speech: set VELSA_BENCH_RAW or install pocketsphinx-testdata");
        return;
    }
    const double seconds = static_cast<double>(speech.size()) / 16000.0;
    const std::vector<TensorInput> inputs{{"audio", {1, static_cast<int64_t>(speech.size())}, speech}};
    auto session = OrtInferenceSession::open(ModelAsset::shippedPath("arvomini.onnx"));
    const auto first = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(session->runBlocking(inputs, {"adv"}));
    state.counters["first_run_ms_per_audio_s"] = msSince(first) / seconds;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(session->runBlocking(inputs, {"adv"}));
    state.counters["ms_per_audio_s"] = msSince(start) / static_cast<double>(state.iterations()) / seconds;
    state.counters["audio_s"] = seconds;
}
BENCHMARK(BM_ArvominiRealSpeech)->Unit(benchmark::kMillisecond);

// The clip estimate a whole-recording analysis makes (the service's analyzeClip: the whole
// input in chunks of 2 minutes, then up to 24 windows of 5 s), the session already open.
void BM_ArvominiClipEstimate(benchmark::State &state)
{
    const std::vector<float> speech = realSpeech();
    if (speech.size() < static_cast<size_t>(ArvominiService::kMinSamples)) {
        state.SkipWithError("no real speech: set VELSA_BENCH_RAW or install pocketsphinx-testdata");
        return;
    }
    QTemporaryDir dir;  // the model copy goes here, not into the user's folder
    qputenv("VELSA_APP_SUPPORT_DIR", dir.path().toUtf8());
    {
        ArvominiService service;
        QCoro::waitFor(service.warmUp());
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(service.analyzeClip(speech)));
        const double seconds = static_cast<double>(speech.size()) / 16000.0;
        state.counters["ms_per_audio_s"] = msSince(start) / static_cast<double>(state.iterations()) / seconds;
        state.counters["audio_s"] = seconds;
        QCoro::waitFor(service.unload());
    }
    qunsetenv("VELSA_APP_SUPPORT_DIR");
}
BENCHMARK(BM_ArvominiClipEstimate)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 45-minute input; reports the growth of peak resident memory during the run.
void BM_Arvomini45Minutes(benchmark::State &state)
{
    auto session = OrtInferenceSession::open(ModelAsset::shippedPath("arvomini.onnx"));
    const int64_t n = 45LL * 60 * 16000;
    const std::vector<TensorInput> inputs{{"audio", {1, n}, speechLike(static_cast<size_t>(n))}};
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) benchmark::DoNotOptimize(session->runBlocking(inputs, {"adv"}));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["input_MB"] = static_cast<double>(n) * 4 / 1e6;
    state.counters["peak_rss_growth_MB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_Arvomini45Minutes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SessionOpen(benchmark::State &state, const char *file)
{
    const QString path = ModelAsset::shippedPath(QString::fromUtf8(file));
    for (auto _ : state) benchmark::DoNotOptimize(OrtInferenceSession::open(path));
}
BENCHMARK_CAPTURE(BM_SessionOpen, silero_vad, "silero_vad.onnx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SessionOpen, arvomini, "arvomini.onnx")->Unit(benchmark::kMillisecond);
} // namespace
