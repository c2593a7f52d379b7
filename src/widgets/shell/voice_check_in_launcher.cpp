// SPDX-License-Identifier: MIT
#include "widgets/shell/voice_check_in_launcher.h"

#include "services/voice/audio_recording_service.h"
#include "services/host/desktop_session_bridge.h"
#include "data/log_change_bus.h"
#include "services/voice/voice_session.h"

#include <QTimer>

// Opens and closes one voice check-in overlay at a time. A start request builds the overlay's
// dependencies around a shared recorder, then creates and opens the overlay; its close action
// leads back here, where the pointer is cleared at once and the object is disposed on a later turn
// of the event loop. That pointer is the whole open-or-closed state.
VoiceCheckInLauncher::VoiceCheckInLauncher(QObject *parent) : VoiceCheckInLauncher(VoiceCheckInLauncherDeps{}, parent) {}

VoiceCheckInLauncher::VoiceCheckInLauncher(VoiceCheckInLauncherDeps deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps))
{
    if (!_deps.changeBus) _deps.changeBus = &LogChangeBus::instance();
    // The signal is not owned by this object, so the token is kept for the destructor to
    // disconnect with.
    _startToken = DesktopSessionBridge::startRequested().connect([self = QPointer(this)] {
        if (self) self->onRecord();
    });
}

VoiceCheckInLauncher::~VoiceCheckInLauncher()
{
    DesktopSessionBridge::startRequested().disconnect(_startToken);
    // Deleting the overlay merely as a child object would skip this dispose call.
    if (_overlay) {
        _overlay->dispose();
        delete _overlay;
    }
}

std::shared_ptr<AudioRecordingService> RecorderSource::recorderOf(QObject *source)
{
    // A dynamic_cast can cross from QObject to this unrelated base, and it gives null for a null
    // source.
    const auto *owner = dynamic_cast<const RecorderSource *>(source);
    return owner ? owner->sharedRecorder() : nullptr;
}

void VoiceCheckInLauncher::setRecorderSource(QObject *source)
{
    _recorderSource = source;
    // A source without a recorder leaves the one already set in place.
    if (auto recorder = RecorderSource::recorderOf(source)) _deps.recorder = std::move(recorder);
}

void VoiceCheckInLauncher::onRecord()
{
    if (_overlay) return;
    // Without a shell's recorder (tests, a launcher on its own) one is made on first use.
    if (!_deps.recorder) _deps.recorder = std::make_shared<AudioRecordingService>();
    VoiceCheckInDeps deps;
    deps.session = std::make_shared<ControllerVoiceSession>(_deps.recorder);
    deps.store = CheckInStore::over(_deps.repository);
    deps.save.repository = _deps.repository;
    deps.save.changeBus = _deps.changeBus;
    deps.closeAction = [self = QPointer(this)] {
        if (self) self->closeVoice();
    };
    deps.save.savedAction = _deps.savedAction ? _deps.savedAction : [self = QPointer(this)](std::int64_t id) {
        if (self) Q_EMIT self->saved(id);
    };
    // Runs after the defaults are filled in, so it can replace any of them before the overlay
    // takes them.
    if (_deps.adjust) _deps.adjust(deps);
    _overlay = new VoiceCheckInOverlayState(std::move(deps), this);
    _overlay->open();
    Q_EMIT recordingChanged();
}

void VoiceCheckInLauncher::closeVoice()
{
    QPointer<VoiceCheckInOverlayState> overlay = _overlay;
    if (!overlay) return;
    // Cleared before the signal, so bindings read the closed state and a new overlay can open
    // before the old one is disposed.
    _overlay = nullptr;
    Q_EMIT recordingChanged();
    // After the view has dropped it (and after the close's own host reports).
    QTimer::singleShot(0, this, [this, overlay] {
        if (overlay) {
            overlay->dispose();
            overlay->deleteLater();
        }
        Q_EMIT closed();
    });
}
