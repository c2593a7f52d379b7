// SPDX-License-Identifier: MIT
// velsa-cli vad FILE: the speech window of a 16-kHz mono WAV (or stored clip), fed to the
// speech-activity service in 4096-byte chunks as the microphone would.
#include "cli.h"

#include "utils/audio/pcm_wav.h"
#include "services/vad/speech_vad_service.h"

#include <QCoroTimer>

#include <algorithm>
#include <cmath>

static const CliCommand reg({"vad", "vad FILE", "the speech window of a clip, fed to the speech-activity service as the microphone would"},
                            [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: vad FILE"));
    const std::vector<float> samples = readAudioFileForCli(args.front());
    SpeechVadService &vad = SpeechVadService::instance();
    if (!co_await vad.ensureReady()) co_return cliError(QStringLiteral("speech-activity model failed to open"));
    vad.startUtterance();
    // Chunk by chunk, letting the scoring catch up whenever a batch's worth waits for it: the
    // audio fed but not yet scored stays small however long the file.
    constexpr std::size_t kChunkSamples = 2048;
    constexpr std::int64_t kBatchSamples = std::int64_t(SpeechVadService::kMaxBatchFrames) * 512;
    QByteArray chunk;
    for (std::size_t at = 0; at < samples.size(); at += kChunkSamples) {
        chunk.clear();
        for (std::size_t i = at; i < std::min(samples.size(), at + kChunkSamples); ++i) {
            const auto v = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
            chunk.append(static_cast<char>(v & 0xff));
            chunk.append(static_cast<char>((v >> 8) & 0xff));
        }
        vad.feed(chunk);
        while (vad.pendingSamples() > kBatchSamples) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
    co_await vad.endUtterance();
    const std::optional<SpeechWindow> window = vad.speechWindow();
    vad.dispose();
    if (window) {
        printJson(Json{{"startSample", window->startSample}, {"endSample", window->endSample}});
    } else {
        printJson(nullptr);
    }
    co_return 0;
});
