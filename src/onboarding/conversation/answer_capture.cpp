// SPDX-License-Identifier: MIT
#include "onboarding/conversation/answer_capture.h"

#include "services/voice/audio_recording_service.h"

// Forwards each capture operation to one VoiceInputController that works on the given recorder.
// The class declares _recorder before _controller, so the recorder is already initialized when it
// is passed to the controller here; swapping the two members would break that.
ControllerAnswerCapture::ControllerAnswerCapture(std::shared_ptr<AudioRecordingService> recorder, VoiceInputDeps deps)
    : _recorder(std::move(recorder)), _controller(std::make_unique<VoiceInputController>(_recorder, std::move(deps)))
{
}

QCoro::Task<bool> ControllerAnswerCapture::start()
{
    co_return co_await _controller->start();
}

QCoro::Task<CapturedClip> ControllerAnswerCapture::stopAndTranscribe()
{
    co_return co_await _controller->stopAndTranscribe();
}

QCoro::Task<> ControllerAnswerCapture::cancel()
{
    co_await _controller->cancel();
}

void ControllerAnswerCapture::dispose()
{
    _controller->dispose();
}
