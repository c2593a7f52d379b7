// SPDX-License-Identifier: MIT
#include "onboarding/onboarding_scene_states.h"

#include "onboarding/kivo_voice.h"
#include "onboarding/persona_lines.h"
#include "onboarding/scene_clock.h"
#include "services/audio_recording_service.h"
#include "utils/async.h"
#include "utils/log.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <QPointer>
#include <QVariantMap>

using namespace std::chrono_literals;

// Holds the window-free logic of three objects: the spoken lines, the meet scene and the
// microphone request. The two that wait do so in coroutines launched through spawn(), and each
// guards its launch with a flag, _started or _busy, so it runs once per object. After an await
// they test a QPointer to themselves before touching members, since the object may be gone by
// then. Progress leaves through signals: revealedChanged, doneChanged and finished for the lines,
// done for the microphone.
SpeakingLinesState::SpeakingLinesState(QObject *parent) : QObject(parent) {}

SpeakingLinesState::~SpeakingLinesState()
{
    // KivoVoice is shared, so an object that did not start must not stop speech begun elsewhere.
    if (_started) spawn(KivoVoice::instance().stop(), "persona stop");
}

void SpeakingLinesState::setLines(const QVariantList &lines)
{
    if (_started) return; // the lines are fixed once speaking began
    _lines = lines;
    Q_EMIT linesChanged();
}

void SpeakingLinesState::start()
{
    if (_started) return;
    _started = true;
    spawn(_runSpoken(), "speaking lines");
}

QCoro::Task<> SpeakingLinesState::_runSpoken()
{
    QPointer<SpeakingLinesState> self(this);
    co_await SceneClock::sleep(std::chrono::milliseconds(_startDelayMs));
    if (!self) co_return;
    QStringList texts;
    // The texts are gathered after the delay; _started already keeps setLines() from changing
    // them. An entry without a text key adds an empty string, which keeps indexes aligned with
    // _lines.
    for (const QVariant &line : _lines) texts.append(line.toMap().value(QStringLiteral("text")).toString());
    co_await KivoVoice::instance().speakSequence(texts, std::chrono::milliseconds(_gapMs), [self](int i) {
        if (!self || i + 1 <= self->_revealed) return;
        self->_revealed = i + 1;
        Q_EMIT self->revealedChanged();
    });
    if (!self || _done) co_return;
    // _done is set before the signals so that a handler reading done() sees true.
    _done = true;
    Q_EMIT doneChanged();
    Q_EMIT finished();
}

QVariantList MeetKivoSceneState::lines()
{
    QVariantList out;
    // For four lines the flags would run title, neither, muted, muted.
    for (std::size_t i = 0; i < persona::kMeetLines.size(); ++i) {
        out.append(QVariantMap{{QStringLiteral("text"), QString::fromUtf8(persona::kMeetLines[i])},
                               {QStringLiteral("title"), i == 0},
                               {QStringLiteral("muted"), i >= 2}});
    }
    return out;
}

void MeetKivoSceneState::markReady()
{
    if (_ready) return;
    _ready = true;
    Q_EMIT readyChanged();
}

MicPrimeSceneState::MicPrimeSceneState(QObject *parent) : QObject(parent) {}

MicPrimeSceneState::~MicPrimeSceneState() = default;

void MicPrimeSceneState::setRecorderSource(QObject *source)
{
    if (_recorderSource == source) return;
    _recorderSource = source;
    Q_EMIT recorderSourceChanged();
}

void MicPrimeSceneState::componentComplete()
{
    // So the conversation starts without the clip probe.
    spawn(KivoVoice::instance().prewarmSequence(
              {QString::fromUtf8(persona::kBridgeLine), QString::fromUtf8(persona::kScriptLines[0])}),
          "persona prewarm");
}

void MicPrimeSceneState::grant()
{
    if (_busy) return;
    _busy = true;
    Q_EMIT busyChanged();
    spawn(_grant(), "microphone grant");
}

QCoro::Task<> MicPrimeSceneState::_grant()
{
    QPointer<MicPrimeSceneState> self(this);
    // Copied: the request outlives a release of the scene.
    PermissionRequest request = _request;
    // An injected request wins; otherwise the recorder of _recorderSource is asked, or a fresh one
    // if there is none.
    if (!request) {
        std::shared_ptr<AudioRecordingService> recorder = RecorderSource::recorderOf(_recorderSource);
        if (!recorder) recorder = std::make_shared<AudioRecordingService>();
        request = [recorder]() -> QCoro::Task<bool> { co_return co_await recorder->ensureMicrophonePermission(); };
    }
    try {
        co_await request(); // the answer is not used: the conversation handles a refusal
    } catch (const std::exception &e) {
        // A std::exception from the request is logged and the scene still goes on to done().
        logLine("⚠️", "onboarding", QStringLiteral("microphone permission request failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    co_await SceneClock::sleep(kSettle);
    if (!self) co_return;
    Q_EMIT done();
}
