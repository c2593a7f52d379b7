// SPDX-License-Identifier: MIT
// Affect estimates from the "arvomini" model: input "audio" float32 [1, N] of canonical
// 16-kHz mono audio (N >= 16000), output "adv" whose first three values are arousal,
// dominance and valence (each clamped to 0..1 here). Callers pass audio that already went
// through the canonical preprocessing. A failed open marks the service failed for the life of
// the object; every later call answers none at once. Loop-affine; inference runs on the
// compute lane.
//
// Long input runs in chunks (`chunkBounds`: about 2 minutes each, so model memory stays
// bounded whatever the length; anything up to 3 minutes is one run, exactly as before). The
// chunk estimates are averaged weighted by each chunk's speech length (`audibleFrameCount`),
// or by length when no chunk holds audible speech: each value is a per-utterance level, so a
// long recording's is the speech-weighted mean of its parts'.
#pragma once

#include "utils/audio/audio_format.h"
#include "services/affect/av_result.h"
#include "services/audio/sample_source.h"
#include "services/onnx/lazy_model.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

class ArvominiService
{
public:
    static constexpr int kMinSamples = pcm::kSampleRateHz;  // 1 s
    static constexpr int kWindowSamples = 80000;  // 5 s
    static constexpr int kHopSamples = 40000;     // 2.5 s
    static constexpr int kMaxWindows = 24;
    static constexpr double kValenceSdScale = 0.25;
    static constexpr std::int64_t kChunkSamples = 120 * pcm::kSampleRateHz;

    static const std::shared_ptr<ArvominiService> &instance();
    static ModelAsset defaultAsset();

    explicit ArvominiService(ModelAsset asset = defaultAsset());
    explicit ArvominiService(LazyModel::Opener opener);

    // Opens the session unless failed; a failed open sets failed.
    QCoro::Task<> warmUp();
    // One estimate of all samples, without valence confidence. None when failed, when fewer
    // than 16000 samples (the model is not touched), or when a run or its output fails.
    QCoro::Task<std::optional<AvResult>> analyze(std::span<const float> samples);
    // The whole-clip estimate plus a valence confidence from 5-s windows on a 2.5-s hop
    // (at most 24 answering windows): clamp(1 - sd / 0.25, 0, 1), sd the sample standard
    // deviation of the window valences; none with fewer than two. Windows are cut from the
    // first chunk's input and stop at its end.
    QCoro::Task<std::optional<AvResult>> analyzeClip(std::span<const float> samples);
    // The same over a source read one chunk at a time on the compute lane, so a long input is
    // never held whole. The source gives the model's input (already canonical).
    QCoro::Task<std::optional<AvResult>> analyzeClip(SampleSource input);
    QCoro::Task<> unload();

    // Chunk length for long input (tests, measurements); kChunkSamples by default.
    void setChunkSamples(std::int64_t samples) { _chunkSamples = samples; }

    bool isOpen() const { return _model.isOpen(); }
    bool hasFailed() const { return _failed; }

private:
    QCoro::Task<std::shared_ptr<InferenceSession>> _ensureSession() { return _model.session(); }
    QCoro::Task<std::optional<AvResult>> _analyzeOwned(std::vector<float> samples);
    QCoro::Task<std::optional<AvResult>> _estimate(SampleSource input, bool withConfidence);

    LazyModel _model;
    bool _failed = false;
    std::int64_t _chunkSamples = kChunkSamples;
};

// Sample standard deviation of the valences mapped to a confidence; none below two values.
std::optional<double> valenceConfidence(std::span<const double> valences);
