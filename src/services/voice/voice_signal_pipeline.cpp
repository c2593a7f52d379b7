// SPDX-License-Identifier: MIT
#include "services/voice/voice_signal_pipeline.h"

#include "services/affect/arvomini_service.h"
#include "utils/audio/audio_format.h"
#include "utils/files/clip_stream.h"
#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "services/audio/sample_source.h"
#include "utils/audio/wav_file_reader.h"
#include "services/wellness/extractors/acoustic_feature_extractor.h"
#include "services/wellness/extractors/acoustic_feature_extractor_internal.h"

#include "utils/async/compute_lane.h"
#include "utils/diagnostics/log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::int64_t kMinClipSamples = pcm::kSampleRateHz; // 1 s
constexpr std::size_t kBlockSamples = 32 * AcousticFeatureExtractor::kFrameSamples;

// Feeds float samples to the extractor as PCM16 (`_pcm16Bytes`, the `_float32ToPcm16` rule),
// one block at a time; together the blocks frame exactly as one uncapped feed.
class ClipFeeder
{
public:
    explicit ClipFeeder(AcousticFeatureExtractor &extractor) : _extractor(extractor) { _bytes.reserve(2 * kBlockSamples); }

    void push(std::span<const float> samples)
    {
        _bytes.clear();
        extractor_detail::_float32ToPcm16(samples, _bytes);
        _extractor.feedUncapped(_bytes);
        _count += static_cast<std::int64_t>(samples.size());
    }
    std::int64_t count() const { return _count; }

private:
    AcousticFeatureExtractor &_extractor;
    std::vector<std::uint8_t> _bytes;
    std::int64_t _count = 0;
};

struct ClipRead {
    bool decoded = false;
    std::int64_t samples = 0;
    std::string whyNot = "clip does not decode";
};

// The whole clip streamed into the extractor. Throws as analyzeWavClip documents.
ClipRead readClipOnComputeLane(const QString &path, AcousticFeatureExtractor &extractor)
{
    extractor.start();
    ClipFeeder feeder(extractor);
    ClipRead read;
    read.decoded = streamClipFile(
        path, [&feeder](std::span<const float> block) { feeder.push(block); }, read.whyNot);
    read.samples = feeder.count();
    return read;
}

} // namespace

QCoro::Task<VoiceSignals> buildSignalsOnComputeLane(std::shared_ptr<AcousticFeatureExtractor> extractor,
                                                    std::int64_t observationId, std::optional<SpeechWindow> speechBounds)
{
    co_return co_await ComputeLane::instance().run([extractor, observationId, speechBounds] {
        extractor->finalize();
        return extractor->buildSignals(observationId, speechBounds);
    });
}

QCoro::Task<std::optional<VoiceSignals>> analyzeAcoustic(std::shared_ptr<AcousticFeatureExtractor> extractor,
                                                         std::int64_t observationId,
                                                         std::optional<SpeechWindow> speechBounds,
                                                         std::shared_ptr<ArvominiService> affect)
{
    // Features and affect share one noise reduction: the build crops and denoises the frames,
    // then the estimator reads the window's samples from them a chunk at a time (a long
    // recording is never copied whole). Each chunk gets the high-pass again, as the canonical
    // chain gave the already filtered frames: the estimator's low band depends on it. A failed
    // service answers none anyway, so it is not fed.
    std::optional<VoiceSignals> signals = co_await buildSignalsOnComputeLane(extractor, observationId, speechBounds);
    if (signals->durationMs <= 0) co_return std::nullopt;

    std::optional<AvResult> estimate;
    if (speechBounds && affect && !affect->hasFailed()) {
        const auto range = co_await ComputeLane::instance().run([extractor, window = *speechBounds] {
            const auto total = static_cast<std::int64_t>(extractor->frames().size()) * AcousticFeatureExtractor::kFrameSamples;
            const std::int64_t origin = extractor->firstSample();
            const std::int64_t start = std::clamp<std::int64_t>(window.startSample - origin, 0, total);
            return std::make_pair(start, std::clamp<std::int64_t>(window.endSample - origin, start, total));
        });
        SampleSource denoised{range.second - range.first, [extractor, start = range.first](std::int64_t a, std::int64_t b) {
                                  std::vector<float> samples = extractor->samplesInRange(start + a, start + b);
                                  AcousticFeatureExtractor::highPassInPlace(samples);
                                  return samples;
                              }};
        estimate = co_await affect->analyzeClip(std::move(denoised));
    }

    if (!estimate) co_return signals;
    Json map = signals->toMap();
    map["av_arousal"] = estimate->arousal();
    map["av_dominance"] = estimate->dominance();
    map["av_valence"] = estimate->valence();
    map["av_valence_confidence"] = estimate->valenceConfidence() ? Json(*estimate->valenceConfidence()) : Json(nullptr);
    co_return VoiceSignals::fromMap(map);
}

QCoro::Task<std::optional<VoiceSignals>> analyzeAcoustic(std::shared_ptr<AcousticFeatureExtractor> extractor,
                                                         std::int64_t observationId,
                                                         std::optional<SpeechWindow> speechBounds)
{
    co_return co_await analyzeAcoustic(std::move(extractor), observationId, speechBounds, ArvominiService::instance());
}

QCoro::Task<std::optional<VoiceSignals>> analyzeWavClip(QString path, std::int64_t observationId,
                                                        std::shared_ptr<ArvominiService> affect)
{
    if (!QFileInfo::exists(path)) {
        logWarning("⚠️", "voice-signals", QStringLiteral("no clip at %1").arg(path));
        co_return std::nullopt;
    }
    // Reading and decoding the file into a fresh extractor is pure work: on the compute lane.
    auto extractor = std::make_shared<AcousticFeatureExtractor>();
    const ClipRead read = co_await ComputeLane::instance().run([path, extractor] { return readClipOnComputeLane(path, *extractor); });
    if (!read.decoded) {
        logWarning("⚠️", "voice-signals", QStringLiteral("not a readable clip (%1): %2").arg(QString::fromStdString(read.whyNot), path));
        co_return std::nullopt;
    }
    if (read.samples < kMinClipSamples) {
        logWarning("⚠️", "voice-signals", QStringLiteral("clip under 1 s (%1 samples): %2").arg(read.samples).arg(path));
        co_return std::nullopt;
    }
    co_return co_await analyzeAcoustic(extractor, observationId, SpeechWindow{.startSample = 0, .endSample = read.samples},
                                       std::move(affect));
}

QCoro::Task<std::optional<VoiceSignals>> analyzeWavClip(QString path, std::int64_t observationId)
{
    co_return co_await analyzeWavClip(std::move(path), observationId, ArvominiService::instance());
}
