// SPDX-License-Identifier: MIT
// Opens the voice check-in overlay over the shell: on the microphone button or the host
// window's start request, unless one is already open, it makes a `VoiceCheckInOverlayState`
// over the shell's one recorder and shows it (`recording`, `overlay`); the overlay's close
// clears it and disposes the overlay once the view has let go of it. Loop-affine.
#pragma once

#include "data/health_items_repository.h"
#include "widgets/shell/voice_check_in_overlay_state.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <functional>
#include <memory>

class AudioRecordingService;
class LogChangeBus;

// Whatever owns the one recorder the overlays share (the main shell).
class RecorderSource
{
public:
    virtual ~RecorderSource() = default;
    virtual std::shared_ptr<AudioRecordingService> sharedRecorder() const = 0;

    // The recorder of `source` when it is a RecorderSource that has one, else none.
    static std::shared_ptr<AudioRecordingService> recorderOf(QObject *source);
};

struct VoiceCheckInLauncherDeps {
    std::shared_ptr<AudioRecordingService> recorder;  // default: a new one over the microphone
    HealthItemsRepository repository;
    LogChangeBus *changeBus = nullptr;                // default: the process's bus
    // The saved action: the shell stamps a pending reset hand-over. Default: nothing.
    std::function<void(std::int64_t observationId)> savedAction;
    // Completes an overlay's dependencies (tests replace the session and services).
    std::function<void(VoiceCheckInDeps &)> adjust;
};

class VoiceCheckInLauncher : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QObject *overlay READ overlay NOTIFY recordingChanged)
    // A `RecorderSource` whose recorder the next overlay records on.
    Q_PROPERTY(QObject *recorderSource READ recorderSource WRITE setRecorderSource)

public:
    // The shell's: a new recorder over the microphone, the process's change signal.
    explicit VoiceCheckInLauncher(QObject *parent = nullptr);
    explicit VoiceCheckInLauncher(VoiceCheckInLauncherDeps deps, QObject *parent = nullptr);
    ~VoiceCheckInLauncher() override;

    bool recording() const { return _overlay != nullptr; }
    QObject *overlay() const { return _overlay; }
    VoiceCheckInOverlayState *overlayState() const { return _overlay; }
    QObject *recorderSource() const { return _recorderSource; }
    void setRecorderSource(QObject *source);

    // Opens the overlay when none is open; otherwise does nothing.
    Q_INVOKABLE void onRecord();
    // The overlay's close action.
    void closeVoice();

Q_SIGNALS:
    void recordingChanged();
    // After a close, once the overlay is disposed (the host has been told full mode by then).
    void closed();
    // A check-in was saved (when no saved action was given).
    void saved(qint64 observationId);

private:
    VoiceCheckInLauncherDeps _deps;
    QPointer<QObject> _recorderSource;
    QPointer<VoiceCheckInOverlayState> _overlay;
    int _startToken = 0;
};
