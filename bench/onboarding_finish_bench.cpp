// SPDX-License-Identifier: MIT
// From "See my results" to the shell: the first run's saving of three 10-second spoken answers
// (Opus clips as the recorder leaves them) through the flow state on a temporary database:
// clip copies, check-in rows, clip analysis and feature rows, the markers, and the hand-over
// to the shell (no window, so the route change is only recorded).
#include "data/app_database.h"
#include "onboarding/flow/onboarding_flow_state.h"
#include "platform/audio/audio_capture_file.h"
#include "utils/audio/opus_codec.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

namespace {

bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Ten seconds of espeak-ng speech as an Opus clip; empty when the tools are missing.
QString spokenOpusClip(const QString &folder, int index)
{
    const QString raw = folder + QStringLiteral("/raw%1.wav").arg(index);
    const QString wav = folder + QStringLiteral("/answer%1.wav").arg(index);
    const QString text = QStringLiteral("Today I went for a walk, had a long talk with a friend about work, and I feel calm but a bit tired now.");
    if (!runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, text})) return {};
    if (!runTool(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                         QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("pad"), QStringLiteral("0.3"),
                                         QStringLiteral("0.3"), QStringLiteral("repeat"), QStringLiteral("3"), QStringLiteral("trim"),
                                         QStringLiteral("0"), QStringLiteral("10")}))
        return {};
    const QByteArray pcm = FileAudioCapture::readPcm16(wav);
    const auto opus = encodeOpus(std::span(reinterpret_cast<const std::int16_t *>(pcm.constData()), static_cast<size_t>(pcm.size() / 2)));
    const QString clip = folder + QStringLiteral("/conv_%1.opus").arg(index);
    QFile out(clip);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(reinterpret_cast<const char *>(opus.data()), static_cast<qint64>(opus.size()));
    return clip;
}

void BM_SeeMyResultsToShell_ThreeTenSecondAnswers(benchmark::State &state)
{
    QTemporaryDir clips;
    QStringList paths;
    for (int i = 0; i < 3; ++i) paths.append(spokenOpusClip(clips.path(), i));
    if (paths.contains(QString())) {
        state.SkipWithError("espeak-ng or sox missing");
        return;
    }
    Navigator &nav = Navigator::instance();
    nav.detachHost();
    int saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        qputenv("VELSA_APP_SUPPORT_DIR", (dir.path() + QStringLiteral("/support")).toUtf8());
        qputenv("VELSA_DOCUMENTS_DIR", (dir.path() + QStringLiteral("/documents")).toUtf8());
        qputenv("VELSA_TEMP_DIR", (dir.path() + QStringLiteral("/temp")).toUtf8());
        nav.replaceAll(QStringLiteral("OnboardingFlow"));
        OnboardingFlowDeps deps;
        deps.track = [](const QString &, Json) {};
        deps.warmup = []() -> QCoro::Task<> { co_return; };
        OnboardingFlowState flow(deps);
        flow.start();
        for (int i = 0; i < 3; ++i)
            flow.onboardingState()->append(OnboardingCapture{QStringLiteral("answer %1").arg(i + 1), QString(), paths[i]});
        QCoro::waitFor(AppDatabase::instance().db());  // opened before, as in the app
        state.ResumeTiming();

        QCoro::waitFor(flow._finishConversation());

        state.PauseTiming();
        if (nav.currentPage() != QStringLiteral("MainShell")) {
            state.SkipWithError("the flow did not hand over to the shell");
            return;
        }
        saved = static_cast<int>(QDir(dir.path() + QStringLiteral("/documents/voice_clips")).entryList(QDir::Files).size());
        QCoro::waitFor(AppDatabase::instance().closeAndDelete());
        state.ResumeTiming();
    }
    state.counters["clips_saved"] = saved;
    state.counters["audio_s"] = 30;
}
BENCHMARK(BM_SeeMyResultsToShell_ThreeTenSecondAnswers)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
