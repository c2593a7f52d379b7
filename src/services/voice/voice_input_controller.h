// SPDX-License-Identifier: MIT
// The spine of one check-in: drives the recorder, fans every captured chunk out (in this
// order) to speech-activity detection, the acoustic feature extractor, the live marker engine
// and the level meter, and at the stop collects the speech length, the session frames cut to
// the speech, and the stored clip. Notifies `changed` on every state change, every chunk with
// levels and once a second while recording. Loop-affine.
#pragma once

#include "models/voice_signals.h"
#include "services/voice/audio_recording_service.h"
#include "services/realtime/realtime_marker_engine.h"
#include "services/realtime/voice_model_ports.h"
#include "services/wellness/baselines/baseline_set.h"
#include "utils/text/json.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class AcousticFeatureExtractor;
class ArvominiService;

enum class VoiceInputState {
    idle,
    recording,
    transcribing
};
// "VoiceInputState.idle", …
QString toString(VoiceInputState state);

// Why a start failed: no permission (or speech detection not ready), no input device to open,
// or the stream would not open.
enum class VoiceStartFailure {
    none,
    permission,
    noInputDevice,
    other
};

// The result of a stop. `wavPath` is the stored clip (an Opus file despite the name); `error`
// is why the stop failed (no clip then), null otherwise.
struct CapturedClip {
    std::optional<QString> text;
    std::optional<QString> wavPath;
    std::exception_ptr error;
};

std::shared_ptr<ArvominiService> defaultClipAffect();

struct VoiceInputDeps {
    std::shared_ptr<SpeechActivityPort> vad = SpeechActivityPort::live();
    RealtimeEngineDeps engine;
    // The whole-clip affect for `buildAcousticSignals` without segments; null skips it.
    std::shared_ptr<ArvominiService> clipAffect = defaultClipAffect();
};

class VoiceInputController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLevelCount = 32;

    using Deps = VoiceInputDeps;

    // The recorder is shared: a stop or cancel under way keeps it alive past this controller.
    explicit VoiceInputController(std::shared_ptr<AudioRecordingService> recorder, Deps deps = Deps{}, QObject *parent = nullptr);
    ~VoiceInputController() override;

    VoiceInputState state() const { return _state; }
    RealtimeMarkerEngine &engine() { return *_engine; }
    std::array<double, kLevelCount> waveLevels() const { return _levels; }
    const std::vector<Json> &liveFrames() const { return _liveFrames; }
    std::int64_t speechMs() const { return _speechMs; }

    // True when recording. With a frame baseline the live marker engine runs. After a false,
    // `startFailure()` says why, and `startFailureReason()` in words ("refused …/recordings: it is
    // a link", "the speech-activity model could not be loaded").
    QCoro::Task<bool> start(std::optional<BaselineSet> frameBaseline = std::nullopt);
    VoiceStartFailure startFailure() const { return _startFailure; }
    const QString &startFailureReason() const { return _startFailureReason; }
    // Always ends idle with the capture stopped; a failure gives an empty clip.
    QCoro::Task<CapturedClip> stopAndTranscribe();
    QCoro::Task<std::optional<VoiceSignals>> buildAcousticSignals(std::int64_t observationId);
    QCoro::Task<> cancel();
    void dispose();

Q_SIGNALS:
    void changed();
    // The capture failed while recording (the microphone lost): nothing more will be heard.
    // The owner ends the session as End does, so what was heard is kept.
    void captureLost(const QString &reason);
    // The capture goes on through another input device (the sound server moved it there); its
    // label, as the device lists name it.
    void inputChanged(const QString &label);

private:
    friend struct VoiceInputControllerTestPeer;
    // Frames whose segment audio (spans, parallel to frames) overlaps [startMs, endMs] are kept
    // with "t" clamped to the window and rebased to startMs; without a span the frame's "t"
    // decides (both ends inclusive). No survivor: the input unchanged.
    static std::vector<Json> _trimFramesToSpeechWindow(const std::vector<Json> &frames, std::int64_t startMs,
                                                       std::int64_t endMs, const std::vector<FrameAudioSpan> &spans = {});
    // Level of `count` little-endian PCM16 samples: clamp(sqrt(clamp(rms / 32768, 0, 1)) * 2.2, 0, 1).
    static double _levelFromRange(const std::uint8_t *pcm, std::size_t count);

    void _notify() { Q_EMIT changed(); }
    void _failStart(VoiceStartFailure failure, const QString &reason);
    void _startPcmFeed();
    void _onChunk(const QByteArray &chunk);
    void _tellSpeechSoFar();
    void _ingestPcmForWaveform(const QByteArray &chunk);
    void _pushLevel(double level);
    void _resetWaveLevels() { _levels.fill(0.0); }
    void _stopFeedAndTick();

    std::shared_ptr<AudioRecordingService> _recorder;
    Deps _deps;
    VoiceInputState _state = VoiceInputState::idle;
    std::array<double, kLevelCount> _levels{};
    QTimer _tick;
    std::optional<RecordingSession> _session;
    std::shared_ptr<ChunkBroadcast::Subscription> _subscription;
    std::shared_ptr<AcousticFeatureExtractor> _extractor;
    std::unique_ptr<RealtimeMarkerEngine> _engine;
    std::vector<WindowDecision> _decisions;
    std::vector<VoiceSignals> _segments;
    std::vector<Json> _liveFrames;
    std::int64_t _speechMs = 0;
    VoiceStartFailure _startFailure = VoiceStartFailure::none;
    QString _startFailureReason;
    std::optional<SpeechWindow> _speechSoFar;  // last told to the recorder
};
