// SPDX-License-Identifier: MIT
// velsa-cli vad FILE: the speech window of a 16-kHz mono WAV (or stored clip), fed to the
// speech-activity service in 4096-byte chunks as the microphone would.
#include "cli.h"

#include "services/audio/pcm_wav.h"
#include "services/vad/speech_vad_service.h"


#include <algorithm>
#include <cmath>

static const CliCommand reg{"vad", "vad FILE", [](QStringList args) -> QCoro::Task<int> {
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: vad FILE"));
    const std::vector<float> samples = readAudioFileForCli(args.front());

    QByteArray pcm;
    pcm.reserve(static_cast<qsizetype>(samples.size() * 2));
    for (float s : samples) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        pcm.append(static_cast<char>(v & 0xff));
        pcm.append(static_cast<char>((v >> 8) & 0xff));
    }
    SpeechVadService &vad = SpeechVadService::instance();
    if (!co_await vad.ensureReady()) co_return cliError(QStringLiteral("speech-activity model failed to open"));
    vad.startUtterance();
    for (qsizetype at = 0; at < pcm.size(); at += 4096) vad.feed(pcm.mid(at, 4096));
    co_await vad.endUtterance();
    const std::optional<SpeechWindow> window = vad.speechWindow();
    vad.dispose();
    if (window) {
        printJson(Json{{"startSample", window->startSample}, {"endSample", window->endSample}});
    } else {
        printJson(nullptr);
    }
    co_return 0;
}};
