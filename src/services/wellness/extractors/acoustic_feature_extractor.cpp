// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic_feature_extractor.h"

#include "models/voice_signals.h"
#include "utils/audio/pcm_wav.h"
#include "utils/audio/round_half_away.h"
#include "services/wellness/extractors/acoustic/per_frame_aggregate.h"
#include "services/wellness/extractors/acoustic_feature_extractor_internal.h"
#include "services/wellness/extractors/breathing_features.h"
#include "services/patterns/stats/sample_stats.h"

#include <algorithm>
#include <cstring>

namespace extractor_detail {

double _silenceThreshold(std::span<const double> frameRms)
{
    constexpr double kFloor = AcousticFeatureExtractor::kSilenceFloor;
    if (frameRms.empty()) return kFloor;
    // NaN has no place in an ordering, so it must not reach nth_element. A NaN threshold makes
    // every later "rms > threshold" test false, so no frame counts as voiced.
    if (std::any_of(frameRms.begin(), frameRms.end(), [](double v) { return std::isnan(v); })) return NAN;
    std::vector<double> sorted(frameRms.begin(), frameRms.end());
    const auto n = static_cast<std::ptrdiff_t>(sorted.size());
    // The percentile is a plain rank without interpolation: 10 frames give k = 2, the third
    // smallest value, and 4 frames give k = 0, the smallest.
    const std::ptrdiff_t k = std::clamp<std::ptrdiff_t>(
        static_cast<std::ptrdiff_t>(std::floor(static_cast<double>(n) * AcousticFeatureExtractor::kSilencePercentile)), 0, n - 1);
    // Works on the copy, since nth_element reorders and the RMS list must stay in frame order.
    std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
    return std::max(sorted[static_cast<size_t>(k)], kFloor);
}

PauseScan _scanFrames(std::span<const double> frameRms, double threshold, int minPauseFrames)
{
    // The comparison is strict: a frame exactly at the threshold is silent.
    const auto voiced = [&](size_t i) { return frameRms[i] > threshold; };
    size_t first = 0;
    while (first < frameRms.size() && !voiced(first)) ++first;
    // Besides giving zero counts for an all-silent list, this exit guarantees the backward search
    // for the last voiced frame will stop.
    if (first == frameRms.size()) return {};
    size_t last = frameRms.size() - 1;
    while (!voiced(last)) --last;

    PauseScan scan;
    int silentRun = 0;
    for (size_t i = first; i <= last; ++i) {
        if (!voiced(i)) {
            ++silentRun;
            continue;
        }
        // A silent run is judged when the next voiced frame ends it. With a minimum of 12, one
        // voiced frame, 12 silent, one voiced, 5 silent, one voiced gives 1 pause of 12 frames and
        // 3 voiced frames; the 5-frame run is counted nowhere.
        if (silentRun >= minPauseFrames) {
            ++scan.pauseCount;
            scan.pauseFrames += silentRun;
        }
        silentRun = 0;
        ++scan.voicedFrames;
    }
    return scan;
}

int countSyllableNuclei(std::span<const double> frameRms)
{
    const size_t n = frameRms.size();
    if (n < 3) return 0;
    std::vector<double> db(n);
    // The offset turns a zero RMS into −180 dB instead of minus infinity, which would spoil the
    // median and the differences.
    for (size_t i = 0; i < n; ++i) db[i] = 20.0 * std::log10(frameRms[i] + 1e-9);

    std::vector<double> sorted(db);
    // For an even count this picks the upper of the two middle values, not their average.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 2), sorted.end());
    const double median = sorted[n / 2];
    const double maximum = *std::max_element(db.begin(), db.end());
    // The bar adapts to the recording's own level range: a median of −40 dB and a maximum of −20
    // dB put it at −33 dB.
    const double peakThreshold = median + 0.35 * (maximum - median);

    int count = 0;
    double runningMin = db[0];
    // The first and last frames lack a neighbour on one side, so they can never be nuclei.
    for (size_t i = 1; i + 1 < n; ++i) {
        if (db[i] < runningMin) runningMin = db[i];
        // Strict on the left but not on the right, so a flat top of equal frames counts once, at
        // its first frame.
        if (db[i] > db[i - 1] && db[i] >= db[i + 1] && db[i] > peakThreshold && db[i] - runningMin >= 2.0) {
            ++count;
            // Restarting from the peak makes the next nucleus need its own dip: after a peak at
            // −20 dB, a fall to −21.5 dB and back rises only 1.5 dB and is not counted.
            runningMin = db[i];
        }
    }
    return count;
}

int wordEstimate(int syllables) { return static_cast<int>(std::lround(syllables / 1.4)); }

void _float32ToPcm16(std::span<const float> samples, std::vector<std::uint8_t> &out)
{
    const size_t at = out.size();
    out.resize(at + 2 * samples.size());
    std::uint8_t *p = out.data() + at;
    for (float x : samples) {
        // NaN is replaced before the clamp because std::clamp would let it through.
        const double v = std::isnan(x) ? 1.0 : std::clamp(static_cast<double>(x), -1.0, 1.0);
        const std::int16_t s = pcm::roundToInt16(v * 32767.0);  // std::lround: |v · 32767| <= 32767
        // Going through the unsigned type makes the byte split well defined. An input of −1
        // becomes −32767, bits 0x8001, stored as 01 then 80.
        const auto u = static_cast<std::uint16_t>(s);
        *p++ = static_cast<std::uint8_t>(u & 0xFF);
        *p++ = static_cast<std::uint8_t>(u >> 8);
    }
}

} // namespace extractor_detail

using namespace extractor_detail;

namespace {

constexpr int kN = AcousticFeatureExtractor::kFrameSamples;

// Integer division rounding towards −∞, so a range wholly before sample 0 keeps no frame.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates towards zero, so −1 / 480 gives 0. The correction applies only when
    // there is a remainder and the signs differ, turning it into −1.
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Measured on the stored integer samples, then divided by 32768 so the result is on the same
// full-scale-1 range as the threshold.
double frameRmsOf(const std::vector<std::int16_t> &frame)
{
    if (frame.empty()) return 0.0;
    double ss = 0.0;
    for (std::int16_t s : frame) ss += static_cast<double>(s) * s;
    return std::sqrt(ss / static_cast<double>(frame.size())) / 32768.0;
}

} // namespace

AcousticFeatureExtractor::AcousticFeatureExtractor() = default;

void AcousticFeatureExtractor::start()
{
    _frames.clear();
    _frameRms.clear();
    _pending.clear();
    // Clearing the filter memory keeps the end of an earlier recording out of the first samples of
    // the next.
    _hpPrevIn = 0.0;
    _hpPrevOut = 0.0;
    _firstSample = 0;
    _startTime = std::chrono::system_clock::now();
    _endTime.reset();
}

void AcousticFeatureExtractor::feed(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || !_startTime || _frames.size() >= static_cast<size_t>(_maxBufferedFrames)) return;
    _appendFrames(bytes);
}

void AcousticFeatureExtractor::feedUncapped(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || !_startTime) return;
    _appendFrames(bytes);
}

void AcousticFeatureExtractor::_appendFrames(std::span<const std::uint8_t> bytes)
{
    // Complete the pending frame first, then frame straight from the chunk (no joined copy).
    if (!_pending.empty()) {
        // Takes no more than the frame still lacks. Counting bytes rather than samples lets a
        // chunk end in the middle of a sample.
        const size_t take = std::min(bytes.size(), static_cast<size_t>(_frameBytes) - _pending.size());
        _pending.insert(_pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        // The chunk is used up here. Going on would reach the assign at the end, which would
        // replace the bytes just collected with nothing.
        if (_pending.size() < static_cast<size_t>(_frameBytes)) return;
        _appendFrame(_pending.data());
        _pending.clear();
    }
    const size_t whole = bytes.size() / _frameBytes;
    for (size_t f = 0; f < whole; ++f) _appendFrame(bytes.data() + f * _frameBytes);
    // The tail is shorter than one frame and replaces a buffer that is empty by now. A 2000-byte
    // chunk with nothing pending gives two 960-byte frames and leaves 80 bytes.
    _pending.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole * _frameBytes), bytes.end());
}

void AcousticFeatureExtractor::_appendFrame(const std::uint8_t *frameBytes)
{
    std::vector<std::int16_t> frame(kN);
    double ss = 0.0;
    // The filter state comes from the previous frame and is written back after the loop, so the
    // filter runs over the stream without a seam at frame boundaries.
    double x1 = _hpPrevIn, y1 = _hpPrevOut;
    for (int i = 0; i < kN; ++i) {
        // The integer sample (what pcm16BytesToFloat32 gives, times 32768: exact).
        const auto u = static_cast<std::uint16_t>(frameBytes[2 * i] | (frameBytes[2 * i + 1] << 8));
        const double x = static_cast<std::int16_t>(u);
        // A steady offset fades away: a constant input of 1000 gives 1000, then about 981, then
        // 962. The unrounded y feeds the next step, so rounding to 16 bits does not build up in
        // the filter.
        const double y = x - x1 + _hpR * y1;
        x1 = x;
        y1 = y;
        ss += y * y;
        frame[static_cast<size_t>(i)] = pcm::roundToInt16(y);
    }
    _hpPrevIn = x1;
    _hpPrevOut = y1;
    _frames.push_back(std::move(frame));
    // Each frame gets its RMS entry at the same index; the later steps rely on the two lists being
    // parallel. This value uses the unrounded output, while _recomputeFrameRms works from the
    // stored integers.
    _frameRms.push_back(std::sqrt(ss / kN) / 32768.0);
}

void AcousticFeatureExtractor::finalize()
{
    if (!_endTime) _endTime = std::chrono::system_clock::now();
}

void AcousticFeatureExtractor::_recomputeFrameRms()
{
    if (_frames.empty()) {
        _frameRms.clear();
        return;
    }
    if (_frameRms.size() != _frames.size()) _frameRms.assign(_frames.size(), 0.0);
    for (size_t i = 0; i < _frames.size(); ++i) _frameRms[i] = frameRmsOf(_frames[i]);
}

// Keeps every frame that the range touches, even partly: samples 500 to 1000 keep frames 1 and 2,
// and _firstSample moves on by 480. An empty or reversed range leaves the buffer as it is.
void AcousticFeatureExtractor::_cropToSampleRange(std::int64_t start, std::int64_t end)
{
    if (_frames.empty() || start >= end) return;
    const auto n = static_cast<std::int64_t>(_frames.size());
    const std::int64_t first = std::clamp<std::int64_t>(floorDiv(start, kN), 0, n);
    // The end is exclusive, so the last sample wanted is end − 1: an end of 960 stops at frame 1.
    // The lower limit of −1 lets a range wholly before sample 0 come out as last < first.
    const std::int64_t last = std::clamp<std::int64_t>(floorDiv(end - 1, kN), -1, n - 1);
    _firstSample += first * kN;
    if (last < first) {
        _frames.clear();
        _frameRms.clear();
        return;
    }
    // The tail goes first, because removing the front would shift the index that last refers to.
    _frames.erase(_frames.begin() + last + 1, _frames.end());
    _frameRms.erase(_frameRms.begin() + std::min<std::int64_t>(last + 1, static_cast<std::int64_t>(_frameRms.size())),
                    _frameRms.end());
    _frames.erase(_frames.begin(), _frames.begin() + first);
    _frameRms.erase(_frameRms.begin(), _frameRms.begin() + std::min<std::int64_t>(first, static_cast<std::int64_t>(_frameRms.size())));
}

void AcousticFeatureExtractor::_denoiseFrames()
{
    if (_frames.empty()) return;
    if (!_noiseReducer) _noiseReducer.emplace(NoiseReducerParams{});
    _noiseReducer->denoiseInPlace(_frames);
    // Denoising changed the samples, so the levels taken while framing no longer describe them.
    _recomputeFrameRms();
}

int AcousticFeatureExtractor::estimateSyllableCount() const { return countSyllableNuclei(_frameRms); }

// Positions count from the start of the buffer as it is now; after a crop, sample 0 here is the
// one that firstSample() reports.
std::vector<float> AcousticFeatureExtractor::samplesInRange(std::int64_t start, std::int64_t end) const
{
    const auto total = static_cast<std::int64_t>(_frames.size()) * kN;
    start = std::clamp<std::int64_t>(start, 0, total);
    // Using the clamped start as the lower limit turns a reversed range into an empty result
    // instead of a negative size.
    end = std::clamp<std::int64_t>(end, start, total);
    std::vector<float> out(static_cast<size_t>(end - start));
    for (std::int64_t s = start; s < end; ++s)
        out[static_cast<size_t>(s - start)] =
            static_cast<float>(_frames[static_cast<size_t>(s / kN)][static_cast<size_t>(s % kN)] / 32768.0);
    return out;
}

void AcousticFeatureExtractor::highPassInPlace(std::span<float> samples)
{
    double x1 = 0.0, y1 = 0.0;
    for (float &sample : samples) {
        // Filtering in integer units lets the output be rounded to whole 16-bit steps. The state
        // is local, so a call neither reads nor disturbs a running stream.
        const double x = static_cast<double>(sample) * 32768.0;
        const double y = x - x1 + _hpR * y1;
        x1 = x;
        y1 = y;
        // The clamp keeps peaks raised by the filter within the 16-bit range, so results lie
        // between −1 and 32767/32768.
        sample = static_cast<float>(std::clamp(pcm::roundHalfAway(y), -32768.0, 32767.0) / 32768.0);
    }
}

std::vector<float> AcousticFeatureExtractor::preprocessPcm(std::span<const float> samples)
{
    start();
    // Converted and framed in blocks: the same framing as one `feed` of all the bytes, without
    // a second full copy of a long input.
    constexpr size_t kBlockSamples = 64 * kN;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * kBlockSamples);
    _frames.reserve(samples.size() / kN);
    _frameRms.reserve(samples.size() / kN);
    for (size_t at = 0; at < samples.size(); at += kBlockSamples) {
        bytes.clear();
        _float32ToPcm16(samples.subspan(at, std::min(kBlockSamples, samples.size() - at)), bytes);
        // A clip may be longer than the live limit of 2333 frames, so the uncapped path is needed.
        // Each full block is 64 whole frames and leaves nothing pending; a remainder shorter than
        // a frame after the last block is not returned.
        feedUncapped(bytes);
    }
    finalize();
    // Runs once over the complete list, after framing, so the reducer gets the clip in one call.
    _denoiseFrames();

    std::vector<float> out;
    out.reserve(_frames.size() * kN);
    for (const auto &frame : _frames)
        for (std::int16_t s : frame) out.push_back(static_cast<float>(s / 32768.0));
    return out;
}

VoiceSignals AcousticFeatureExtractor::buildSignals(std::int64_t observationId, std::optional<SpeechWindow> speechBounds)
{
    finalize();
    // The order matters: cropping first means the reducer sees only the kept frames, and the
    // threshold below is then taken from the denoised levels.
    if (speechBounds) _cropToSampleRange(speechBounds->startSample, speechBounds->endSample);
    _denoiseFrames();

    // This one threshold also goes to the voice aggregates and the breath analysis, so all of them
    // start from the same voiced limit.
    const double threshold = _silenceThreshold(_frameRms);
    const PauseScan scan = _scanFrames(_frameRms, threshold, kMinPauseFrames);
    const int words = wordEstimate(estimateSyllableCount());
    const auto n = static_cast<std::int64_t>(_frames.size());

    VoiceSignals s;
    s.observationId = observationId;
    s.durationMs = n * kFrameMs;
    s.wordCount = 0;
    s.speechMs = static_cast<std::int64_t>(scan.voicedFrames) * kFrameMs;
    // The rate is over voiced time only, silent frames left out: 12 words in 100 voiced frames (3
    // s) give 4 words per second.
    if (s.speechMs > 0) s.wordsPerSec = words / (static_cast<double>(s.speechMs) / 1000.0);
    s.pauseCount = scan.pauseCount;
    s.pauseMsTotal = static_cast<std::int64_t>(scan.pauseFrames) * kFrameMs;
    if (n > 0) {
        // The two ratios need not add up to 1: silence at either end and gaps too short to be
        // pauses count in the duration but in neither numerator.
        s.pauseRatio = static_cast<double>(s.pauseMsTotal) / static_cast<double>(s.durationMs);
        s.voicedRatio = static_cast<double>(s.speechMs) / static_cast<double>(s.durationMs);
        s.rmsMean = sampleMean(_frameRms);
        s.rmsVariability = sampleStdDev(_frameRms);
    }

    const acoustic::PerFrameAggregate agg = acoustic::aggregatePerVoicedFrame(_frames, _frameRms, kFrameSamples, threshold);
    s.f0MeanHz = agg.f0MeanHz;
    s.f0VarProsodic = agg.f0VarProsodic;
    s.f0VarPerturbation = agg.f0VarPerturbation;
    s.cpp = agg.cpp;
    s.zcrMean = agg.zcrMean;
    s.spectralCentroidMean = agg.spectralCentroidMean;
    s.spectralTilt = agg.spectralTilt;
    s.hnr = agg.hnr;
    s.mfccVariability = agg.mfccVariability;
    s.vowelSpaceArea = agg.vowelSpaceArea;
    s.formantDispersion = agg.formantDispersion;
    s.alphaRatio = agg.alphaRatio;
    s.hammarbergIndex = agg.hammarbergIndex;
    // The level variation is made relative to the mean, which must be positive for the division to
    // make sense.
    if (s.rmsMean && *s.rmsMean > 0.0 && s.rmsVariability) s.rmsCv = *s.rmsVariability / *s.rmsMean;

    const RespiratoryFeatures r = computeRespiratoryFeatures(agg.perFrameF0, _frames, _frameRms, words, threshold);
    s.breathRatePerMin = r.breathRatePerMin;
    s.wordsPerBreathGroup = r.wordsPerBreathGroup;
    s.meanBreathGroupDurationMs = r.meanBreathGroupDurationMs;
    s.breathGroupVariability = r.breathGroupVariability;
    s.meanBreathPauseDurationMs = r.meanBreathPauseDurationMs;
    s.f0DeclinationRate = r.f0DeclinationRate;
    s.rmsDecayRate = r.rmsDecayRate;
    s.extractedAt = Clock::now();
    return s;
}
