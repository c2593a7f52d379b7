// SPDX-License-Identifier: MIT
// Hysteresis segmenter: per-frame speech probabilities (one per 512-sample frame) to speech
// segments. Enters speech at p >= 0.3, counts silence from the first frame below 0.15, and
// closes a segment after 3 s of silence (at the silence start) or after 30 s of speech.
// Segments shorter than 0.25 s are dropped. Plain C++, no allocation beyond the result.
#pragma once

#include "utils/audio/audio_format.h"

#include <cstdint>
#include <optional>
#include <vector>

struct VadSegment {
    int64_t startSample = 0;  // 16-kHz samples from the start of the utterance
    int64_t endSample = 0;    // exclusive

    bool operator==(const VadSegment &) const = default;
};

struct VadSegmenterConfig {
    double speechThreshold = 0.3;
    // Exit threshold = speech threshold - 0.15, never below 0.
    double exitThreshold() const { return speechThreshold - 0.15 > 0.0 ? speechThreshold - 0.15 : 0.0; }
    int64_t minSilenceSamples = 48000;  // 3.0 s
    int64_t minSpeechSamples = 4000;    // 0.25 s
    int64_t maxSpeechSamples = 480000;  // 30.0 s
    int64_t frameSamples = 512;         // 32 ms
    int sampleRateHz = pcm::kSampleRateHz;
};

class VadSegmenter
{
public:
    explicit VadSegmenter(VadSegmenterConfig config = {}) : _config(config) {}

    // One frame's probability; returns the 0, 1 or 2 segments this frame closed. Probabilities
    // in [exit, speech) and NaN change nothing.
    std::vector<VadSegment> accept(double probability);
    // Closes an open segment at the samples seen (kept only if long enough).
    std::vector<VadSegment> flush();

    // The open segment once it is sure to be kept: its start, and the earliest its end can be
    // (the silence start while silence is pending, else the samples seen). None otherwise.
    std::optional<VadSegment> openSegment() const;

    int64_t samplesSeen() const { return _samplesSeen; }
    bool inSpeech() const { return _inSpeech; }

private:
    void _closeSegment(int64_t end, std::vector<VadSegment> &out);

    VadSegmenterConfig _config;
    bool _inSpeech = false;
    int64_t _segmentStart = 0;
    int64_t _silenceStart = 0;  // 0 = none
    int64_t _samplesSeen = 0;
};
