// SPDX-License-Identifier: MIT
// Speech-activity detection over long input fed faster than real time: the whole recording in
// 4096-byte microphone chunks, then the end of the utterance. Time must grow linearly with the
// minutes (the model costs about 0.1 ms per 32-ms frame). Run under `taskset -c 0` for one core.
// "CPU" is the process's CPU time (the loop and the compute lane together), which a busy machine
// does not inflate the way it does wall time; "cpu_us_per_frame" divides it by the 512-sample
// frames, and "load1" is the one-minute load average at the end, for reading the figures.
#include "services/vad/speech_vad_service.h"

#include "bench_signals.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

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

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_SpeechVadServiceMinutes(benchmark::State &state)
{
    QTemporaryDir dir; // the model copy goes here, not into the user's folder
    qputenv("VELSA_APP_SUPPORT_DIR", dir.path().toUtf8());
    const int64_t samples = state.range(0) * 60 * 16000;
    // One synthetic minute repeated: the cost under test is the buffer, not the signal.
    const QByteArray minute = pcmOf(syntheticVoice(60 * 16000, 130.0, 0.25, 3));
    double cpuSeconds = 0.0;
    {
        SpeechVadService vad(std::make_shared<SileroVad>());
        QCoro::waitFor(vad.ensureReady());
        for (auto _ : state) {
            const double cpuStart = processCpuSeconds();
            vad.startUtterance();
            for (int64_t m = 0; m < state.range(0); ++m)
                for (qsizetype at = 0; at < minute.size(); at += 4096) vad.feed(minute.mid(at, 4096));
            QCoro::waitFor(vad.endUtterance());
            benchmark::DoNotOptimize(vad.speechWindow());
            cpuSeconds += processCpuSeconds() - cpuStart;
        }
        vad.dispose();
    }
    state.SetComplexityN(samples);
    state.counters["audio_min"] = static_cast<double>(state.range(0));
    const double frames = static_cast<double>(samples / SileroVad::kFrameSamples);
    state.counters["cpu_us_per_frame"] = cpuSeconds / static_cast<double>(state.iterations()) / frames * 1e6;
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
    qunsetenv("VELSA_APP_SUPPORT_DIR");
}
BENCHMARK(BM_SpeechVadServiceMinutes)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(60)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
