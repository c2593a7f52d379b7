// SPDX-License-Identifier: MIT
#include "services/vad/vad_segmenter.h"

std::vector<VadSegment> VadSegmenter::accept(double p)
{
    std::vector<VadSegment> closed;
    const int64_t frameStart = _samplesSeen;
    _samplesSeen += _config.frameSamples;
    const int64_t frameEnd = _samplesSeen;

    // Comparisons with NaN are false, so a NaN frame falls through both branches.
    if (p >= _config.speechThreshold) {
        _silenceStart = 0;
        if (!_inSpeech) {
            _inSpeech = true;
            _segmentStart = frameStart;
        }
    } else if (p < _config.exitThreshold() && _inSpeech) {
        if (_silenceStart == 0) _silenceStart = frameEnd;
        if (frameEnd - _silenceStart >= _config.minSilenceSamples) _closeSegment(_silenceStart, closed);
    }
    if (_inSpeech && frameEnd - _segmentStart > _config.maxSpeechSamples) _closeSegment(frameEnd, closed);
    return closed;
}

std::vector<VadSegment> VadSegmenter::flush()
{
    std::vector<VadSegment> closed;
    if (_inSpeech) _closeSegment(_samplesSeen, closed);
    return closed;
}

void VadSegmenter::_closeSegment(int64_t end, std::vector<VadSegment> &out)
{
    _inSpeech = false;
    _silenceStart = 0;
    if (end - _segmentStart >= _config.minSpeechSamples) out.push_back(VadSegment{_segmentStart, end});
}

std::optional<VadSegment> VadSegmenter::openSegment() const
{
    if (!_inSpeech) return std::nullopt;
    // Every way an open segment closes (silence, the 30-s split, the flush) ends it here or later.
    const int64_t end = _silenceStart != 0 ? _silenceStart : _samplesSeen;
    if (end - _segmentStart < _config.minSpeechSamples) return std::nullopt;
    return VadSegment{_segmentStart, end};
}
