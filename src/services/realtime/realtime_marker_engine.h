// SPDX-License-Identifier: MIT
// Live wellness markers while the user speaks. The PCM stream is cut into 2.5-s windows
// (80000 bytes); quiet windows (canonical RMS < 0.006) are dropped; loud ones are voted the
// owner's or not by the speaker gate (similarity ≥ 0.3, majority of the last 3 votes); every
// 10 s (320000 bytes) of the owner's speech is one segment: features, affect and the seven
// dimension scores against the frame baseline, giving a `VoiceSignals`, a session frame and a
// new `liveFrame`. One window and one segment analysis at most in flight; both run their
// DSP on the compute lane. Loop-affine.
#pragma once

#include "models/voice_signals.h"
#include "utils/audio/audio_format.h"
#include "services/realtime/realtime_frame.h"
#include "services/realtime/voice_model_ports.h"
#include "services/wellness/baselines/baseline_set.h"
#include "utils/async/async.h"
#include "utils/text/json.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct RealtimeEngineDeps {
    std::shared_ptr<SpeakerGatePort> speaker = SpeakerGatePort::live();
    std::shared_ptr<AffectPort> affect = AffectPort::live();
    // Canonical preprocessing of raw float samples (empty = none). Runs on the compute lane.
    std::function<std::vector<float>(std::span<const float>)> canonical;
    // A segment's features from its PCM16 bytes (observation id 0, no bounds). Compute lane.
    std::function<VoiceSignals(std::vector<std::uint8_t>)> segmentFeatures;
    // Milliseconds of a monotonic-enough clock; only differences are used.
    std::function<std::int64_t()> nowMs;
};

class RealtimeMarkerEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinSegmentBytes = 500 * pcm::kBytesPerMs;     // 0.5 s
    static constexpr int kMinFlushUserBytes = 1000 * pcm::kBytesPerMs;  // 1 s
    static constexpr double kSilenceRms = 0.006;
    static constexpr double kOwnerSimilarity = 0.3;
    static constexpr int kVotesKept = 3;

    explicit RealtimeMarkerEngine(RealtimeEngineDeps deps = {}, QObject *parent = nullptr);
    ~RealtimeMarkerEngine() override;

    const RealtimeFrame &liveFrame() const { return _liveFrame; }
    bool running() const { return _running; }
    // No window and no segment analysis in flight.
    bool idle() const { return !_busy && !_analysing; }

    void startBuffered(BaselineSet frameBaseline);
    void ingest(const QByteArray &chunk);
    // Waits for the pending segment (its error surfaces here), then analyses the owner speech
    // not yet covered when there is at least 1 s of it.
    QCoro::Task<> flush();
    QCoro::Task<> stop();

    std::vector<VoiceSignals> sessionSegments() const { return _segments; }
    std::vector<WindowDecision> sessionWindowDecisions() const { return _decisions; }
    std::vector<Json> sessionFrames() const { return _frames; }
    // Parallel to sessionFrames: the audio each frame's segment was measured on.
    std::vector<FrameAudioSpan> sessionFrameSpans() const { return _frameSpans; }

    // The check-in's features as the mean of its segments (non-empty).
    static VoiceSignals aggregate(const std::vector<VoiceSignals> &segments, std::int64_t observationId);

Q_SIGNALS:
    void liveFrameChanged();

private:
    friend struct RealtimeMarkerEngineTestPeer;
    static constexpr int _windowBytes = 2500 * pcm::kBytesPerMs;    // 80000: 2.5 s
    static constexpr int _segmentBytes = 10000 * pcm::kBytesPerMs;  // 320000: 10 s
    // The real segment features: a fresh extractor over the bytes, `buildSignals(0)`.
    static VoiceSignals _runDsp(std::vector<std::uint8_t> bytes);

    struct UserChunk {
        QByteArray bytes;
        std::int64_t endByte = 0;  // stream position just after the window
    };
    struct Pending {
        bool done = false;
        std::exception_ptr error;
        Waiters waiters;
    };

    void _onChunk(const QByteArray &chunk);
    QCoro::Task<> _process(QByteArray window, std::int64_t endByte, quint64 session);
    QCoro::Task<> _analyzeSegment(QByteArray bytes, FrameAudioSpan span, std::int64_t t, quint64 session);
    void _startSegment(qsizetype maxBytes, std::int64_t t);
    bool _smoothedUser(bool vote);
    void _resetBuffers();
    void _publish(RealtimeFrame frame);
    std::int64_t _sinceStartMs() const;
    // The last up to n bytes of the user buffer and where they lie in the stream.
    std::pair<QByteArray, FrameAudioSpan> _lastBytes(qsizetype n) const;
    std::vector<std::pair<std::string, double>> _markersFrom(const VoiceSignals &segment, bool &outOfRange) const;

    RealtimeEngineDeps _deps;
    RealtimeFrame _liveFrame;
    std::optional<BaselineSet> _frameBaseline;
    QByteArray _window;
    std::int64_t _bytesSinceWindow = 0;
    std::int64_t _receivedBytes = 0;
    bool _busy = false;
    bool _running = false;
    std::vector<bool> _votes;
    std::vector<UserChunk> _userChunks;
    std::int64_t _userBytes = 0;
    std::int64_t _userBytesSinceSegment = 0;
    std::int64_t _lastAnalysisT = 0;
    bool _analysing = false;
    std::shared_ptr<Pending> _pending;
    std::vector<VoiceSignals> _segments;
    std::vector<Json> _frames;
    std::vector<FrameAudioSpan> _frameSpans;
    std::vector<WindowDecision> _decisions;
    std::optional<std::int64_t> _startMs;
    quint64 _session = 0;  // bumped by startBuffered and stop: older analyses keep nothing
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
