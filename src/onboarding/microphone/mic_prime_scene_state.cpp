// SPDX-License-Identifier: MIT
#include "onboarding/microphone/mic_prime_scene_state.h"

#include "onboarding/common/scene_clock.h"
#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"
#include "services/voice/audio_recording_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "widgets/shell/voice_check_in_launcher.h"

// Asks for the microphone after a tap and reports done() after a short pause. grant() sets _busy
// and starts _grant(), which awaits the injected request or one built around a recorder, then
// settles and signals. componentComplete() separately prewarms the voice with two persona lines.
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
    // Nothing here clears the flag again, so an object makes one request and a second tap returns
    // above.
    _busy = true;
    Q_EMIT busyChanged();
    spawn(_grant(), "microphone grant");
}

QCoro::Task<> MicPrimeSceneState::_grant()
{
    QPointer<MicPrimeSceneState> self(this);
    // Copied: the request outlives a release of the scene.
    PermissionRequest request = _request;
    if (!request) {
        std::shared_ptr<AudioRecordingService> recorder = RecorderSource::recorderOf(_recorderSource);
        if (!recorder) recorder = std::make_shared<AudioRecordingService>();
        // Capturing the shared pointer keeps the recorder alive until the request completes, even
        // if its source goes away.
        request = [recorder]() -> QCoro::Task<bool> { co_return co_await recorder->ensureMicrophonePermission(); };
    }
    try {
        co_await request(); // the answer is not used: the conversation handles a refusal
    } catch (const std::exception &e) {
        logWarning("⚠️", "onboarding", QStringLiteral("microphone permission request failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    co_await SceneClock::sleep(kSettle);
    // The scene may also have been released during the pause, so self is tested a second time.
    if (!self) co_return;
    Q_EMIT done();
}
