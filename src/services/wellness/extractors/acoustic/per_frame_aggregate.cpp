// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic/per_frame_aggregate.h"

#include "services/audio/fft.h"
#include "services/audio/fft_internal.h"
#include "services/wellness/extractors/acoustic/cepstral_peak.h"
#include "services/wellness/extractors/acoustic/formant_tracker.h"
#include "services/wellness/extractors/acoustic/frame_measures.h"
#include "services/wellness/extractors/acoustic/hnr_estimator.h"
#include "services/wellness/extractors/acoustic/mfcc.h"
#include "services/wellness/extractors/acoustic/per_frame_aggregate_internal.h"
#include "services/wellness/extractors/acoustic/pitch_yin.h"
#include "services/wellness/extractors/acoustic/spectral_shape.h"

#include "services/patterns/stats/sample_stats.h"

#include <algorithm>
#include <cmath>

namespace acoustic {

namespace detail {

// Reduces a recording to one set of voice measures. aggregatePerVoicedFrame() drops quiet and
// clipped frames, runs the estimators on each remaining frame, and gathers the results in running
// means or, where a spread is needed later, in lists. After the loop, movingAverage() splits the
// pitch list into a slow contour and the deviations from it, and the formant and MFCC lists are
// summarised. Estimators, transforms and the magnitude buffer are created once and reused by all
// frames, so frames are handled one after another.
std::vector<double> movingAverage(std::span<const double> values, int radius)
{
    const int n = static_cast<int>(values.size());
    std::vector<double> out(values.size());
    for (int i = 0; i < n; ++i) {
        // At i = 0 with radius 3 and ten values the window is 0 … 3, so the sum is divided by 4
        // rather than 7.
        const int lo = std::max(0, i - radius), hi = std::min(n - 1, i + radius);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j) sum += values[static_cast<size_t>(j)];
        out[static_cast<size_t>(i)] = sum / (hi - lo + 1);
    }
    return out;
}

} // namespace detail

namespace {

// Mean of kept values in frame order, without storing them.
struct RunningMean {
    // Each measure has its own count, so a frame where one measure is none does not lower that
    // measure's mean or affect the others.
    double sum = 0.0;
    int count = 0;
    void add(std::optional<double> v)
    {
        if (!v) return;
        sum += *v;
        ++count;
    }
    std::optional<double> value() const { return count > 0 ? std::optional<double>(sum / count) : std::nullopt; }
};

} // namespace

PerFrameAggregate aggregatePerVoicedFrame(std::span<const std::vector<int16_t>> frames, std::span<const double> frameRms,
                                          int frameLength, double silenceThreshold)
{
    if (frames.empty()) return {};
    dsp_detail::clearUpperVectorState();
    const int spectrumSize = Fft::nextPow2(frameLength);
    // For 480-sample frames the sizes are 512, 512 and 1024. The HNR transform is twice as long
    // because its estimator refuses anything shorter than two frames.
    Fft spectrumFft(spectrumSize), cppFft(spectrumSize), hnrFft(Fft::nextPow2(2 * frameLength));
    Mfcc mfcc(spectrumSize);
    FormantTracker formants(frameLength);
    HnrEstimator hnr(frameLength);
    PitchEstimator pitch(frameLength);

    std::vector<double> f0Track(frames.size(), 0.0);
    std::vector<double> magnitudes(static_cast<size_t>(spectrumSize / 2 + 1));
    std::vector<double> f0s, f1s, f2s;
    std::vector<MfccVector> mfccs;
    f0s.reserve(frames.size());
    f1s.reserve(frames.size());
    f2s.reserve(frames.size());
    mfccs.reserve(frames.size());
    RunningMean zcr, centroid, tilt, alpha, hammarberg, hnrMean, cppMean;
    int counted = 0;

    for (size_t i = 0; i < frames.size(); ++i) {
        const std::span<const int16_t> frame(frames[i]);
        // A frame with no entry in frameRms gets NaN, which fails the comparison below, so it is
        // kept unless clipped.
        const double rms = i < frameRms.size() ? frameRms[i] : NAN;
        if (rms <= silenceThreshold || isFrameClipped(frame)) continue;
        ++counted;
        zcr.add(zeroCrossingRate(frame));
        // Must come before the spectral measures and the MFCCs, which all read this one spectrum.
        // magnitudes is separate from the transform's scratch arrays, which the formant step
        // overwrites later.
        frameMagnitude(frame, spectrumFft, magnitudes);
        centroid.add(spectralCentroid(magnitudes));
        tilt.add(spectralTilt(magnitudes));
        alpha.add(alphaRatioFromMag(magnitudes));
        hammarberg.add(hammarbergFromMag(magnitudes));
        // The vector is filled in place at the list's end and removed again if the frame has no
        // energy, so mfccs holds only measured frames.
        if (!mfcc.coefficients(magnitudes, mfccs.emplace_back())) mfccs.pop_back();
        hnrMean.add(hnr.estimate(frame, hnrFft));
        if (const std::optional<FormantPair> f = formants.estimate(frame, spectrumFft)) {
            // Both values are added together, keeping f1s and f2s the same length and paired by
            // index.
            f1s.push_back(f->f1Hz);
            f2s.push_back(f->f2Hz);
        }
        if (const std::optional<double> f0 = pitch.estimate(frame)) {
            // f0s closes the gaps between pitched frames, while f0Track keeps the frame's index
            // and leaves 0 where no pitch was found.
            f0s.push_back(*f0);
            f0Track[i] = *f0;
        }
        cppMean.add(cepstralPeakProminence(frame, cppFft));
    }
    if (counted == 0) return {};

    PerFrameAggregate out;
    out.zcrMean = zcr.value();
    out.spectralCentroidMean = centroid.value();
    out.f0MeanHz = sampleMean(f0s);
    if (f0s.size() >= 3) {
        // Smoothing runs over the gapless list, so neighbours may lie apart in time. For 100, 110,
        // 120 every window covers all three values: smooth is 110 throughout and the residuals are
        // −10, 0, 10, so all the spread counts as perturbation.
        const std::vector<double> smooth = detail::movingAverage(f0s, 3);
        std::vector<double> residual(f0s.size());
        for (size_t i = 0; i < f0s.size(); ++i) residual[i] = f0s[i] - smooth[i];
        out.f0VarProsodic = sampleStdDev(smooth);
        out.f0VarPerturbation = sampleStdDev(residual);
    }
    out.cpp = cppMean.value();
    out.spectralTilt = tilt.value();
    out.hnr = hnrMean.value();
    out.mfccVariability = mfccVariability(mfccs);
    const VowelSpace vs = vowelSpaceFeatures(f1s, f2s);
    out.vowelSpaceArea = vs.vowelSpaceArea;
    out.formantDispersion = vs.formantDispersion;
    out.alphaRatio = alpha.value();
    out.hammarbergIndex = hammarberg.value();
    out.perFrameF0 = std::move(f0Track);
    return out;
}

} // namespace acoustic
