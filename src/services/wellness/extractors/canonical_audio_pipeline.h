// SPDX-License-Identifier: MIT
// The system's one canonical preprocessing chain for model inputs (speaker embedding, affect):
// 50-Hz DC high-pass, 30-ms framing and spectral noise reduction, exactly as the acoustic
// feature extractor applies them, so enrolment clips, live windows and whole check-ins are
// compared on equal terms. Stateless and synchronous.
#pragma once

#include <span>
#include <vector>

class CanonicalAudioPipeline
{
public:
    // Float samples in −1..1 at 16 kHz → canonical audio, ⌊n / 480⌋ · 480 samples (a trailing
    // incomplete 30-ms frame is dropped; empty for n < 480). Each call starts from fresh filter
    // and noise state, so equal inputs give equal outputs.
    static std::vector<float> process(std::span<const float> samples);
};
