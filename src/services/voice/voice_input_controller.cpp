// SPDX-License-Identifier: MIT
#include "services/voice/voice_input_controller.h"

#include "services/affect/arvomini_service.h"
#include "utils/audio/audio_format.h"
#include "utils/audio/pcm_wav.h"
#include "services/voice/voice_signal_pipeline.h"
#include "services/wellness/extractors/acoustic_feature_extractor.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

// Takes one voice recording from the permission request to a stored clip. Start readies the
// microphone and the speech detector, opens the stream and subscribes to it; the stop drains the
// live engine, collects its results, then has the recorder store the clip. The recording state
// gates the flow: chunks and capture events that arrive in another state are ignored. Start, stop
// and cancel hold their own reference to the recorder and check a QPointer after each wait before
// touching members, since the controller may be destroyed while they are suspended.
QString toString(VoiceInputState state)
{
    switch (state) {
    case VoiceInputState::idle: return QStringLiteral("VoiceInputState.idle");
    case VoiceInputState::recording: return QStringLiteral("VoiceInputState.recording");
    case VoiceInputState::transcribing: return QStringLiteral("VoiceInputState.transcribing");
    }
    return {};
}

std::shared_ptr<ArvominiService> defaultClipAffect()
{
    return ArvominiService::instance();
}

// The engine is built from the member `_deps`, because the parameter has already been moved from.
// This relies on `_deps` being declared before `_engine`.
VoiceInputController::VoiceInputController(std::shared_ptr<AudioRecordingService> recorder, Deps deps, QObject *parent)
    : QObject(parent),
      _recorder(std::move(recorder)),
      _deps(std::move(deps)),
      _extractor(std::make_shared<AcousticFeatureExtractor>()),
      _engine(std::make_unique<RealtimeMarkerEngine>(_deps.engine))
{
    if (!_deps.vad) _deps.vad = SpeechActivityPort::live();
    _tick.setInterval(1000);
    QObject::connect(&_tick, &QTimer::timeout, this, [this] {
        // Also when no chunk comes (the detector still catching up after a capture's end).
        if (_state == VoiceInputState::recording) _tellSpeechSoFar();
        _notify();
    });
}

VoiceInputController::~VoiceInputController()
{
    // Only the subscription ends here; a capture still running in the shared recorder is not
    // stopped.
    if (_subscription) _subscription->cancel();
}

QCoro::Task<bool> VoiceInputController::start(std::optional<BaselineSet> frameBaseline)
{
    QPointer<VoiceInputController> self(this);
    auto recorder = _recorder;
    const bool permitted = co_await recorder->ensureMicrophonePermission();
    if (!self) co_return false;
    // Cleared for each attempt, so an earlier failure is not reported after a later success.
    _startFailure = VoiceStartFailure::none;
    _startFailureReason.clear();
    if (!permitted) {
        _failStart(VoiceStartFailure::permission, QStringLiteral("no permission to use the microphone"));
        co_return false;
    }
    auto vad = _deps.vad;
    const bool ready = co_await vad->ensureReady();
    if (!self) co_return false;
    if (!ready) {
        _failStart(VoiceStartFailure::permission, QStringLiteral("the speech-activity model could not be loaded"));
        co_return false;
    }
    // Kept in locals because the controller may already be gone when a handler below runs.
    VoiceStartFailure failure = VoiceStartFailure::other;
    QString reason;
    try {
        vad->startUtterance();
        RecordingSession session = co_await recorder->startStreamingRecording();
        if (!self) co_return false;
        _session = session;
        _tick.start();
        // Must be set before the feed starts, since `_onChunk` drops everything that arrives in
        // another state.
        _state = VoiceInputState::recording;
        _resetWaveLevels();
        // A fresh extractor: the last check-in's may still be analysed on the compute lane.
        _extractor = std::make_shared<AcousticFeatureExtractor>();
        _extractor->start();
        _decisions.clear();
        // Forgets what the previous recording reported, so an equal value in this one is still
        // passed on.
        _speechSoFar.reset();
        if (frameBaseline) _engine->startBuffered(*frameBaseline);
        // The port is a parameter of the lambda, not a capture: the coroutine frame keeps its own
        // copy of parameters, while captures would die with the temporary lambda at the end of
        // this statement. The warm-up is not awaited, so it does not delay the start.
        spawn([](std::shared_ptr<SpeakerGatePort> speaker) -> QCoro::Task<> { co_await speaker->warmUp(); }(
                                                               _deps.engine.speaker ? _deps.engine.speaker : SpeakerGatePort::live()),
              "speaker-warm-up");
        spawn([](std::shared_ptr<AffectPort> affect) -> QCoro::Task<> { co_await affect->warmUp(); }(
                                                         _deps.engine.affect ? _deps.engine.affect : AffectPort::live()),
              "affect-warm-up");
        _notify();
        _startPcmFeed();
        co_return true;
    } catch (const NoInputDeviceError &e) {
        failure = VoiceStartFailure::noInputDevice;
        reason = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    // With the controller gone there is no member to store the reason in, so it is only logged.
    if (!self) {
        logWarning("❌", "voice", QStringLiteral("start failed: %1").arg(reason));
        co_return false;
    }
    _failStart(failure, reason);
    co_return false;
}

// Both failure fields are set before the notification, so a listener that reads them sees this
// attempt's result. An empty reason gets a general text.
void VoiceInputController::_failStart(VoiceStartFailure failure, const QString &reason)
{
    _startFailure = failure;
    _startFailureReason = reason.isEmpty() ? QStringLiteral("the recording did not start") : reason;
    logWarning("❌", "voice", QStringLiteral("start failed: %1").arg(_startFailureReason));
    _notify();
}

void VoiceInputController::_startPcmFeed()
{
    // Ends an earlier subscription first, so that one chunk is not handled twice.
    if (_subscription) _subscription->cancel();
    if (!_session) return;
    QPointer<VoiceInputController> self(this);
    // The callbacks may outlive the controller, hence the QPointer in each one that uses it. A
    // capture error is logged in any case, but is signalled only while recording.
    _subscription = _session->stream->listen(ChunkBroadcast::Listener{
        [self](const QByteArray &chunk) {
            if (self) self->_onChunk(chunk);
        },
        [self](const QString &message) {
            logWarning("⚠️", "voice", QStringLiteral("capture error: %1").arg(message));
            if (self && self->_state == VoiceInputState::recording) Q_EMIT self->captureLost(message);
        },
        nullptr,
        [self](const QString &label) {
            if (self && self->_state == VoiceInputState::recording) Q_EMIT self->inputChanged(label);
        }});
}

void VoiceInputController::_tellSpeechSoFar()
{
    // The recorder encodes the clip while listening, up to where the speech surely reaches.
    if (const auto soFar = _deps.vad->speechSoFar(); soFar && soFar != _speechSoFar) {
        _speechSoFar = soFar;
        _recorder->speechSoFar(*soFar);
    }
}

void VoiceInputController::_onChunk(const QByteArray &chunk)
{
    if (_state != VoiceInputState::recording) return;
    // The detector gets the chunk before it is asked how far speech reaches, so its answer can
    // take this audio into account.
    _deps.vad->feed(chunk);
    _tellSpeechSoFar();
    _extractor->feed(std::span(reinterpret_cast<const std::uint8_t *>(chunk.constData()), static_cast<size_t>(chunk.size())));
    _engine->ingest(chunk);
    _ingestPcmForWaveform(chunk);
}

// The square root lifts quiet sound and the factor saturates loud sound: an RMS of 0.01 gives
// 0.22, while 0.25 gives 1.1 and is clamped to 1. A count of zero returns early, which avoids
// dividing by it.
double VoiceInputController::_levelFromRange(const std::uint8_t *pcm, std::size_t count)
{
    if (count == 0) return 0.0;
    double sum = 0.0;
    for (float v : pcm16BytesToFloat32({pcm, 2 * count})) sum += static_cast<double>(v) * v;
    const double rms = std::sqrt(sum / static_cast<double>(count));  // full scale 1
    return std::clamp(std::sqrt(std::clamp(rms, 0.0, 1.0)) * 2.2, 0.0, 1.0);
}

void VoiceInputController::_ingestPcmForWaveform(const QByteArray &chunk)
{
    if (chunk.size() < 2) return;
    // Counts whole samples; an odd last byte is ignored.
    const std::size_t n = static_cast<std::size_t>(chunk.size() / 2);
    const auto *pcm = reinterpret_cast<const std::uint8_t *>(chunk.constData());  // read in place
    const std::size_t q = n / 4;
    // From 64 samples on, a chunk yields four levels, so the meter moves more finely than the
    // chunks arrive. With 1600 samples, q is 400 and the quarters start at bytes 0, 800, 1600 and
    // 2400. Up to three samples left over by the division are not measured. Smaller chunks yield
    // one level.
    if (q >= 16) {
        for (std::size_t k = 0; k < 4; ++k) _pushLevel(_levelFromRange(pcm + 2 * k * q, q));
    } else {
        _pushLevel(_levelFromRange(pcm, n));
    }
    _notify();
}

void VoiceInputController::_pushLevel(double level)
{
    // Rotating by one moves the oldest level to the back, where the new one overwrites it. The
    // array keeps its length and stays ordered from oldest to newest.
    std::rotate(_levels.begin(), _levels.begin() + 1, _levels.end());
    _levels.back() = level;
}

void VoiceInputController::_stopFeedAndTick()
{
    if (_subscription) _subscription->cancel();
    _subscription.reset();
    _tick.stop();
}

std::vector<Json> VoiceInputController::_trimFramesToSpeechWindow(const std::vector<Json> &frames, std::int64_t startMs,
                                                                  std::int64_t endMs, const std::vector<FrameAudioSpan> &spans)
{
    if (frames.empty() || startMs >= endMs) return frames;
    std::vector<Json> kept;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Json &frame = frames[i];
        const auto tIt = frame.is_object() ? frame.find("t") : frame.end();
        // A frame without a numeric "t" cannot be placed in time or rebased, so it is kept as it
        // is.
        if (!frame.is_object() || tIt == frame.end() || !tIt->is_number()) {
            kept.push_back(frame);
            continue;
        }
        const auto t = static_cast<std::int64_t>(tIt->get<double>());
        // The stamp is taken after the segment's audio: judge by the audio when it is known.
        const bool inside = i < spans.size() ? (spans[i].endMs >= startMs && spans[i].startMs <= endMs)
                                             : (t >= startMs && t <= endMs);
        if (!inside) continue;
        Json copy = frame;
        // Never past the speech: the flushed frame is stamped at the stop, which may come long
        // after the last word, and the list's largest "t" is the check-in's length on its card.
        copy["t"] = std::clamp(t, startMs, endMs) - startMs;
        kept.push_back(std::move(copy));
    }
    // When the original frames are returned, their times are not rebased to the window.
    return kept.empty() ? frames : kept;
}

QCoro::Task<CapturedClip> VoiceInputController::stopAndTranscribe()
{
    QPointer<VoiceInputController> self(this);
    auto recorder = _recorder;
    _extractor->finalize();
    std::optional<QString> failure;
    try {
        // Waits for the engine's pending work, so that the results read below include it.
        co_await _engine->flush();
    } catch (const std::exception &e) {
        // The segments analysed so far still count; the clip is still stored.
        logWarning("⚠️", "voice", QStringLiteral("live analysis failed at the stop: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return CapturedClip{};
    // Results are copied out before the engine's stop is launched, and the spans together with the
    // frames they describe.
    _segments = _engine->sessionSegments();
    _decisions = _engine->sessionWindowDecisions();
    _liveFrames = _engine->sessionFrames();
    const std::vector<FrameAudioSpan> spans = _engine->sessionFrameSpans();
    spawn(_engine->stop(), "realtime-stop");
    _stopFeedAndTick();
    _state = VoiceInputState::transcribing;
    _notify();

    std::optional<QString> clipPath;
    std::exception_ptr error;
    auto vad = _deps.vad;
    try {
        co_await vad->endUtterance();
        if (!self) co_return CapturedClip{};
        const std::optional<SpeechWindow> window = vad->speechWindow();
        // Window decisions take precedence: each one marked as the user counts 2500 ms, so 4 out
        // of 6 give 10000. Without decisions the detector's window length is used, and without
        // that, zero.
        if (!_decisions.empty()) {
            _speechMs = 2500 * std::count_if(_decisions.begin(), _decisions.end(), [](const WindowDecision &d) { return d.isUser; });
        } else if (window) {
            _speechMs = pcm::msFromSamples(window->endSample - window->startSample);
        } else {
            _speechMs = 0;
        }
        if (window) {
            const auto startMs = pcm::msFromSamples(window->startSample);
            const auto endMs = pcm::msFromSamples(window->endSample);
            _liveFrames = _trimFramesToSpeechWindow(_liveFrames, startMs, endMs, spans);
        }
        // The recorder is stopped only now because it needs the final speech window, which may be
        // absent.
        clipPath = co_await recorder->stopRecording(window);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // C++ allows no `co_await` inside a handler, so the exception is kept and the cleanup
        // follows after the block.
        error = std::current_exception();
    }
    if (!self) co_return CapturedClip{};
    if (failure) {
        logCritical("❌", "ASR", QStringLiteral("transcription failed: %1").arg(*failure));
        // Never leave the microphone running or the raw capture behind.
        try {
            co_await recorder->cancelRecording();
        } catch (const std::exception &e) {
            // A failed cancel is only logged; the caller gets the error that broke the stop.
            logWarning("⚠️", "voice", QStringLiteral("capture cancel failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!self) co_return CapturedClip{};
        _state = VoiceInputState::idle;
        _notify();
        co_return CapturedClip{std::nullopt, std::nullopt, error};
    }
    _state = VoiceInputState::idle;
    _notify();
    co_return CapturedClip{std::nullopt, clipPath, nullptr};
}

QCoro::Task<std::optional<VoiceSignals>> VoiceInputController::buildAcousticSignals(std::int64_t observationId)
{
    // Relies on `stopAndTranscribe` having filled `_segments`. If there are any, they are
    // aggregated and the extractor is not used; otherwise the recording held by the extractor is
    // analysed within the detector's window.
    if (!_segments.empty()) co_return RealtimeMarkerEngine::aggregate(_segments, observationId);
    co_return co_await analyzeAcoustic(_extractor, observationId, _deps.vad->speechWindow(), _deps.clipAffect);
}

QCoro::Task<> VoiceInputController::cancel()
{
    QPointer<VoiceInputController> self(this);
    auto recorder = _recorder;
    // Unlike the stop, this neither flushes the engine nor collects its results.
    spawn(_engine->stop(), "realtime-stop");
    _stopFeedAndTick();
    co_await recorder->cancelRecording();
    if (!self) co_return;
    _state = VoiceInputState::idle;
    _notify();
}

void VoiceInputController::dispose()
{
    // Stops the timer and the chunk feed only; the engine and the recorder are left as they are.
    _stopFeedAndTick();
    disconnect(this, &VoiceInputController::changed, nullptr, nullptr);
}
