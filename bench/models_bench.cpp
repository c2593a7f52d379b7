// SPDX-License-Identifier: MIT
// Model speed and memory: Silero per 512-sample frame, the affect estimator against input
// length, and session opening. One intra-op thread, arena off, as the app runs them.
#include "services/affect/arvomini_service.h"
#include "services/onnx/model_asset.h"
#include "services/onnx/ort_session.h"
#include "services/vad/silero_vad.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include "bench_signals.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <random>

namespace {
std::vector<float> speechLike(size_t n)
{
    return syntheticVoice(n, 130.0, 0.25, 3);
}

void BM_SileroFrame(benchmark::State &state)
{
    auto session = OrtInferenceSession::open(ModelAsset::shippedPath("silero_vad.onnx"));
    const std::vector<float> audio = speechLike(512 * 64);
    std::vector<TensorInput> inputs{{"x", {1, 512}, {}}, {"h", {2, 1, 64}, std::vector<float>(128)},
                                    {"c", {2, 1, 64}, std::vector<float>(128)}};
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
