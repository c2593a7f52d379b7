// SPDX-License-Identifier: MIT
// Streaming speech-activity detection for one voice session at a time: PCM16 chunks in, the
// utterance's speech window out. Chunks are buffered and scored in 512-sample frames strictly
// in order by one drain at a time, the frames buffered so far in one model call; `endUtterance` scores the tail and sets `speechWindow`.
// 90 s after an utterance ends the model is unloaded. Loop-affine.
#pragma once

#include "services/vad/silero_vad.h"
#include "services/vad/speech_window.h"
#include "services/vad/vad_segmenter.h"
#include "utils/async/async.h"

#include <QByteArray>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class SpeechVadService
{
public:
    static constexpr int kIdleUnloadMs = 90'000;
    // Frames scored per model call when audio arrives faster than real time (about 1 s, a few
    // ms of compute, so other compute-lane work is never held up long).
    static constexpr int kMaxBatchFrames = 32;

    static SpeechVadService &instance();

    explicit SpeechVadService(std::shared_ptr<SileroVad> model = SileroVad::instance());
    ~SpeechVadService();
    SpeechVadService(const SpeechVadService &) = delete;
    SpeechVadService &operator=(const SpeechVadService &) = delete;

    // True when the session is open; false at once after a failure; else the warm-up's answer.
    QCoro::Task<bool> ensureReady();
    QCoro::Task<> initializeFromAssets();
    bool isReady() const { return _model->isOpen() && !_model->hasFailed(); }
    bool hasFailed() const { return _model->hasFailed(); }

    // Fresh segmenter and model state; clears segments, window and buffer; cancels the idle unload.
    void startUtterance();
    // PCM16 little-endian mono at 16 kHz. Dropped while not ready.
    void feed(std::span<const std::uint8_t> bytes);
    void feed(const QByteArray &bytes);
    // Samples fed but not scored yet (a producer faster than real time waits on this).
    std::int64_t pendingSamples() const { return _buffered; }
    // Scores what is buffered (a short tail zero-padded), flushes the segmenter, sets the
    // speech window and arms the idle unload. Does nothing while not ready. Errors propagate
    // (the idle unload is armed all the same).
    QCoro::Task<> endUtterance();
    const std::optional<SpeechWindow> &speechWindow() const { return _speechWindow; }
    const std::vector<VadSegment> &segments() const { return _segments; }
    // The speech found so far: from the first segment's start to the latest end known (an open
    // segment sure to be kept counts, up to the earliest its end can be); none before any. The
    // final window starts there too and ends no earlier.
    std::optional<SpeechWindow> speechSoFar() const;

    // Cancels the idle unload and unloads the model without waiting.
    void dispose();

private:
    void _append(std::span<const float> samples);
    void _kickDrain();
    QCoro::Task<> _drain();
    std::vector<float> _consume(int64_t count);
    void _emit(const std::vector<VadSegment> &segments);
    void _scheduleIdle();

    std::shared_ptr<SileroVad> _model;
    VadSegmenter _segmenter;
    std::vector<float> _buffer;
    int64_t _head = 0;      // first unscored sample in _buffer
    int64_t _buffered = 0;  // unscored samples from _head on
    SharedRequest<void> _drainRun;
    std::vector<VadSegment> _segments;
    std::optional<SpeechWindow> _speechWindow;
    QTimer _idleTimer;
    quint64 _utterance = 0;  // bumped by startUtterance: frames of an older one are dropped
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
