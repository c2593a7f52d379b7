// SPDX-License-Identifier: MIT
// The live voice capture an onboarding answer is recorded with. The app's records through a
// VoiceInputController over the flow's recorder, started without a frame baseline (no live
// markers); tests script their own. Loop-affine.
#pragma once

#include "services/voice/voice_input_controller.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class AudioRecordingService;

class AnswerCapture
{
public:
    virtual ~AnswerCapture() = default;
    // True when the microphone stream runs.
    virtual QCoro::Task<bool> start() = 0;
    // The stored clip's path, or none (also when stopping failed).
    virtual QCoro::Task<CapturedClip> stopAndTranscribe() = 0;
    // Stops a running recording and deletes its files; harmless when none runs.
    virtual QCoro::Task<> cancel() = 0;
    // Stops notifying; call after `cancel` has ended.
    virtual void dispose() = 0;

    using Factory = std::function<std::shared_ptr<AnswerCapture>(std::shared_ptr<AudioRecordingService>)>;
};

class ControllerAnswerCapture final : public AnswerCapture
{
public:
    explicit ControllerAnswerCapture(std::shared_ptr<AudioRecordingService> recorder, VoiceInputDeps deps = {});

    QCoro::Task<bool> start() override;
    QCoro::Task<CapturedClip> stopAndTranscribe() override;
    QCoro::Task<> cancel() override;
    void dispose() override;

    VoiceInputController &controller() { return *_controller; }

private:
    std::shared_ptr<AudioRecordingService> _recorder;
    std::unique_ptr<VoiceInputController> _controller;
};
