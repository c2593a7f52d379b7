// SPDX-License-Identifier: MIT
#include "services/wellness/extractors/acoustic_feature_extractor.h"

#include "models/voice_signals.h"
#include "services/wellness/extractors/acoustic_feature_extractor_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace extractor_detail;

namespace {

// Drives the extractor the way a recording does: start(), then feed() with 16-bit PCM bytes in
// chunks, then buildSignals() for the summary. Feeding high-passes the samples, stores them as
// 480-sample frames with one RMS value per frame, and keeps a partial frame's bytes for the next
// call. The later tests check the steps behind the summary on hand-made RMS lists, where the
// results can be counted: silence threshold, pause scan and syllable peaks. Others check which
// summary fields stay empty when the audio cannot support them.
constexpr int kN = AcousticFeatureExtractor::kFrameSamples;

// Writes each sample low byte first. The cast to uint16_t keeps the shift free of sign bits: -2 is
// 0xFFFE and becomes FE, FF.
std::vector<uint8_t> givenPcm(const std::vector<int16_t> &samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return bytes;
}

// A 200-Hz tone with 12-Hz syllable-like bursts every 250 ms, silences given in frames.
std::vector<int16_t> givenVoice(int frames, double amplitude = 8000.0)
{
    std::vector<int16_t> s(static_cast<size_t>(frames) * kN);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        // The envelope swings between 0.1 and 1.0 four times a second, so the level dips between
        // bursts but the tone never stops.
        const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t);
        s[i] = static_cast<int16_t>(amplitude * env * std::sin(2 * M_PI * 200.0 * t));
    }
    return s;
}

std::vector<int16_t> givenWhiteNoise(size_t samples, double sd = 3000.0)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> d(0.0, sd);
    std::vector<int16_t> s(samples);
    // Clamped before the cast, because converting a double outside the int16_t range is undefined.
    // A draw past ±32000 becomes a clipped sample.
    for (auto &x : s) x = static_cast<int16_t>(std::clamp(d(rng), -32000.0, 32000.0));
    return s;
}

// Most tests need a started extractor, since feed() ignores audio that arrives before start().
AcousticFeatureExtractor givenStarted()
{
    AcousticFeatureExtractor e;
    e.start();
    return e;
}

} // namespace

TEST(AcousticFeatureExtractor, Feed_PartialChunks_FramesAndPendingBytes)
{
    AcousticFeatureExtractor e = givenStarted();
    // A frame is 480 samples or 960 bytes, so 1000 bytes give one frame and leave 40. The next 920
    // bytes complete the second frame exactly.
    e.feed(std::vector<uint8_t>(1000, 0));
    EXPECT_EQ(e.frames().size(), 1u);
    EXPECT_EQ(e.pendingByteCount(), 40u);
    e.feed(std::vector<uint8_t>(920, 0));
    EXPECT_EQ(e.frames().size(), 2u);
    EXPECT_EQ(e.pendingByteCount(), 0u);
    EXPECT_EQ(e.frameRms().size(), 2u);
}

TEST(AcousticFeatureExtractor, Feed_BeforeStartOrEmpty_Ignored)
{
    AcousticFeatureExtractor e;
    // Bytes fed before start() are dropped, not queued: nothing is pending afterwards, so they
    // cannot leak into the recording that follows.
    e.feed(std::vector<uint8_t>(4000, 1));
    EXPECT_TRUE(e.frames().empty());
    EXPECT_EQ(e.pendingByteCount(), 0u);
    e.start();
    e.feed({});
    EXPECT_TRUE(e.frames().empty());
}

TEST(AcousticFeatureExtractor, Feed_HighPass_MatchesReferenceAcrossChunks)
{
    // y = x − x₁ + R·y₁ with memory across chunk boundaries; RMS over the unrounded outputs.
    const std::vector<int16_t> x = givenWhiteNoise(5 * kN + 100, 12000.0);
    const std::vector<uint8_t> bytes = givenPcm(x);
    AcousticFeatureExtractor e = givenStarted();
    // 777 is odd, so chunk borders fall inside samples as well as inside frames. The pending byte
    // and the filter memory must both survive from call to call.
    for (size_t at = 0; at < bytes.size(); at += 777) e.feed(std::span(bytes).subspan(at, std::min<size_t>(777, bytes.size() - at)));

    // The pole for a 50 Hz corner at 16 kHz, about 0.9806. The loop below repeats the filter
    // sample by sample with its own memory.
    const double r = std::exp(-2.0 * M_PI * 50.0 / 16000.0);
    double x1 = 0, y1 = 0;
    ASSERT_EQ(e.frames().size(), 5u);
    for (int f = 0; f < 5; ++f) {
        double ss = 0;
        for (int i = 0; i < kN; ++i) {
            const double xi = x[static_cast<size_t>(f * kN + i)];
            const double y = xi - x1 + r * y1;
            x1 = xi;
            y1 = y;
            ss += y * y;
            // Only the stored sample is rounded and clamped. The feedback y1 and the RMS sum keep
            // the full value; rounding them would make the results drift from this reference.
            ASSERT_EQ(e.frames()[static_cast<size_t>(f)][static_cast<size_t>(i)],
                      static_cast<int16_t>(std::clamp(std::round(y), -32768.0, 32767.0)));
        }
        EXPECT_NEAR(e.frameRms()[static_cast<size_t>(f)], std::sqrt(ss / kN) / 32768.0, 1e-12);
    }

    // The same filter from rest over float samples gives the frames' values.
    std::vector<float> samples(x.size());
    for (size_t i = 0; i < x.size(); ++i) samples[i] = static_cast<float>(x[i] / 32768.0);
    AcousticFeatureExtractor::highPassInPlace(samples);
    // The 100 samples past the fifth frame are still pending in the extractor, so they are cut
    // here before the exact comparison.
    samples.resize(5 * kN);
    EXPECT_EQ(samples, e.samplesInRange(0, 5 * kN));
}

TEST(AcousticFeatureExtractor, Feed_ConstantInput_DecaysToZero)
{
    AcousticFeatureExtractor e = givenStarted();
    // The filter sees a jump from 0 to 10000 and then no change, so its output shrinks by about
    // 0.98 per sample. Over one frame that is a factor of roughly 0.00008, which leaves the energy
    // in the first frame and almost none in the last.
    e.feed(givenPcm(std::vector<int16_t>(40 * kN, 10000)));
    EXPECT_GT(e.frameRms().front(), 0.01);
    EXPECT_LT(e.frameRms().back(), 1e-4);
}

TEST(AcousticFeatureExtractor, Feed_FeedCap_LiveStreamStopsButOneCallFramesAll)
{
    AcousticFeatureExtractor live = givenStarted();
    const std::vector<uint8_t> chunk(4096, 0);
    // 700 chunks of 4096 bytes hold about 2986 frames, well past the cap. One chunk holds a little
    // over four frames, hence the allowance of five.
    for (int i = 0; i < 700; ++i) live.feed(chunk);
    // The chunk that crosses 2333 frames is framed completely, then nothing more.
    EXPECT_GE(live.frames().size(), 2333u);
    EXPECT_LE(live.frames().size(), 2333u + 5u);

    AcousticFeatureExtractor whole = givenStarted();
    // The cap is tested between calls and not inside one, so a whole recording passed at once is
    // framed to its end.
    whole.feed(std::vector<uint8_t>(3000 * 960, 0));
    EXPECT_EQ(whole.frames().size(), 3000u);
}

TEST(AcousticFeatureExtractor, BuildSignals_SpeechBounds_CropsToOverlappingFrames)
{
    struct Case {
        const char *name;
        SpeechWindow bounds;
        int64_t durationMs;
        int64_t firstSample;  // of the frames kept, in the fed audio
    };
    // The end sample is exclusive and a frame touched by the window is kept whole. Samples 8000 to
    // 15999 fall in frames 8000 / 480 = 16 to 15999 / 480 = 33, which makes 18 frames or 540 ms.
    const Case cases[] = {
        {"frames 16 to 33", {.startSample = 8000, .endSample = 16000}, 18 * 30, 16 * kN},
        {"start after end keeps all", {.startSample = 16000, .endSample = 8000}, 100 * 30, 0},
        {"after the buffer", {.startSample = 100 * kN, .endSample = 200 * kN}, 0, 100 * kN},
        {"wholly before sample 0", {.startSample = -1000, .endSample = -10}, 0, 0},
        {"one sample", {.startSample = 479, .endSample = 480}, 30, 0},
    };
    // Cropping changes the extractor's own frames and first sample, so each case feeds a new one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AcousticFeatureExtractor e = givenStarted();
        e.feed(givenPcm(givenVoice(100)));
        const VoiceSignals s = e.buildSignals(1, c.bounds);
        EXPECT_EQ(s.durationMs, c.durationMs);
        EXPECT_EQ(e.firstSample(), c.firstSample);
        // Frames and their RMS values must be cropped together, because later steps pair them by
        // index.
        EXPECT_EQ(e.frames().size(), e.frameRms().size());
        // With no frame left there is nothing to divide by, so ratios and means are absent instead
        // of zero.
        if (c.durationMs == 0) {
            EXPECT_FALSE(s.pauseRatio);
            EXPECT_FALSE(s.voicedRatio);
            EXPECT_FALSE(s.rmsMean);
        }
    }
}

TEST(AcousticFeatureExtractor, SilenceThreshold_Percentile_FlooredAt0005)
{
    struct Case {
        const char *name;
        std::vector<double> rms;
        double expected;
    };
    // The ten-value list runs downwards to show that the pick is made in ascending order: index 2
    // is then 0.03, while the list as given would yield 0.08. The floor of 0.005 applies after the
    // pick.
    const Case cases[] = {
        {"empty", {}, 0.005},
        {"single", {0.2}, 0.2},
        {"all under floor", {0.001, 0.002, 0.003}, 0.005},
        {"index floor(10·0.2) = 2", {0.10, 0.09, 0.08, 0.07, 0.06, 0.05, 0.04, 0.03, 0.02, 0.01}, 0.03},
        {"index floor(4·0.2) = 0", {0.4, 0.3, 0.2, 0.1}, 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(_silenceThreshold(c.rms), c.expected);
    }
    // One NaN level makes the whole threshold NaN; it is not skipped or hidden by the floor.
    EXPECT_TRUE(std::isnan(_silenceThreshold(std::vector<double>{0.1, NAN, 0.2})));
}

TEST(AcousticFeatureExtractor, ScanFrames_SilentRuns_PauseFromTwelveFrames)
{
    // Builds silence, 10 loud frames, a gap, 10 loud frames and silence again. The voiced count is
    // therefore 20 whatever the silent lengths are.
    const auto rms = [](int lead, int gap, int trail) {
        std::vector<double> r(static_cast<size_t>(lead), 0.0);
        r.insert(r.end(), 10, 0.1);
        r.insert(r.end(), static_cast<size_t>(gap), 0.0);
        r.insert(r.end(), 10, 0.1);
        r.insert(r.end(), static_cast<size_t>(trail), 0.0);
        return r;
    };
    struct Case {
        int lead, gap, trail, pauses, pauseFrames;
    };
    // Eleven silent frames (330 ms) are too short for a pause and twelve (360 ms) are enough. In
    // the third case the 30 silent frames at either end are left out, so just the 40 between
    // voiced frames count.
    for (const Case c : {Case{0, 11, 0, 0, 0}, Case{0, 12, 0, 1, 12}, Case{30, 40, 30, 1, 40}}) {
        SCOPED_TRACE(c.gap);
        const PauseScan s = _scanFrames(rms(c.lead, c.gap, c.trail), 0.005);
        EXPECT_EQ(s.voicedFrames, 20);
        EXPECT_EQ(s.pauseCount, c.pauses);
        EXPECT_EQ(s.pauseFrames, c.pauseFrames);
    }
    // All levels lie under the threshold, so there is no voice for a pause to separate and the
    // long silence counts as none.
    const PauseScan none = _scanFrames(std::vector<double>(50, 0.001), 0.005);
    EXPECT_EQ(none.voicedFrames + none.pauseCount + none.pauseFrames, 0);
}

TEST(AcousticFeatureExtractor, CountSyllableNuclei_PeakRule_CountsProminentRises)
{
    const double lo = 0.01, hi = 0.1;
    struct Case {
        const char *name;
        std::vector<double> rms;
        int nuclei;
    };
    // In the low bump case the median is 0.01 and the maximum 0.1, so a peak must reach 0.01 +
    // 0.35 · 0.09 = 0.0415. The bump at 0.012 fails and the peak at 0.1 passes. The two-frame list
    // has no frame with a neighbour on both sides.
    const Case cases[] = {
        {"two frames", {lo, hi}, 0},
        {"three peaks", {lo, hi, lo, lo, hi, lo, lo, hi, lo}, 3},
        // A plateau counts once: its first frame rises, the second does not.
        {"plateau", {lo, hi, hi, lo, lo}, 1},
        // Second peak only 1.6 dB above the dip after the first: not a new nucleus.
        {"shallow dip", {lo, hi, 0.085, hi * 1.01, lo}, 1},
        // Peaks below median + 0.35·(max − median) do not count.
        {"low bump", {lo, lo, 0.012, lo, lo, hi, lo, lo}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countSyllableNuclei(c.rms), c.nuclei);
    }
    // The estimate is rounded to the nearest whole word: 0.71 becomes 1 and 2.14 becomes 2, so a
    // single nucleus already counts as a word.
    EXPECT_EQ(wordEstimate(0), 0);
    EXPECT_EQ(wordEstimate(1), 1); // 0.71
    EXPECT_EQ(wordEstimate(3), 2); // 2.14
    EXPECT_EQ(wordEstimate(7), 5);
}

TEST(AcousticFeatureExtractor, BuildSignals_NoneRules_ZerosNoiseAndTinyInput)
{
    {
        SCOPED_TRACE("three seconds of zeros");
        AcousticFeatureExtractor e = givenStarted();
        e.feed(givenPcm(std::vector<int16_t>(48000, 0)));
        const VoiceSignals s = e.buildSignals(7);
        EXPECT_EQ(s.observationId, 7);
        EXPECT_EQ(s.durationMs, 3000);
        EXPECT_EQ(s.speechMs, 0);
        EXPECT_EQ(s.pauseCount, 0);
        // Zero and absent mean different things here. The voiced ratio and mean level of silence
        // are measured and are 0, while pitch, rate and spread have no voice to be measured from
        // and stay empty.
        EXPECT_DOUBLE_EQ(*s.voicedRatio, 0.0);
        EXPECT_DOUBLE_EQ(*s.rmsMean, 0.0);
        EXPECT_FALSE(s.wordsPerSec);
        EXPECT_FALSE(s.rmsCv);
        EXPECT_FALSE(s.f0MeanHz);
        EXPECT_FALSE(s.zcrMean);
        EXPECT_FALSE(s.hnr);
        EXPECT_FALSE(s.breathRatePerMin);
        EXPECT_FALSE(s.meanBreathGroupDurationMs);
    }
    {
        SCOPED_TRACE("white noise");
        AcousticFeatureExtractor e = givenStarted();
        e.feed(givenPcm(givenWhiteNoise(48000)));
        const VoiceSignals s = e.buildSignals(1);
        EXPECT_FALSE(s.f0MeanHz);
        EXPECT_FALSE(s.f0VarProsodic);
        EXPECT_FALSE(s.f0DeclinationRate);
        EXPECT_TRUE(s.zcrMean);
        // Random samples change sign at about half of the steps, near 8000 times a second. The
        // value is a rate, as one 480-sample frame could not hold 4000 crossings.
        EXPECT_GT(*s.zcrMean, 4000.0);
        EXPECT_TRUE(s.spectralCentroidMean);
    }
    {
        SCOPED_TRACE("single frame");
        AcousticFeatureExtractor e = givenStarted();
        // One frame is enough for a mean level but not for a spread between frames, nor for a
        // syllable peak.
        e.feed(givenPcm(givenVoice(1)));
        EXPECT_EQ(e.estimateSyllableCount(), 0);
        const VoiceSignals s = e.buildSignals(1);
        EXPECT_EQ(s.durationMs, 30);
        EXPECT_TRUE(s.rmsMean);
        EXPECT_FALSE(s.rmsVariability);
        EXPECT_FALSE(s.rmsCv);
        EXPECT_EQ(s.wordCount, 0);
    }
}

TEST(AcousticFeatureExtractor, BuildSignals_VoiceWithPause_ColumnsConsistent)
{
    // 2 s tone, 0.6 s silence (20 frames), 2 s tone: one pause of 600 ms.
    std::vector<int16_t> x = givenVoice(67);
    x.insert(x.end(), 20 * kN, 0);
    // The second tone starts again at phase 0, and both parts last 67 whole frames, so the silence
    // lines up with frame borders.
    const std::vector<int16_t> tail = givenVoice(67);
    x.insert(x.end(), tail.begin(), tail.end());
    AcousticFeatureExtractor e = givenStarted();
    e.feed(givenPcm(x));
    const VoiceSignals s = e.buildSignals(3);
    EXPECT_EQ(s.durationMs, 154 * 30);
    EXPECT_EQ(s.pauseCount, 1);
    // Two frames of slack either way, because the frames next to the silence may fall on either
    // side of the threshold.
    EXPECT_NEAR(static_cast<double>(s.pauseMsTotal), 600.0, 60.0);
    // Silent runs too short to be a pause belong to neither total, so the sum may be less than the
    // duration.
    EXPECT_LE(s.speechMs + s.pauseMsTotal, s.durationMs);
    EXPECT_NEAR(*s.f0MeanHz, 200.0, 5.0);
    EXPECT_NEAR(*s.rmsCv, *s.rmsVariability / *s.rmsMean, 1e-12);
    EXPECT_TRUE(s.wordsPerSec);
    EXPECT_TRUE(s.meanBreathGroupDurationMs);
}

TEST(AcousticFeatureExtractor, SamplesInRange_ClampsToBuffer)
{
    AcousticFeatureExtractor e = givenStarted();
    e.feed(givenPcm(givenVoice(3)));
    // Three frames hold samples 0 to 1439. Both ends of the range are pulled in to that, and a
    // range whose end precedes its start gives an empty list.
    EXPECT_EQ(e.samplesInRange(-100, 10'000).size(), 3u * kN);
    EXPECT_EQ(e.samplesInRange(500, 400).size(), 0u);
    // Sample kN + 5 is the sixth sample of the second frame, so this also proves that indexing
    // carries on across frames.
    const std::vector<float> one = e.samplesInRange(kN + 5, kN + 6);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0], static_cast<float>(e.frames()[1][5] / 32768.0));
}
