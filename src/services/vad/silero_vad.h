// SPDX-License-Identifier: MIT
// The Silero speech-probability model and its recurrent state. Each 512-sample frame (32 ms
// at 16 kHz, samples in -1..1) is scored in order; h and c carry over between frames.
// Contract of the model file: inputs "x" [1, 512], "h" and "c" [2, 1, 64]; outputs "prob"
// (first value = speech probability), "new_h", "new_c". A failed open marks the model failed
// for the life of the object: later calls answer at once (false / none). Loop-affine.
#pragma once

#include "services/onnx/lazy_model.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class SileroVad
{
public:
    static constexpr int kFrameSamples = 512;
    static constexpr int kStateValues = 2 * 1 * 64;

    // The process-wide instance over the shipped "silero_vad.onnx".
    static const std::shared_ptr<SileroVad> &instance();
    static ModelAsset defaultAsset();

    explicit SileroVad(ModelAsset asset = defaultAsset());
    explicit SileroVad(LazyModel::Opener opener);

    // Opens the session and zeroes the state: true; false at once when failed, and false
    // (setting failed) when the open fails.
    QCoro::Task<bool> warmUp();
    // Scores one frame; frames of other lengths are zero-padded or cut to 512. None when
    // failed, when the open fails (sets failed) or when the run fails (state kept).
    QCoro::Task<std::optional<double>> accept(std::span<const float> frame);
    // Scores consecutive frames (frame i = samples [512 i, 512 i + 512), the last zero-padded)
    // with the answers frame-by-frame `accept` would give, state carried between them. A
    // session that runs blocking scores them all in one compute-lane job (no round trip to the
    // loop per frame); others frame by frame.
    QCoro::Task<std::vector<std::optional<double>>> acceptFrames(std::vector<float> samples);
    void resetState();
    QCoro::Task<> unload();

    bool isOpen() const { return _model.isOpen(); }
    bool hasFailed() const { return _failed; }

private:
    QCoro::Task<std::shared_ptr<InferenceSession>> _ensureSession() { return _model.session(); }
    // The session, or null (and failed for good, with a log line) when the model cannot open.
    QCoro::Task<std::shared_ptr<InferenceSession>> _sessionOrFail();

    LazyModel _model;
    bool _failed = false;
    std::array<float, kStateValues> _h{};
    std::array<float, kStateValues> _c{};
    quint64 _stateEpoch = 0;  // bumped by resetState: a run begun before it must not write back
};
