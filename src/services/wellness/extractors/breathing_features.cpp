// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/breathing_features.h"

#include "services/wellness/extractors/breathing_features_internal.h"

#include "services/patterns/stats/sample_stats.h"

#include <algorithm>
#include <cmath>

namespace breathing_detail {

std::vector<FrameSpan> _gapsFromRms(std::span<const double> frameRms, int first, int last, double threshold)
{
    std::vector<FrameSpan> gaps;
    // −1 means that no silent run is open.
    int runStart = -1;
    for (int i = first; i <= last; ++i) {
        const bool voiced = frameRms[static_cast<size_t>(i)] > threshold;
        if (!voiced) {
            if (runStart < 0) runStart = i;
        } else if (runStart >= 0) {
            gaps.push_back({.end = i - 1, .start = runStart});
            runStart = -1;
        }
    }
    // A run still open at the last frame is left out. The caller passes a voiced first and last
    // frame, so there each gap lies between two voiced frames.
    return gaps;
}

std::optional<double> _slope(std::span<const double> t, std::span<const double> y)
{
    const size_t n = std::min(t.size(), y.size());
    if (n < static_cast<size_t>(kMinSlopePoints)) return std::nullopt;
    double st = 0.0, sy = 0.0, sty = 0.0, stt = 0.0;
    for (size_t i = 0; i < n; ++i) {
        st += t[i];
        sy += y[i];
        sty += t[i] * y[i];
        stt += t[i] * t[i];
    }
    const double dn = static_cast<double>(n);
    const double denominator = dn * stt - st * st;
    // The denominator is zero when all times coincide, where no slope exists; the small limit also
    // catches rounding residue.
    if (std::abs(denominator) < 1e-12) return std::nullopt;
    return (dn * sty - st * sy) / denominator;
}

} // namespace breathing_detail

using namespace breathing_detail;

BreathEnvelope breathEnvelope(std::span<const FrameSpan> groups, std::span<const double> f0PerFrame,
                              std::span<const double> frameRms)
{
    if (groups.empty()) return {};
    std::vector<double> pitchSlopes, levelSlopes;
    std::vector<double> pitchT, pitchY, levelT, levelY;
    const int rmsCount = static_cast<int>(frameRms.size());
    const int f0Count = static_cast<int>(f0PerFrame.size());
    // Each group is fitted on its own and the slopes are then averaged without weights, so a long
    // group counts no more than a short one.
    for (const FrameSpan &g : groups) {
        pitchT.clear();
        pitchY.clear();
        levelT.clear();
        levelY.clear();
        for (int q = std::max(g.start, 0); q <= g.end && q < rmsCount; ++q) {
            // Time is in seconds from the group's own start, 0.03 s per frame, so slopes come out
            // per second.
            const double t = (q - g.start) * 0.03;
            // Frames without a pitch are left out of the pitch fit but keep their place in time,
            // so the points on either side stay correctly spaced. The level fit below uses every
            // frame.
            if (q < f0Count && f0PerFrame[static_cast<size_t>(q)] > 0.0) {
                pitchT.push_back(t);
                pitchY.push_back(f0PerFrame[static_cast<size_t>(q)]);
            }
            levelT.push_back(t);
            levelY.push_back(frameRms[static_cast<size_t>(q)]);
        }
        // A group with too few points gives no slope and does not enter the average. Pitch and
        // level are decided separately, so a group may count for only one.
        if (const auto s = _slope(pitchT, pitchY)) pitchSlopes.push_back(*s);
        if (const auto s = _slope(levelT, levelY)) levelSlopes.push_back(*s);
    }
    return {.meanF0Slope = sampleMean(pitchSlopes), .meanRmsSlope = sampleMean(levelSlopes)};
}

RespiratoryFeatures computeRespiratoryFeatures(std::span<const double> f0PerFrame,
                                               std::span<const std::vector<int16_t>> frames,
                                               std::span<const double> frameRms, int wordEstimate,
                                               double silenceThreshold)
{
    // The RMS list is parallel to the frames; a shorter one bounds the walk.
    const int n = static_cast<int>(std::min(frames.size(), frameRms.size()));
    if (n == 0) return {};

    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        if (frameRms[static_cast<size_t>(i)] > silenceThreshold) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // Nothing can be measured when no frame is voiced, or when just one is.
    if (first < 0 || first >= last) return {};

    const double spanMs = static_cast<double>(last - first + 1) * kBreathFrameMs;
    if (spanMs < kMinVoicedSpanMs) return {};

    double voicedSum = 0.0;
    int voicedCount = 0;
    for (int i = first; i <= last; ++i) {
        const double r = frameRms[static_cast<size_t>(i)];
        if (r > silenceThreshold) {
            voicedSum += r;
            ++voicedCount;
        }
    }
    // The first and last frames are both voiced, so the count is at least 2. The negated test also
    // turns away a NaN mean.
    if (!(voicedSum / voicedCount > 0.0)) return {};

    std::vector<FrameSpan> groups;
    std::vector<double> groupMs, pauseMs;
    int cursor = first;
    for (const FrameSpan &gap : _gapsFromRms(frameRms, first, last, silenceThreshold)) {
        const int length = gap.end - gap.start + 1;
        // A gap outside the limits does not end the group: the cursor stays put, and the gap's
        // frames become part of the group's duration.
        if (length < kMinBreathPauseFrames || length > kMaxBreathPauseFrames) continue;
        // With the cursor at 0 and an accepted gap over frames 40 to 59, the group is frames 0 to
        // 39, its duration 40 frames, the pause 20 frames, and the next group starts at 60.
        groups.push_back({.end = gap.start - 1, .start = cursor});
        groupMs.push_back(static_cast<double>(gap.start - cursor) * kBreathFrameMs);
        pauseMs.push_back(static_cast<double>(length) * kBreathFrameMs);
        cursor = gap.end + 1;
    }
    // The stretch after the last accepted gap is closed here, so there is always one group more
    // than there are pauses, and at least one.
    groups.push_back({.end = last, .start = cursor});
    groupMs.push_back(static_cast<double>(last - cursor + 1) * kBreathFrameMs);

    RespiratoryFeatures out;
    const std::optional<double> meanGroupMs = sampleMean(groupMs);
    // When groups are too short on average, only the breath rate is withheld; the other measures
    // are still filled. Otherwise it is pauses per minute of voiced span: 5 pauses in 30 s give
    // 10.
    if (meanGroupMs && *meanGroupMs >= kMinMeanBreathGroupMs)
        out.breathRatePerMin = static_cast<double>(pauseMs.size()) / (spanMs / 60000.0);
    if (wordEstimate >= 1) out.wordsPerBreathGroup = static_cast<double>(wordEstimate) / static_cast<double>(groups.size());
    out.meanBreathGroupDurationMs = meanGroupMs;
    out.breathGroupVariability = sampleStdDev(groupMs);
    out.meanBreathPauseDurationMs = sampleMean(pauseMs);
    // The slopes use these same groups, so short gaps inside a group take part in its level fit.
    const BreathEnvelope envelope = breathEnvelope(groups, f0PerFrame, frameRms);
    out.f0DeclinationRate = envelope.meanF0Slope;
    out.rmsDecayRate = envelope.meanRmsSlope;
    return out;
}
