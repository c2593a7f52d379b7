// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/canonical_audio_pipeline.h"

#include "services/wellness/extractors/acoustic_feature_extractor.h"

// Hands each call to a freshly built extractor, so filter and noise state cannot leak from one
// clip into the next.
std::vector<float> CanonicalAudioPipeline::process(std::span<const float> samples)
{
    if (samples.empty()) return {};
    AcousticFeatureExtractor extractor;
    return extractor.preprocessPcm(samples);
}
