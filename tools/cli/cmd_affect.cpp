// SPDX-License-Identifier: MIT
// velsa-cli affect FILE: the whole-clip affect estimate of a 16-kHz mono WAV (or stored clip).
// The audio is passed as it is; the app applies its canonical preprocessing before this step.
#include "cli.h"

#include "services/affect/arvomini_service.h"
#include "utils/audio/pcm_wav.h"

static const CliCommand reg({"affect", "affect FILE", "the whole-clip affect estimate (arousal, dominance, valence) of a clip"},
                            [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: affect FILE"));
    const std::vector<float> samples = readAudioFileForCli(args.front());

    const auto &service = ArvominiService::instance();
    const std::optional<AvResult> result = co_await service->analyzeClip(samples);
    co_await service->unload();
    if (!result) {
        printJson(nullptr);
        co_return 0;
    }
    Json out{{"arousal", result->arousal()}, {"dominance", result->dominance()}, {"valence", result->valence()}};
    out["valenceConfidence"] = result->valenceConfidence() ? Json(*result->valenceConfidence()) : Json(nullptr);
    printJson(out);
    co_return 0;
});
