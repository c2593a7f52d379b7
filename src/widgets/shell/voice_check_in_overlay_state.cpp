// SPDX-License-Identifier: MIT
#include "widgets/shell/voice_check_in_overlay_state.h"

#include "services/account/install_loss.h"
#include "services/affect/arvomini_service.h"
#include "services/checkin/check_in_activity.h"
#include "services/checkin/checkin_notice.h"
#include "utils/audio/audio_format.h"
#include "services/host/desktop_session_bridge.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/vad/speech_vad_service.h"
#include "utils/diagnostics/log.h"
#include "utils/async/async.h"
#include "utils/files/install_presence.h"
#include "utils/text/time.h"
#include "widgets/shell/check_in_labels.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QPointer>

namespace {
void fillDefaults(VoiceCheckInDeps &deps)
{
    if (!deps.keepAwake) deps.keepAwake = KeepAwake::system();
    if (!deps.unloadModels) {
        deps.unloadModels = [] {
            spawn(SpeakerGateService::instance()->unload(), "speaker-unload");
            spawn(ArvominiService::instance()->unload(), "affect-unload");
            SpeechVadService::instance().dispose();
        };
    }
    if (!deps.sleep) {
        deps.sleep = [](std::chrono::milliseconds ms) -> QCoro::Task<> { co_await QCoro::sleepFor(ms); };
    }
    if (!deps.closeAction) deps.closeAction = [] {};
    if (!deps.postNotice) deps.postNotice = [](const QString &text) { CheckInNotice::instance().post(text); };
}
} // namespace

QString VoiceCheckInOverlayState::saveNoticeText(const CheckInSaveResult &result, bool microphoneLost)
{
    switch (result.outcome) {
    case CheckInSaveOutcome::tooLittleSpeech: return microphoneLost ? kMicrophoneStoppedUnsavedText : QString();
    case CheckInSaveOutcome::failed:
        switch (result.failure()) {
        case StoreFailure::noSpace: return kSaveFailedNoSpaceText;
        case StoreFailure::damaged: return kSaveFailedDamagedText;
        case StoreFailure::deleted: return kSaveFailedLostText;
        case StoreFailure::other: return kSaveFailedText;
        }
        return kSaveFailedText;
    case CheckInSaveOutcome::saved:
        if (result.clipError) return result.clipFailure() == StoreFailure::noSpace ? kSavedWithoutClipNoSpaceText : kSavedWithoutClipText;
        if (result.featuresError) return kSaveIncompleteText;
        return microphoneLost ? kMicrophoneStoppedSavedText : QString();
    }
    return {};
}

VoiceCheckInOverlayState::VoiceCheckInOverlayState(VoiceCheckInDeps deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps))
{
    fillDefaults(_deps);
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, &VoiceCheckInOverlayState::_tick);
}

VoiceCheckInOverlayState::~VoiceCheckInOverlayState()
{
    if (_mounted) dispose();
}

void VoiceCheckInOverlayState::open()
{
    if (_mounted || _ended) return;
    _mounted = true;
    // First: a playing reset is held still at once, before anything else of the check-in shows.
    CheckInActivity::instance().open();
    _voiceCtrl = _deps.session;
    connect(_voiceCtrl.get(), &IVoiceSession::changed, this, &VoiceCheckInOverlayState::_onChange);
    connect(_voiceCtrl.get(), &IVoiceSession::liveFrameChanged, this, &VoiceCheckInOverlayState::_onLiveFrame);
    connect(_voiceCtrl.get(), &IVoiceSession::captureLost, this, [this] {
        // Ends as End does: what was heard is saved when there is enough of it.
        _microphoneLost = true;
        spawn(_endSession(), "voice-checkin-end");  // never a dismissal: only the user's
    });
    connect(_voiceCtrl.get(), &IVoiceSession::inputChanged, this, [this](const QString &label) {
        _inputNotice = kNowListeningThroughText.arg(label);
        Q_EMIT changed();
    });
    // Nothing more can be stored: what was heard meets a store that is gone, and says so.
    connect(&InstallLoss::instance(), &InstallLoss::lost, this, [this] { spawn(_endSession(), "voice-checkin-end"); });
    spawn([](QPointer<VoiceCheckInOverlayState> self) -> QCoro::Task<> {
        if (!self) co_return;
        const auto baseline = co_await self->_baselineLoad.run([self]() { return self->_loadBaseline(); });
        if (self && !self->_frameBaseline) self->_frameBaseline = baseline;
    }(QPointer(this)),
          "voice-checkin-baseline");
    _deps.keepAwake->setActive(true);
    _ticker.start();
    _stopToken = DesktopSessionBridge::stopRequested().connect([self = QPointer(this)] {
        if (self) self->endSession();
    });
    DesktopSessionBridge::reportRecording(true);
    DesktopSessionBridge::setWindowMode(false);
}

QCoro::Task<std::optional<BaselineSet>> VoiceCheckInOverlayState::_loadBaseline()
{
    auto store = _deps.store;
    try {
        const std::vector<FeatureSnapshot> snapshots = co_await store->fetchRecentFeatureSnapshots();
        co_return BaselineSet::fromSnapshots(snapshots);
    } catch (const std::exception &e) {
        logWarning("⚠️", "voice", QStringLiteral("frame baseline load failed — live markers off: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

void VoiceCheckInOverlayState::firstFrameDrawn()
{
    if (!_mounted || _started) return;
    _started = true;
    spawn(_start(), "voice-checkin-start");
}

QCoro::Task<> VoiceCheckInOverlayState::_start()
{
    QPointer<VoiceCheckInOverlayState> self(this);
    std::shared_ptr<IVoiceSession> session = _voiceCtrl;
    const auto sleep = _deps.sleep;
    const auto unloadModels = _deps.unloadModels;
    std::optional<BaselineSet> baseline = _frameBaseline;
    if (!baseline) {
        baseline = co_await _baselineLoad.run([self]() -> QCoro::Task<std::optional<BaselineSet>> {
            if (!self) co_return std::nullopt;
            co_return co_await self->_loadBaseline();
        });
        if (!self || !self->_mounted) co_return;  // dispose released the session
        if (!_frameBaseline) _frameBaseline = baseline;
    }
    // The app's own sound (a reset's voice and ambience) is silent before the microphone opens.
    co_await CheckInActivity::instance().quiet();
    if (!self || !self->_mounted) co_return;
    _startPending = true;
    bool started = false;
    try {
        started = co_await session->start(baseline);
    } catch (...) {
        // A throw (no microphone permission, speech detection not ready) is a failed start.
        logWarning("⚠️", "voice", QStringLiteral("voice session did not start: ") + QString::fromStdString(describeError(std::current_exception())));
    }
    if (!self || !self->_mounted) {
        // Closed meanwhile: this start owns the session's end, so no recording outlives the overlay.
        if (started) {
            try {
                co_await session->cancel();
            } catch (const std::exception &e) {
                logWarning("⚠️", "voice", QStringLiteral("cancel after close failed: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        session->dispose();
        unloadModels();
        co_return;
    }
    _startPending = false;
    if (started) {
        _setPhase(Phase::listening);
        co_return;
    }
    // Not the microphone: the recording had nowhere to go. The shell says why as it leaves.
    if (InstallPresence::instance().lost()) {
        co_await _endSession();
        co_return;
    }
    // The Part's text stands for a refused permission and a stream that would not open.
    _errorText = started || session->startFailure() != VoiceStartFailure::noInputDevice ? kStartFailureText : kNoMicrophoneText;
    _setPhase(Phase::error);
    co_await sleep(kErrorHold);
    if (!self) co_return;
    co_await _endSession();
}

QCoro::Task<> VoiceCheckInOverlayState::_endSession()
{
    if (_ended) co_return;
    _ended = true;
    _ticker.stop();
    QPointer<VoiceCheckInOverlayState> self(this);
    std::shared_ptr<IVoiceSession> session = _voiceCtrl;
    const auto sleep = _deps.sleep;
    const auto closeAction = _deps.closeAction;
    if (session && session->state() == VoiceInputState::recording && !_finishing) {
        _finishing = true;
        if (_mounted) _setPhase(Phase::processing);
        try {
            co_await sleep(kFinishDelay);
            // Deleted meanwhile: dispose has cancelled the recording.
            const bool saved = self ? co_await _finishSession() : false;
            if (self && self->_mounted && !_errorText.isEmpty()) {
                // Not saved, saved without its recording, or the microphone stopped: the user is
                // told why, until they dismiss it.
                auto dismissal = _dismissal;
                _awaitingDismissal = true;
                _setPhase(Phase::error);
                co_await dismissal->wait();
                if (self) _awaitingDismissal = false;
            } else if (saved && self && self->_mounted) {
                // Closes after the hold, or at once on the close button.
                auto hold = std::make_shared<CapturedHold>();
                _capturedHold = hold;
                _setPhase(Phase::captured);
                spawn([](std::shared_ptr<CapturedHold> hold, std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep) -> QCoro::Task<> {
                    co_await sleep(kCapturedHold);
                    hold->end();
                }(hold, sleep),
                      "voice-checkin-hold");
                if (!hold->over) co_await hold->waiters.wait();
            }
        } catch (const std::exception &e) {
            logCritical("❌", "voice", QStringLiteral("check-in save failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    closeAction();
    DesktopSessionBridge::setWindowMode(true);
}

QCoro::Task<bool> VoiceCheckInOverlayState::_finishSession()
{
    // The recorder works on copies: the overlay may be disposed while it saves.
    QPointer<VoiceCheckInOverlayState> self(this);
    CheckInRecorder recorder(_deps.save);
    const auto postNotice = _deps.postNotice;
    const CheckInSaveResult result = co_await recorder.finishSession(_voiceCtrl);
    // Read after the stop: the microphone may have gone while it ran. Nothing stored while the
    // install is gone is for that reason (the wipe also takes the raw capture, so the stop
    // hears no speech in it).
    const QString notice = !result.saved() && InstallPresence::instance().lost() ? kSaveFailedLostText
                                                                                 : saveNoticeText(result, self && self->_microphoneLost);
    // Posted even when the overlay has gone meanwhile: the loss must not go unsaid.
    postNotice(notice);
    if (self) _errorText = notice;
    co_return result.saved();
}

void VoiceCheckInOverlayState::endSession()
{
    if (_awaitingDismissal) {
        _dismissal->wakeAll();
        return;
    }
    if (_capturedHold && !_capturedHold->over) {
        _capturedHold->end();
        return;
    }
    spawn(_endSession(), "voice-checkin-end");
}

void VoiceCheckInOverlayState::_onChange()
{
    if (!_voiceCtrl) return;
    const RealtimeFrame frame = _voiceCtrl->liveFrame();
    DesktopSessionBridge::reportLevel(frame.speaking && frame.isUser ? 1.0 : 0.0);
    DesktopSessionBridge::reportOutOfRange(frame.outOfRange);
    if (_mounted) Q_EMIT changed();
}

void VoiceCheckInOverlayState::_onLiveFrame()
{
    if (!_mounted || !_voiceCtrl) return;
    const RealtimeFrame frame = _voiceCtrl->liveFrame();
    if (!frame.markers.empty()) {
        const QString signature = markerSignature(frame);
        if (signature != _markerSignature) {
            _markerSignature = signature;
            _markersChangedAt = Clock::now();
        }
    }
    Q_EMIT changed();
}

static_assert(std::chrono::milliseconds(VoiceCheckInOverlayState::kSessionCap).count() == pcm::kMaxRecordingMs);

void VoiceCheckInOverlayState::_tick()
{
    if (!_mounted) return;
    // The recorder keeps no more than the cap either: a capture fed faster than real time
    // reaches it before the clock does.
    const bool recordedAll = _voiceCtrl && _voiceCtrl->recordedDurationMs() >= pcm::kMaxRecordingMs;
    if (elapsed() < kSessionCap && !recordedAll) {
        Q_EMIT changed();
        return;
    }
    endSession();
}

void VoiceCheckInOverlayState::expandMonitoring()
{
    _expanded = true;
    Q_EMIT changed();
    DesktopSessionBridge::setWindowMode(true);
}

void VoiceCheckInOverlayState::collapseMonitoring()
{
    _expanded = false;
    Q_EMIT changed();
    DesktopSessionBridge::setWindowMode(false);
}

void VoiceCheckInOverlayState::dispose()
{
    if (!_mounted) return;
    _mounted = false;
    DesktopSessionBridge::stopRequested().disconnect(_stopToken);
    DesktopSessionBridge::reportRecording(false);
    CheckInActivity::instance().close();
    _ticker.stop();
    _deps.keepAwake->setActive(false);
    if (_voiceCtrl) disconnect(_voiceCtrl.get(), nullptr, this, nullptr);
    if (_awaitingDismissal) {
        // Closed from outside over a notice: the waiting finish ends on a later turn.
        QTimer::singleShot(0, QCoreApplication::instance(), [dismissal = _dismissal] { dismissal->wakeAll(); });
    }
    if (_capturedHold && !_capturedHold->over) {
        QTimer::singleShot(0, QCoreApplication::instance(), [hold = _capturedHold] { hold->end(); });
    }
    if (_startPending) return;  // the running start cancels and releases the session
    if (_voiceCtrl && _voiceCtrl->state() == VoiceInputState::recording) {
        // Closed from outside while recording (the app quitting): never leave the capture running.
        spawn([](std::shared_ptr<IVoiceSession> session) -> QCoro::Task<> { co_await session->cancel(); }(_voiceCtrl),
              "voice-checkin-cancel");
    }
    if (_voiceCtrl) _voiceCtrl->dispose();
    _deps.unloadModels();
}

void VoiceCheckInOverlayState::_setPhase(Phase phase)
{
    _phase = phase;
    Q_EMIT changed();
}

QString VoiceCheckInOverlayState::phaseName() const
{
    switch (_phase) {
    case Phase::opening: return QStringLiteral("opening");
    case Phase::listening: return QStringLiteral("listening");
    case Phase::processing: return QStringLiteral("processing");
    case Phase::captured: return QStringLiteral("captured");
    case Phase::error: return QStringLiteral("error");
    }
    return {};
}

std::chrono::milliseconds VoiceCheckInOverlayState::elapsed()
{
    const QDateTime now = Clock::now();
    if (!_sessionStart) _sessionStart = now;
    return std::chrono::milliseconds(_sessionStart->msecsTo(now));
}

QString VoiceCheckInOverlayState::elapsedTextNow()
{
    return ::elapsedText(elapsed());
}

QString VoiceCheckInOverlayState::latestWindowLabelNow() const
{
    return latestWindowLabel(_markersChangedAt, Clock::now());
}

QVariantList VoiceCheckInOverlayState::markerRows() const
{
    QVariantList out;
    if (!_voiceCtrl) return out;
    for (const LiveMarkerRowModel &row : liveMarkerRows(_voiceCtrl->liveFrame(), _expanded)) {
        out.push_back(QVariantMap{{QStringLiteral("key"), QString::fromStdString(row.key)},
                                  {QStringLiteral("label"), row.label},
                                  {QStringLiteral("waiting"), !row.score.has_value()},
                                  {QStringLiteral("position"), row.position},
                                  {QStringLiteral("gentle"), row.tone == "gentle"},
                                  {QStringLiteral("status"), row.status}});
    }
    return out;
}

QVariantList VoiceCheckInOverlayState::waveHeights() const
{
    QVariantList out;
    const std::vector<double> levels = _voiceCtrl ? _voiceCtrl->waveLevels() : std::vector<double>{};
    for (const double h : waveformBarHeights(levels)) out.push_back(h);
    return out;
}

QString VoiceCheckInOverlayState::waveToneNow() const
{
    if (!_voiceCtrl) return waveformTone(false, false);
    const RealtimeFrame frame = _voiceCtrl->liveFrame();
    return waveformTone(frame.speaking, frame.isUser);
}

bool VoiceCheckInOverlayState::anotherSpeaker() const
{
    if (!_voiceCtrl) return false;
    const RealtimeFrame frame = _voiceCtrl->liveFrame();
    return frame.speaking && !frame.isUser;
}
