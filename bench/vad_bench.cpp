// SPDX-License-Identifier: MIT
// Speech-activity detection over long input fed faster than real time: the whole recording in
// 4096-byte microphone chunks, then the end of the utterance. Time must grow linearly with the
// minutes (the model costs about 0.1 ms per 32-ms frame). Run under `taskset -c 0` for one core.
#include "services/vad/speech_vad_service.h"

#include "bench_signals.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

QByteArray pcmOf(const std::vector<float> &samples)
{
    QByteArray pcm(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 0.99997f) * 32768.0f));
        pcm[static_cast<qsizetype>(2 * i)] = static_cast<char>(v & 0xff);
        pcm[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>((v >> 8) & 0xff);
    }
    return pcm;
}

void BM_SpeechVadServiceMinutes(benchmark::State &state)
{
    QTemporaryDir dir; // the model copy goes here, not into the user's folder
    qputenv("VELSA_APP_SUPPORT_DIR", dir.path().toUtf8());
    const int64_t samples = state.range(0) * 60 * 16000;
    // One synthetic minute repeated: the cost under test is the buffer, not the signal.
    const QByteArray minute = pcmOf(syntheticVoice(60 * 16000, 130.0, 0.25, 3));
    {
        SpeechVadService vad(std::make_shared<SileroVad>());
        QCoro::waitFor(vad.ensureReady());
        for (auto _ : state) {
            vad.startUtterance();
            for (int64_t m = 0; m < state.range(0); ++m)
                for (qsizetype at = 0; at < minute.size(); at += 4096) vad.feed(minute.mid(at, 4096));
            QCoro::waitFor(vad.endUtterance());
            benchmark::DoNotOptimize(vad.speechWindow());
        }
        vad.dispose();
    }
    state.SetComplexityN(samples);
    state.counters["audio_min"] = static_cast<double>(state.range(0));
    qunsetenv("VELSA_APP_SUPPORT_DIR");
}
BENCHMARK(BM_SpeechVadServiceMinutes)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
