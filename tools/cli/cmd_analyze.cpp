// SPDX-License-Identifier: MIT
// velsa-cli analyze FILE [--no-affect]: the voice-signals map of a stored clip or 16-kHz mono
// WAV, measured whole as the app measures an onboarding answer (affect included when the model
// loads). A missing, unreadable or too short file is an error (exit 1) that says which.
#include "cli.h"

#include "services/affect/arvomini_service.h"
#include "services/voice/voice_signal_pipeline.h"

#include <QFileInfo>

static const CliCommand reg({"analyze", "analyze FILE [--no-affect]",
                             "the voice-signals map of a clip, measured whole as the app measures an onboarding answer",
                             {{"no-affect", nullptr, "leave the affect estimate out"}}},
                            [](CliArgs cli) -> QCoro::Task<int> {
    const bool noAffect = cli.isSet("no-affect");
    const QStringList &args = cli.positional;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: analyze FILE [--no-affect]"));
    const QString path = args.front();
    if (!QFileInfo::exists(path)) co_return cliError(QStringLiteral("no such file: ") + path);
    const std::shared_ptr<ArvominiService> affect = noAffect ? nullptr : ArvominiService::instance();
    std::optional<VoiceSignals> signals;
    QString error;
    try {
        signals = co_await analyzeWavClip(args.front(), 0, affect);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (affect) co_await affect->unload();
    if (!error.isEmpty()) co_return cliError(QStringLiteral("cannot analyse ") + path + QStringLiteral(": ") + error);
    if (!signals) {
        // Only on failure is the file read whole, to say why it gave no record.
        const std::vector<float> samples = readAudioFileForCli(path);  // throws with the reason
        co_return cliError(QStringLiteral("too short: %1 holds %2 ms of audio (at least 1000 ms are needed)")
                               .arg(path)
                               .arg(static_cast<qint64>(samples.size()) / 16));
    }
    printJson(signals->toMap());
    co_return 0;
});
