// SPDX-License-Identifier: MIT
// velsa-cli onboarding orb SIZE: the orb's geometry at a size
//   ({"barCount", "glyphHeight", "stillHeights", "halo", "box"}).
// velsa-cli onboarding conversation [--denied | --answer FILE…]: the conversation run headless
// on a virtual clock with silent beats over the real voice capture. It taps as soon as it can
// and stops each answer once its file has streamed (the clock follows the streamed audio, so a
// file over 45 s is stopped by the scene at 45 000 ms); an answer without a file records
// nothing; --denied refuses the microphone. Prints {"phases": [{"t", "phase"}], "turns",
// "captures"}, "t" in virtual ms.
#include "cli.h"

#include "onboarding/conversation/conversation_scene_state.h"
#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/orb_geometry.h"
#include "platform/audio/audio_capture_file.h"
#include "platform/audio/audio_player_fake.h"
#include "services/voice/audio_recording_service.h"
#include "utils/async/timer_source.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>

using namespace std::chrono_literals;

namespace {

Json orbJson(double size)
{
    const int bars = orb::barCount(size);
    const int height = orb::glyphHeight(size);
    Json still = Json::array();
    for (int i = 0; i < bars; ++i) still.push_back(orb::stillBarHeight(i, height));
    return Json{{"barCount", bars}, {"glyphHeight", height}, {"stillHeights", still}, {"halo", orb::haloBand(size)}, {"box", orb::box(size, true)}};
}

// The microphone of the run: the n-th recording streams the n-th file as fast as the loop
// turns; past the last file a recording hears nothing.
const char *kindName(ConversationSceneState::TurnKind kind)
{
    switch (kind) {
    case ConversationSceneState::TurnKind::Kivo: return "kivo";
    case ConversationSceneState::TurnKind::User: return "user";
    case ConversationSceneState::TurnKind::UserListening: return "userListening";
    }
    return "";
}

// `words`: what follows "conversation"; with --answer, the answer's files (--answer's value first).
QCoro::Task<int> conversation(QStringList words, CliArgs cli)
{
    const bool denied = cli.isSet("denied");
    const QStringList files = cli.values("answer") + words;
    if (denied ? !files.isEmpty() : (!words.isEmpty() && !cli.isSet("answer")))
        co_return cliError(QStringLiteral("usage: onboarding conversation [--denied | --answer FILE…]"));
    std::vector<std::int64_t> answerMs;
    for (const QString &file : files) {
        try {
            answerMs.push_back(std::llround(double(FileAudioCapture::pcm16ByteCount(file)) / 32.0));
        } catch (const std::exception &e) {
            co_return cliError(QString::fromUtf8(e.what()));
        }
    }

    ManualTimerSource clock;
    TimerSource::setCurrentForTest(&clock);
    ClipKivoVoice voice([] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString()));
    KivoVoice::setInstanceForTest(&voice);
    // Answer n streams file n; answers past the files hear nothing.
    std::unique_ptr<AudioCapture> mic = std::make_unique<FileListAudioCapture>(files, 0.0, FileListAudioCapture::AfterLast::nothing);
    if (denied) mic = AudioCapture::refusingPermission(std::move(mic));
    auto recorder = std::make_shared<AudioRecordingService>(std::move(mic));
    OnboardingState answers;
    auto scene = std::make_unique<ConversationSceneState>();
    scene->setRecorder(recorder);
    scene->setOnboardingState(&answers);

    using Phase = ConversationSceneState::Phase;
    Json phases = Json::array();
    const auto logPhase = [&] {
        phases.push_back(Json{{"t", clock.elapsedMs()}, {"phase", ConversationSceneState::phaseName(scene->phase()).toStdString()}});
    };
    logPhase();
    QObject::connect(scene.get(), &ConversationSceneState::phaseChanged, logPhase);
    scene->start();

    QElapsedTimer wall;
    wall.start();
    int answer = -1;
    std::optional<std::int64_t> listenStart;
    int settledTurns = 0;
    bool ok = true;
    while (scene->phase() != Phase::Done) {
        co_await QCoro::sleepFor(0ms); // one loop turn
        if (wall.elapsed() > 300000 || clock.elapsedMs() > 600000) {
            ok = false;
            break;
        }
        if (scene->phase() != Phase::Listening) listenStart.reset();
        if (scene->busyOffClock()) continue;
        if (scene->phase() == Phase::AwaitUser) {
            ++answer;
            scene->tapMic();
            continue;
        }
        if (scene->phase() == Phase::Listening && scene->answerRecording()) {
            if (!listenStart) {
                listenStart = clock.elapsedMs();
                settledTurns = 0;
            }
            const std::int64_t heard = recorder->recordedDurationMs();
            const std::int64_t target = *listenStart + heard;
            // 1 ms at a time: when the auto-stop fires, the clock stays at its moment.
            while (clock.elapsedMs() < target && scene->answerRecording()) clock.advance(1ms);
            if (!scene->answerRecording()) continue;
            const std::int64_t expected = answer >= 0 && std::size_t(answer) < answerMs.size() ? answerMs[std::size_t(answer)] : 0;
            // Stop once the whole file has reached the recorder and the loop has delivered it.
            if (heard >= expected && ++settledTurns > 2) scene->tapMic();
            continue;
        }
        clock.advance(1ms);
    }

    Json turns = Json::array();
    for (const auto &turn : scene->turns()) turns.push_back(Json{{"kind", kindName(turn.kind)}, {"text", turn.text.toStdString()}});
    Json captures = Json::array();
    for (const OnboardingCapture &c : answers.captures())
        captures.push_back(Json{{"label", c.label.toStdString()},
                                {"transcript", c.transcript.toStdString()},
                                {"clipPath", c.clipPath ? Json(c.clipPath->toStdString()) : Json(nullptr)}});
    scene.reset();
    co_await QCoro::sleepFor(0ms); // the release's cancel and the persona stop
    KivoVoice::setInstanceForTest(nullptr);
    TimerSource::setCurrentForTest(nullptr);
    if (!ok) co_return cliError(QStringLiteral("the conversation did not finish"));
    printJson(Json{{"phases", phases}, {"turns", turns}, {"captures", captures}});
    co_return 0;
}

const CliCommand onboarding({"onboarding", "onboarding orb SIZE | onboarding conversation [--denied | --answer FILE...]",
                             "the orb's geometry at a size, or the onboarding conversation run headless on a virtual clock",
                             {{"denied", nullptr, "conversation: the microphone is refused"},
                              {"answer", "FILE", "conversation: the answers' audio, one file each (more may follow)"}}},
                            [](CliArgs cli) -> QCoro::Task<int> {
                                const QStringList &args = cli.positional;
                                if (args.value(0) == QLatin1String("conversation")) co_return co_await conversation(args.mid(1), cli);
                                bool ok = false;
                                const double size = args.value(1).toDouble(&ok);
                                if (args.value(0) != QLatin1String("orb") || args.size() != 2 || !ok || size <= 0 || size > 10000)
                                    co_return cliError(QStringLiteral("usage: onboarding orb SIZE (a positive size) | onboarding conversation [--denied | --answer FILE…]"));
                                printJson(orbJson(size));
                                co_return 0;
                            });

} // namespace
