// SPDX-License-Identifier: MIT
#include "services/voice/voice_session.h"

// Presents a voice input controller through the session interface by forwarding calls and relaying
// signals. Live-frame signals come straight from the controller's engine, the others from the
// controller itself. The recorder is declared before the controller, so it is ready when the
// controller is built and is released after it.
ControllerVoiceSession::ControllerVoiceSession(std::shared_ptr<AudioRecordingService> recorder, VoiceInputDeps deps)
    : _recorder(std::move(recorder)), _controller(std::make_unique<VoiceInputController>(_recorder, std::move(deps)))
{
    connect(_controller.get(), &VoiceInputController::changed, this, &IVoiceSession::changed);
    connect(&_controller->engine(), &RealtimeMarkerEngine::liveFrameChanged, this, &IVoiceSession::liveFrameChanged);
    connect(_controller.get(), &VoiceInputController::captureLost, this, &IVoiceSession::captureLost);
    connect(_controller.get(), &VoiceInputController::inputChanged, this, &IVoiceSession::inputChanged);
}

ControllerVoiceSession::~ControllerVoiceSession() = default;

std::vector<double> ControllerVoiceSession::waveLevels() const
{
    // Held in a local because `waveLevels()` returns a copy: two separate calls would give
    // iterators into different arrays.
    const auto levels = _controller->waveLevels();
    return {levels.begin(), levels.end()};
}

QCoro::Task<bool> ControllerVoiceSession::start(std::optional<BaselineSet> frameBaseline)
{
    co_return co_await _controller->start(std::move(frameBaseline));
}

QCoro::Task<CapturedClip> ControllerVoiceSession::stopAndTranscribe()
{
    co_return co_await _controller->stopAndTranscribe();
}

QCoro::Task<std::optional<VoiceSignals>> ControllerVoiceSession::buildAcousticSignals(std::int64_t observationId)
{
    co_return co_await _controller->buildAcousticSignals(observationId);
}

QCoro::Task<> ControllerVoiceSession::cancel()
{
    co_await _controller->cancel();
}

void ControllerVoiceSession::dispose()
{
    _controller->dispose();
    // The engine is connected directly to this session, so disposing of the controller does not
    // cut that link.
    disconnect(&_controller->engine(), nullptr, this, nullptr);
    // From here on, receivers connected to this session's signals are no longer called.
    disconnect(this, &IVoiceSession::changed, nullptr, nullptr);
    disconnect(this, &IVoiceSession::liveFrameChanged, nullptr, nullptr);
    disconnect(this, &IVoiceSession::captureLost, nullptr, nullptr);
    disconnect(this, &IVoiceSession::inputChanged, nullptr, nullptr);
}
