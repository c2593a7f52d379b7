// SPDX-License-Identifier: MIT
// velsa-cli affect FILE: the whole-clip affect estimate of a 16-kHz mono WAV (or stored clip).
// The audio is passed as it is; the app applies its canonical preprocessing before this step.
#include "cli.h"

#include "services/affect/arvomini_service.h"
#include "services/audio/pcm_wav.h"

#include <QFile>

static const CliCommand reg{"affect", "affect FILE", [](QStringList args) -> QCoro::Task<int> {
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: affect FILE"));
    QFile file(args.front());
    if (!file.open(QIODevice::ReadOnly)) co_return cliError(QStringLiteral("cannot read ") + args.front());
    const QByteArray bytes = file.readAll();
    std::optional<std::vector<float>> samples;
    try {
        samples = readAudioFloatMono(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                               static_cast<size_t>(bytes.size())));
    } catch (const std::exception &e) {
        co_return cliError(QStringLiteral("not a readable audio file: ") + QString::fromUtf8(e.what()));
    }
    if (!samples) co_return cliError(QStringLiteral("not a readable audio file: ") + args.front());

    const auto &service = ArvominiService::instance();
    const std::optional<AvResult> result = co_await service->analyzeClip(*samples);
    co_await service->unload();
    if (!result) {
        printJson(nullptr);
        co_return 0;
    }
    Json out{{"arousal", result->arousal()}, {"dominance", result->dominance()}, {"valence", result->valence()}};
    out["valenceConfidence"] = result->valenceConfidence() ? Json(*result->valenceConfidence()) : Json(nullptr);
    printJson(out);
    co_return 0;
}};
