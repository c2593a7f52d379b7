// SPDX-License-Identifier: MIT
#include "onboarding/conversation/conversation_scene_state.h"

#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"
#include "services/voice/audio_recording_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/files/app_files.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <algorithm>

namespace {
// Drives a scripted spoken conversation as a phase machine and exposes its turns to a list view.
// After the bridge line, each script line runs Typing, Speaking and AwaitUser; a tap leads to
// Listening, a second tap or the auto-stop to Transcribing, and the committed answer starts the
// next line until the script ends in Done. The steps are coroutines that may outlive the scene, so
// after a wait they check a QPointer and _mounted before going on. The capture is shared between
// these steps and release(), with _captureBusy deciding which of them ends it.
QString scriptLine(int index)
{
    if (index < 0 || index >= int(persona::kScriptLines.size())) return {};
    return QString::fromUtf8(persona::kScriptLines[std::size_t(index)]);
}
QString bridgeLine() { return QString::fromUtf8(persona::kBridgeLine); }

AnswerCapture::Factory &defaultCaptureFactory()
{
    // Empty unless a test sets it, and an empty factory makes start() fall back to
    // ControllerAnswerCapture.
    static AnswerCapture::Factory factory;
    return factory;
}
} // namespace

void ConversationSceneState::setDefaultCaptureFactoryForTest(AnswerCapture::Factory factory)
{
    defaultCaptureFactory() = std::move(factory);
}

int ConversationTurnModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(_turns.size());
}

QVariant ConversationTurnModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_turns.size())) return {};
    const Turn &turn = _turns[std::size_t(index.row())];
    if (role == KindRole) return QVariant::fromValue(int(turn.kind));
    if (role == TextRole || role == Qt::DisplayRole) return turn.text;
    return {};
}

QHash<int, QByteArray> ConversationTurnModel::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "text"}};
}

void ConversationTurnModel::append(Turn turn)
{
    const int row = int(_turns.size());
    // The begin and end calls must enclose the vector change, because attached views rely on them
    // to keep their row indexes in step. The new row's index is the size before the push.
    beginInsertRows({}, row, row);
    _turns.push_back(std::move(turn));
    endInsertRows();
}

void ConversationTurnModel::removeLast()
{
    if (_turns.empty()) return;
    const int row = int(_turns.size()) - 1;
    beginRemoveRows({}, row, row);
    _turns.pop_back();
    endRemoveRows();
}

ConversationSceneState::ConversationSceneState(QObject *parent) : QObject(parent) {}

ConversationSceneState::~ConversationSceneState()
{
    release();
}

void ConversationSceneState::setRecorderSource(QObject *source)
{
    if (_recorderSource == source) return;
    _recorderSource = source;
    Q_EMIT inputsChanged();
}

void ConversationSceneState::setOnboardingState(OnboardingState *state)
{
    if (_onboarding == state) return;
    _onboarding = state;
    Q_EMIT inputsChanged();
}

// Called with the number of answers already committed, so 0 labels the first answer; a number
// outside the three questions gives an empty label.
QString ConversationSceneState::_captureLabel(int n)
{
    switch (n) {
    case 0: return QStringLiteral("Something good lately");
    case 1: return QStringLiteral("Why voice");
    case 2: return QStringLiteral("First check-in");
    default: return {};
    }
}

QString ConversationSceneState::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Typing: return QStringLiteral("typing");
    case Phase::Speaking: return QStringLiteral("speaking");
    case Phase::AwaitUser: return QStringLiteral("awaitUser");
    case Phase::Listening: return QStringLiteral("listening");
    case Phase::Transcribing: return QStringLiteral("transcribing");
    case Phase::Done: return QStringLiteral("done");
    }
    return {};
}

QString ConversationSceneState::statusLine() const
{
    switch (_phase) {
    case Phase::Typing:
    case Phase::Speaking: return QStringLiteral("speaking…");
    case Phase::AwaitUser:
    case Phase::Done: return QStringLiteral("understands you over time");
    case Phase::Listening: return QStringLiteral("listening…");
    case Phase::Transcribing: return QStringLiteral("thinking…");
    }
    return {};
}

QString ConversationSceneState::progressName() const
{
    return QStringLiteral("Answered %1 of %2").arg(std::min(_answerCount, kQuestions)).arg(kQuestions);
}

QString ConversationSceneState::hint() const
{
    switch (_phase) {
    case Phase::Typing:
    case Phase::Speaking: return QStringLiteral("Kivo is speaking…");
    case Phase::AwaitUser: return QStringLiteral("Tap and answer out loud");
    case Phase::Listening: return QStringLiteral("Listening… tap when you're done");
    case Phase::Transcribing: return QStringLiteral("One sec…");
    case Phase::Done: return {};
    }
    return {};
}

KivoOrbState::Value ConversationSceneState::orbState() const
{
    switch (_phase) {
    case Phase::Typing:
    case Phase::Speaking: return KivoOrbState::Speaking;
    case Phase::Listening:
    case Phase::Transcribing: return KivoOrbState::Listening;
    case Phase::AwaitUser:
    case Phase::Done: return KivoOrbState::Idle;
    }
    return KivoOrbState::Idle;
}

// Signals only on a real change. The phase text, hint, orb state and microphone property all
// notify through phaseChanged, so writing _phase directly would leave them stale.
void ConversationSceneState::_setPhase(Phase phase)
{
    if (_phase == phase) return;
    _phase = phase;
    Q_EMIT phaseChanged();
}

void ConversationSceneState::_appendTurn(Turn turn)
{
    _turns.append(std::move(turn));
}

// Picks the recorder in order: one set directly, then the source's, then a new one. Inputs set
// after this call no longer affect the capture, since _started blocks a second run. _mounted is
// set before the coroutine is spawned because its steps end when it is false.
void ConversationSceneState::start()
{
    if (_started) return;
    _started = true;
    _mounted = true;
    std::shared_ptr<AudioRecordingService> recorder = _recorder ? _recorder : RecorderSource::recorderOf(_recorderSource);
    if (!recorder) recorder = std::make_shared<AudioRecordingService>();
    AnswerCapture::Factory factory = _captureFactory ? _captureFactory : defaultCaptureFactory();
    _voice = factory ? factory(recorder) : std::make_shared<ControllerAnswerCapture>(recorder);
    _preparing = true;
    spawn(_prepareThenBegin(), "conversation start");
}

QCoro::Task<> ConversationSceneState::_prepareThenBegin()
{
    QPointer<ConversationSceneState> self(this);
    co_await KivoVoice::instance().prewarmSequence({bridgeLine(), scriptLine(0)});
    // The scene may have been destroyed during the prewarm, so self is tested before any member is
    // read.
    if (!self) co_return;
    _preparing = false;
    if (!_mounted) co_return;
    _speakBridgeThenBegin();
}

void ConversationSceneState::_speakBridgeThenBegin()
{
    _setPhase(Phase::Typing);
    // The callback may capture this because destroying or cancelling the timer keeps it from
    // firing.
    _typingTimer.start(kTyping, [this] { spawn(_speakLine(bridgeLine(), true), "conversation line"); });
}

// Speaks the line at _scriptIndex, or ends the conversation when the index is past the script,
// where scriptLine returns an empty string.
void ConversationSceneState::_startNextKivoTurn()
{
    const QString line = scriptLine(_scriptIndex);
    if (line.isEmpty()) {
        _finish();
        return;
    }
    _setPhase(Phase::Typing);
    _typingTimer.start(kTyping, [this, line] { spawn(_speakLine(line, false), "conversation line"); });
}

QCoro::Task<> ConversationSceneState::_speakLine(QString line, bool bridge)
{
    if (!_mounted) co_return;
    QPointer<ConversationSceneState> self(this);
    _setPhase(Phase::Speaking);
    _appendTurn({TurnKind::Kivo, line});
    _scrollToBottom();
    co_await KivoVoice::instance().speak(line);
    // Speaking can end because release() stopped the persona, in which case the script must not
    // advance.
    if (!self || !_mounted || _phase != Phase::Speaking) co_return;
    if (bridge) {
        _startNextKivoTurn();
    } else if (_scriptIndex < kQuestions) {
        _setPhase(Phase::AwaitUser);
        ++_scriptIndex;
    } else {
        _finish();
    }
}

void ConversationSceneState::tapMic()
{
    spawn(_tapMic(), "conversation microphone");
}

// Acts by phase: in Listening it ends the answer, in AwaitUser it starts one, and in other phases
// it does nothing.
QCoro::Task<> ConversationSceneState::_tapMic()
{
    // A tap while the previous one still stops the persona or starts the capture is ignored,
    // so a double tap starts one capture and a stop tap cannot race the start.
    if (!_mounted || _tapBusy) co_return;
    if (_phase == Phase::Listening) {
        // Without this the pending 45 s timer could fire during a later answer and cut that one
        // short.
        _autoStopTimer.cancel();
        co_await _stopAndCommit();
        co_return;
    }
    if (_phase != Phase::AwaitUser) co_return;

    QPointer<ConversationSceneState> self(this);
    _tapBusy = true;
    // The persona is stopped before the capture starts, and _tapBusy is already set so a second
    // tap during this wait is dropped.
    co_await KivoVoice::instance().stop();
    if (!self) co_return;
    if (!_mounted) {
        _tapBusy = false;
        co_return;
    }
    _setPhase(Phase::Listening);
    _appendTurn({TurnKind::UserListening, QString()});
    _scrollToBottom();
    _prewarmRestOnce();

    // The local copy keeps the capture alive across the wait even if the scene is destroyed.
    const std::shared_ptr<AnswerCapture> voice = _voice;
    // Set before the wait so that a release during the start leaves the capture to this coroutine
    // instead of cancelling it at the same time.
    _captureBusy = true;
    bool started = false;
    try {
        started = co_await voice->start();
    } catch (const std::exception &e) {
        logWarning("❌", "onboarding", QStringLiteral("voice capture did not start: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self || !_mounted) {
        // Released meanwhile: this start owns the capture's end, so no recording outlives the scene.
        co_await _releaseCapture(voice);
        co_return;
    }
    _captureBusy = false;
    _tapBusy = false;
    if (_phase != Phase::Listening) {
        if (started) spawn(voice->cancel(), "conversation cancel");
        co_return;
    }
    if (started) {
        _recording = true;
        // Armed only once the capture runs, so the time the microphone takes to start does not
        // count against the 45 s.
        _autoStopTimer.start(kAutoStop, [this] {
            if (_phase == Phase::Listening) spawn(_stopAndCommit(), "conversation auto-stop");
        });
        co_return;
    }
    // No microphone: the answer is committed at once without clip. Out of `listening`, so a tap
    // during the commit's pause does nothing.
    _setPhase(Phase::Transcribing);
    co_await _commitUserTurn(QString(), std::nullopt);
}

// Reached from a tap or from the auto-stop. A capture that throws while stopping leaves the clip
// empty, and the answer is still committed so the conversation goes on.
QCoro::Task<> ConversationSceneState::_stopAndCommit()
{
    if (!_mounted || _phase != Phase::Listening) co_return;
    QPointer<ConversationSceneState> self(this);
    _setPhase(Phase::Transcribing); // before the first wait: a tap and the auto-stop commit once
    _recording = false;
    const std::shared_ptr<AnswerCapture> voice = _voice;
    _captureBusy = true;
    CapturedClip clip;
    try {
        clip = co_await voice->stopAndTranscribe();
    } catch (const std::exception &e) {
        logCritical("❌", "onboarding", QStringLiteral("voice capture did not stop: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self || !_mounted) {
        // Released meanwhile: the answer is dropped, and so is its clip.
        if (clip.wavPath && !clip.wavPath->isEmpty()) removeAppFile(*clip.wavPath);
        co_await _releaseCapture(voice);
        co_return;
    }
    _captureBusy = false;
    co_await _commitUserTurn(clip.text.value_or(QString()).trimmed(), clip.wavPath);
}

// Records the answer, swaps the listening placeholder for the user's bubble and, after a short
// pause, moves to the next line. An answer without a clip still counts, so a missing microphone
// cannot block the script.
QCoro::Task<> ConversationSceneState::_commitUserTurn(QString transcript, std::optional<QString> clipPath)
{
    if (!_mounted) co_return;
    QPointer<ConversationSceneState> self(this);
    // An empty path is treated as no clip, so both the stored answer and the bubble agree on it.
    if (clipPath && clipPath->isEmpty()) clipPath.reset();
    // Read before _answerCount is increased: the first answer sees 0 and gets "Something good
    // lately".
    const QString label = _captureLabel(_answerCount);
    const QString bubble = clipPath ? QStringLiteral("Got it — captured ✓") : QStringLiteral("(no speech detected)");
    if (_onboarding) _onboarding->append(OnboardingCapture{label, transcript, clipPath});
    ++_answerCount;
    Q_EMIT answerCountChanged();
    if (!turns().empty() && turns().back().kind == TurnKind::UserListening) _turns.removeLast();
    _appendTurn({TurnKind::User, bubble});
    _scrollToBottom();
    co_await SceneClock::sleep(kAfterCommit);
    if (!self || !_mounted) co_return;
    _startNextKivoTurn();
}

void ConversationSceneState::_prewarmRestOnce()
{
    if (_prewarmedRest) return;
    _prewarmedRest = true;
    spawn(KivoVoice::instance().prewarmSequence({scriptLine(1), scriptLine(2), scriptLine(3)}), "persona prewarm");
}

void ConversationSceneState::_onSeeResults()
{
    if (_finishing) return;
    _finishing = true;
    Q_EMIT finishingChanged();
    Q_EMIT finishRequested();
}

// Static and given its own shared pointer, so steps that find the scene gone can still call it. A
// failed cancel is logged and dispose still runs.
QCoro::Task<> ConversationSceneState::_releaseCapture(std::shared_ptr<AnswerCapture> capture)
{
    try {
        co_await capture->cancel();
    } catch (const std::exception &e) {
        logWarning("⚠️", "onboarding", QStringLiteral("voice capture cancel failed: %1").arg(QString::fromUtf8(e.what())));
    }
    capture->dispose();
}

void ConversationSceneState::release()
{
    // Makes a repeated call harmless, including the destructor's call after an explicit release,
    // and does nothing for a scene that never started.
    if (!_mounted) return;
    // Cleared first, so a step that resumes from here on sees the release and stops.
    _mounted = false;
    _typingTimer.cancel();
    _autoStopTimer.cancel();
    // A start or stop under way ends the capture itself once it returns.
    if (_voice && !_captureBusy) spawn(_releaseCapture(_voice), "conversation release");
    spawn(KivoVoice::instance().stop(), "persona stop");
}
