// SPDX-License-Identifier: MIT
// How far chunked inference on long input moves the results from one run over the whole input,
// by chunk length: the speaker embedding's cosine to the whole-input embedding, and the change
// in arousal, dominance and valence (the real models, the real file paths). The input is the
// WAV named by VELSA_BENCH_SPEECH_WAV (any rate; real speech gives meaningful figures), else
// 10 minutes of synthetic voice. Peak memory of the commands: bench/long_input_memory.sh.
#include "services/affect/arvomini_service.h"
#include "services/wellness/extractors/canonical_audio_pipeline.h"
#include "utils/audio/pcm_wav.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/voice/voice_signal_pipeline.h"
#include "utils/files/clip_stream.h"

#include "bench_signals.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

struct Results {
    std::vector<double> embedding;
    std::optional<VoiceSignals> signals;
};

QString inputPath(const QTemporaryDir &dir)
{
    const QString given = qEnvironmentVariable("VELSA_BENCH_SPEECH_WAV");
    if (!given.isEmpty()) return given;
    const QString path = dir.filePath(QStringLiteral("voice.wav"));
    const std::vector<float> voice = syntheticVoice(10 * 60 * 16000, 130.0, 0.25, 3);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(voice.size() * 2);
    for (float x : voice) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 0.99997f) * 32768.0f)));
        pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
        pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const std::vector<std::uint8_t> wav = pcm16ToWav(pcm);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
    return path;
}

Results measure(const QString &path, std::int64_t chunkSamples)
{
    auto samples = std::make_shared<QuantisedSamples>();
    std::string why;
    streamClipFile(
        path, [&samples](std::span<const float> block) { samples->append(block); }, why);
    SpeakerGateService gate(SpeakerGateService::defaultAsset(),
                            [](std::span<const float> s) { return CanonicalAudioPipeline::process(s); });
    gate.setChunkSamples(chunkSamples);
    auto affect = std::make_shared<ArvominiService>();
    affect->setChunkSamples(chunkSamples);
    Results r;
    r.embedding = QCoro::waitFor(gate.embed(QuantisedSamples::source(samples)));
    r.signals = QCoro::waitFor(analyzeWavClip(path, 0, affect));
    QCoro::waitFor(gate.unload());
    QCoro::waitFor(affect->unload());
    return r;
}

void BM_LongInputChunkDrift(benchmark::State &state)
{
    QTemporaryDir dir; // the model copies go here, not into the user's folder
    qputenv("VELSA_APP_SUPPORT_DIR", dir.path().toUtf8());
    const QString path = inputPath(dir);
    static std::optional<Results> whole;
    if (!whole) whole = measure(path, std::int64_t{1} << 40);
    Results chunked;
    for (auto _ : state) chunked = measure(path, state.range(0) * 16000);
    double cosine = 0.0;
    for (size_t i = 0; i < std::min(whole->embedding.size(), chunked.embedding.size()); ++i)
        cosine += whole->embedding[i] * chunked.embedding[i];
    state.counters["chunk_s"] = static_cast<double>(state.range(0));
    state.counters["emb_cos"] = cosine;
    if (whole->signals && chunked.signals && whole->signals->avArousal && chunked.signals->avArousal) {
        state.counters["d_arousal"] = *chunked.signals->avArousal - *whole->signals->avArousal;
        state.counters["d_dominance"] = *chunked.signals->avDominance - *whole->signals->avDominance;
        state.counters["d_valence"] = *chunked.signals->avValence - *whole->signals->avValence;
    }
    qunsetenv("VELSA_APP_SUPPORT_DIR");
}
BENCHMARK(BM_LongInputChunkDrift)->Arg(15)->Arg(30)->Arg(60)->Arg(120)->Arg(240)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
