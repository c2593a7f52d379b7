// SPDX-License-Identifier: MIT
// velsa-cli onboarding finish [LABEL=PATH | LABEL=]…
// Saves onboarding answers as the first run does at "See my results" (each clip copied under
// documents/voice_clips, a check-in row, its feature row when the analysis gives one; an
// answer without a path is passed over), then writes the first-run markers. No shell.
#include "cli.h"

#include "onboarding/flow/onboarding_flow_state.h"
#include "utils/files/marker_files.h"

namespace {

const CliCommand finish({"onboarding finish", "onboarding finish [LABEL=PATH | LABEL=]...",
                         "saves onboarding answers as the first run does, then writes the first-run markers"},
                        [](CliArgs cli) -> QCoro::Task<int> {
    std::vector<OnboardingCapture> captures;
    for (const QString &arg : cli.positional) {
        const qsizetype eq = arg.indexOf(u'=');
        if (eq <= 0) co_return cliError(QStringLiteral("usage: onboarding finish [LABEL=PATH | LABEL=]... (got \"%1\")").arg(arg));
        const QString path = arg.mid(eq + 1);
        captures.push_back(OnboardingCapture{arg.left(eq), QString(), path.isEmpty() ? std::nullopt : std::optional<QString>(path)});
    }
    const CaptureSaveReport report = co_await saveOnboardingCaptures(captures, OnboardingSaveDeps{});
    co_await markOnboardingDone();

    Json out = Json::array();
    for (const SavedCapture &saved : report.captures) {
        out.push_back(Json{{"label", saved.label.toStdString()},
                           {"clip", saved.clip ? Json(saved.clip->toStdString()) : Json(nullptr)},
                           {"id", saved.id > 0 ? Json(saved.id) : Json(nullptr)},
                           {"signals", saved.signals ? saved.signals->toMap() : Json(nullptr)}});
    }
    printJson(Json{{"saved", report.saved}, {"captures", out}});
    co_return 0;
});

} // namespace
