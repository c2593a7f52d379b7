// SPDX-License-Identifier: MIT
// What a check-in screen needs of one live voice session, so that it can be driven by a
// scripted session in tests. `ControllerVoiceSession` is the real one: a `VoiceInputController`
// over the shell's recorder. Signals: `changed` on every controller notification,
// `liveFrameChanged` on every new live frame of the marker engine. Loop-affine.
#pragma once

#include "services/voice/voice_input_controller.h"

#include <QObject>

#include <memory>
#include <vector>

class IVoiceSession : public QObject
{
    Q_OBJECT

public:
    virtual VoiceInputState state() const = 0;
    virtual RealtimeFrame liveFrame() const = 0;
    // The recent levels 0..1, oldest first.
    virtual std::vector<double> waveLevels() const = 0;
    // Valid after the stop.
    virtual std::int64_t speechMs() const = 0;
    virtual std::vector<Json> liveFrames() const = 0;
    // The whole recording (not only its speech), from the recorder.
    virtual std::int64_t recordedDurationMs() const = 0;

    virtual QCoro::Task<bool> start(std::optional<BaselineSet> frameBaseline) = 0;
    // Why the last start failed.
    virtual VoiceStartFailure startFailure() const = 0;
    virtual QCoro::Task<CapturedClip> stopAndTranscribe() = 0;
    virtual QCoro::Task<std::optional<VoiceSignals>> buildAcousticSignals(std::int64_t observationId) = 0;
    virtual QCoro::Task<> cancel() = 0;
    // Stops notifying; does not stop a running recording (cancel first).
    virtual void dispose() = 0;

Q_SIGNALS:
    void changed();
    void liveFrameChanged();
    // The microphone was lost while recording; the session should end as on End.
    void captureLost(const QString &reason);
    // The session goes on through another input device, named by its label.
    void inputChanged(const QString &label);
};

class ControllerVoiceSession : public IVoiceSession
{
    Q_OBJECT

public:
    // The recorder is shared so that a session still finishing never outlives it.
    explicit ControllerVoiceSession(std::shared_ptr<AudioRecordingService> recorder, VoiceInputDeps deps = {});
    ~ControllerVoiceSession() override;

    VoiceInputState state() const override { return _controller->state(); }
    RealtimeFrame liveFrame() const override { return _controller->engine().liveFrame(); }
    std::vector<double> waveLevels() const override;
    std::int64_t speechMs() const override { return _controller->speechMs(); }
    std::vector<Json> liveFrames() const override { return _controller->liveFrames(); }
    std::int64_t recordedDurationMs() const override { return _recorder->recordedDurationMs(); }

    QCoro::Task<bool> start(std::optional<BaselineSet> frameBaseline) override;
    VoiceStartFailure startFailure() const override { return _controller->startFailure(); }
    QCoro::Task<CapturedClip> stopAndTranscribe() override;
    QCoro::Task<std::optional<VoiceSignals>> buildAcousticSignals(std::int64_t observationId) override;
    QCoro::Task<> cancel() override;
    void dispose() override;

    VoiceInputController &controller() { return *_controller; }

private:
    std::shared_ptr<AudioRecordingService> _recorder;
    std::unique_ptr<VoiceInputController> _controller;
};
