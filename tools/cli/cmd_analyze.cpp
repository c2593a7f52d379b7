// SPDX-License-Identifier: MIT
// velsa-cli analyze FILE [--no-affect]: the voice-signals map of a stored clip or 16-kHz mono
// WAV, measured whole as the app measures an onboarding answer (affect included when the model
// loads). Prints null when the clip yields no record (missing, undecodable or under 1 s).
#include "cli.h"

#include "services/affect/arvomini_service.h"
#include "services/voice_signal_pipeline.h"

static const CliCommand reg{"analyze", "analyze FILE [--no-affect]", [](QStringList args) -> QCoro::Task<int> {
    const bool noAffect = args.removeAll(QStringLiteral("--no-affect")) > 0;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: analyze FILE [--no-affect]"));
    const std::shared_ptr<ArvominiService> affect = noAffect ? nullptr : ArvominiService::instance();
    std::optional<VoiceSignals> signals;
    QString error;
    try {
        signals = co_await analyzeWavClip(args.front(), 0, affect);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (affect) co_await affect->unload();
    if (!error.isEmpty()) co_return cliError(QStringLiteral("cannot analyse ") + args.front() + QStringLiteral(": ") + error);
    printJson(signals ? signals->toMap() : Json(nullptr));
    co_return 0;
}};
