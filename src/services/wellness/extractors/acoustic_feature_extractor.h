// SPDX-License-Identifier: MIT
// Front end of all acoustic measurement: 16-kHz mono PCM16 cut into 30-ms frames behind a 50-Hz
// DC high-pass, each frame's RMS kept, and the buffered frames turned into one check-in's
// `VoiceSignals` (durations, pauses, speaking rate, level statistics, per-frame voice features,
// breath groups). Its framing, high-pass and noise reducer are also the canonical preprocessing
// (`preprocessPcm`) that every model input goes through. Synchronous; one thread.
#pragma once

#include "utils/audio/audio_format.h"
#include "services/audio/noise_reducer.h"
#include "services/vad/speech_window.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The record `buildSignals` fills (models/voice_signals.h); not included here, as it holds a
// QDateTime and this header stays free of Qt.
struct VoiceSignals;

class AcousticFeatureExtractor
{
public:
    static constexpr int kSampleRateHz = pcm::kSampleRateHz;
    static constexpr int kFrameSamples = 480; // 30 ms
    static constexpr int kFrameMs = 30;
    static constexpr int kMinPauseFrames = 12;        // 350 ms / 30, rounded up
    static constexpr double kSilenceFloor = 0.005;    // RMS, full scale 1
    static constexpr double kSilencePercentile = 0.2;

    // Idle: takes no audio until `start`.
    AcousticFeatureExtractor();

    // Clears frames, RMS list, pending bytes and the high-pass memory; stamps the start time.
    void start();
    // One chunk of little-endian PCM16. Ignored when empty, before `start`, or when
    // _maxBufferedFrames or more frames are buffered; the cap is tested once per call, so one
    // large chunk is framed completely.
    void feed(std::span<const std::uint8_t> bytes);
    // Like `feed` without the cap: for a whole clip delivered in pieces, framed exactly as one
    // `feed` of the joined pieces would frame it.
    void feedUncapped(std::span<const std::uint8_t> bytes);
    // Stamps the end time unless already set.
    void finalize();

    // The record of the buffered frames, first cropped to speechBounds when given. Crops and
    // denoises the buffered frames in place: call once per extractor (or `start` again).
    VoiceSignals buildSignals(std::int64_t observationId, std::optional<SpeechWindow> speechBounds = std::nullopt);

    // Syllable nuclei in the current RMS list (0 for fewer than 3 frames).
    int estimateSyllableCount() const;
    // Buffered samples in [start, end) as int16 / 32768; both ends clamped to the buffer.
    std::vector<float> samplesInRange(std::int64_t start, std::int64_t end) const;
    // Where the buffered frames begin in the audio fed since `start`: 0 until buildSignals crops
    // them, then the first sample of the first frame kept.
    std::int64_t firstSample() const { return _firstSample; }
    // The framing's 50-Hz DC high-pass from rest over samples in −1..1, each output rounded to
    // the 16-bit grid the frames hold.
    static void highPassInPlace(std::span<float> samples);
    // The canonical preprocessing of float samples (−1..1, 16 kHz): high-pass, framing, noise
    // reduction. Restarts this extractor. Output length ⌊n / 480⌋ · 480.
    std::vector<float> preprocessPcm(std::span<const float> samples);

    const std::vector<std::vector<std::int16_t>> &frames() const { return _frames; }
    const std::vector<double> &frameRms() const { return _frameRms; }
    std::size_t pendingByteCount() const { return _pending.size(); }
    bool isStarted() const { return _startTime.has_value(); }
    std::optional<std::chrono::system_clock::time_point> endTime() const { return _endTime; }

private:
    static constexpr int _frameBytes = 2 * kFrameSamples;
    // A live stream stops growing here (69.99 s); a whole clip fed in one call is not cut.
    static constexpr int _maxBufferedFrames = 2333;

    void _appendFrames(std::span<const std::uint8_t> bytes);
    void _appendFrame(const std::uint8_t *frameBytes);
    void _recomputeFrameRms();
    void _cropToSampleRange(std::int64_t start, std::int64_t end);
    void _denoiseFrames();

    std::vector<double> _frameRms;
    std::vector<std::vector<std::int16_t>> _frames;
    std::vector<std::uint8_t> _pending;
    std::optional<NoiseReducer> _noiseReducer;
    static inline const double _hpR = std::exp(-2.0 * 3.14159265358979323846 * 50.0 / kSampleRateHz);
    double _hpPrevIn = 0.0;
    double _hpPrevOut = 0.0;
    std::int64_t _firstSample = 0;
    std::optional<std::chrono::system_clock::time_point> _startTime;
    std::optional<std::chrono::system_clock::time_point> _endTime;
};
