// SPDX-License-Identifier: MIT
// Speaker-embedding speed and memory against input length (goal: <= 3 ms per 2.5-s window,
// linear in length), on the session as the gate opens it: one intra-op thread, arena off.
// "ms_per_2_5s" scales the time to one live window; "peak_rss_mb" is the process high-water
// mark after the run (ru_maxrss), which grows with the longest input seen so far.
#include "services/onnx/model_asset.h"
#include "services/onnx/ort_session.h"
#include "services/speaker/speaker_gate_service.h"

#include "bench_signals.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <random>

namespace {
std::vector<float> voiceLike(size_t n)
{
    return syntheticVoice(n, 120.0, 0.3, 7);
}

void BM_EcapaEmbed(benchmark::State &state)
{
    const auto session = OrtInferenceSession::open(
        ModelAsset::shippedPath(QLatin1String(SpeakerGateService::kModelFileName)));
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<TensorInput> inputs{{"wav", {1, static_cast<int64_t>(n)}, voiceLike(n)}};
    const std::vector<std::string> outputs{"emb"};
    for (auto _ : state) benchmark::DoNotOptimize(session->runBlocking(inputs, outputs));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // time / (iterations * windows per run), in ms: the inverse of a rate of n / 40000 / 1000.
    state.counters["ms_per_2_5s"] = benchmark::Counter(static_cast<double>(n) / 40000.0 / 1000.0,
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetComplexityN(static_cast<int64_t>(n));
}
// 2.5-s live windows up to a 60-s enrolment clip.
BENCHMARK(BM_EcapaEmbed)->Arg(40000)->Arg(160000)->Arg(480000)->Arg(960000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
} // namespace
