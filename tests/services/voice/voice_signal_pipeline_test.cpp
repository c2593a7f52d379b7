// SPDX-License-Identifier: MIT
#include "services/voice/voice_signal_pipeline.h"
#include "utils/files/clip_stream.h"

#include "services/affect/arvomini_service.h"
#include "services/wellness/extractors/canonical_audio_pipeline.h"
#include "utils/audio/pcm_wav.h"
#include "services/onnx/fake_session.h"
#include "services/wellness/extractors/acoustic_feature_extractor.h"
#include "support/lane_blocker.h"
#include "support/test_env.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace {

// Builds a 16-kHz test tone that measures like speech with pauses. Each 2-second cycle sounds for
// 1.6 s and is silent for 0.4 s, so a 3-second tone sounds over 0–1.6 s and 2–3 s. While it
// sounds, a 3-Hz tremolo moves the level between 0.2 and 1.0 of the 9000 peak, well inside the
// 16-bit range.
std::vector<int16_t> givenTone(double seconds, double hz = 160.0)
{
    std::vector<int16_t> s(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double env = (std::fmod(t, 2.0) < 1.6) ? 0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t) : 0.0;
        s[i] = static_cast<int16_t>(9000.0 * env * std::sin(2 * M_PI * hz * t));
    }
    return s;
}

// Copies the samples' memory as it lies, two bytes each in the machine's own byte order, so the
// result is little-endian PCM only on a little-endian host.
std::vector<uint8_t> pcmOf(const std::vector<int16_t> &s)
{
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(s.data()), reinterpret_cast<const uint8_t *>(s.data() + s.size()));
}

// Writes the tone under the given name and returns its path. The QFile is a local, so its
// destructor flushes and closes the file before the caller can read it.
QString givenWav(const QString &dir, const char *name, const std::vector<int16_t> &s)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const auto wav = pcm16ToWav(pcmOf(s));
    f.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
    return path;
}

// One model answer shaped as a batch of one with three values. The order is arousal, dominance,
// valence, and the tests below rely on it when they match 0.2, 0.3 and 0.4 to the merged fields.
TensorOutputs adv(float a, float d, float v)
{
    TensorOutputs out;
    out["adv"] = {{1, 3}, {a, d, v}};
    return out;
}

} // namespace

// Length is counted in whole 30-ms frames of 480 samples: 16000 samples hold 33 of them, hence 990
// ms for one second, while 90 s divides evenly into 3000 frames. Below one second there is no
// result at all, rather than a short one.
TEST(VoiceSignalPipeline, AnalyzeWavClip_Length_NoneUnderOneSecondAllOfLongClip)
{
    TempAppDirs dirs;
    struct Case {
        const char *name;
        double seconds;
        std::optional<int64_t> durationMs;
    };
    const Case cases[] = {{"0.9 s", 0.9, std::nullopt}, {"1 s", 1.0, 990}, {"90 s past the feed cap", 90.0, 90000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name doubles as the file name, so each case gets a file of its own, here
        // without a .wav ending.
        const QString path = givenWav(dirs.root(), c.name, givenTone(c.seconds));
        const std::optional<VoiceSignals> s = runTask(analyzeWavClip(path, 5, nullptr));
        // Has to be an ASSERT: the body below dereferences the expected duration whenever a result
        // came back.
        ASSERT_EQ(s.has_value(), c.durationMs.has_value());
        if (s) {
            EXPECT_EQ(s->durationMs, *c.durationMs);
            EXPECT_EQ(s->observationId, 5);
            // No affect service was passed, so the affect fields stay empty while the acoustic
            // ones are filled.
            EXPECT_FALSE(s->avArousal);
        }
    }
}

// Two kinds of failure are told apart: a file that is absent or is no WAV at all gives an empty
// result, while a WAV whose format chunk breaks off throws out of the task to the caller.
TEST(VoiceSignalPipeline, AnalyzeWavClip_MissingOrCorruptFile_None)
{
    TempAppDirs dirs;
    EXPECT_FALSE(runTask(analyzeWavClip(dirs.root() + QStringLiteral("/absent.wav"), 1, nullptr)));
    const QString junk = dirs.root() + QStringLiteral("/junk.wav");
    QFile f(junk);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(50000, 'x'));
    f.close();
    EXPECT_FALSE(runTask(analyzeWavClip(junk, 1, nullptr)));
    // A fmt chunk cut off by the end of the file is the reader's range error, not a crash.
    const QString cut = dirs.root() + QStringLiteral("/cut.wav");
    QFile g(cut);
    g.open(QIODevice::WriteOnly);
    // The explicit length of 20 is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    QByteArray head("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
    // Sixteen of these zeros fill the first fmt chunk's body; the other eight read as an empty
    // chunk, which puts the next chunk header at byte 44.
    head.append(QByteArray(24, '\0'));
    // This second fmt chunk announces 16 bytes, but only two follow before the file ends at byte
    // 54.
    head.append("fmt \x10\0\0\0\1\0", 10);
    g.write(head);
    g.close();
    EXPECT_THROW(runTask(analyzeWavClip(cut, 1, nullptr)), std::out_of_range);
}

// A clip recorded at another rate or in stereo measures as its 16-kHz mono equivalent: same
// length, same pitch (an 8-kHz file once read as 16 kHz halved both).
TEST(VoiceSignalPipeline, AnalyzeWavClip_OtherRatesAndStereo_SameLengthAndPitch)
{
    TempAppDirs dirs;
    const auto reference = runTask(analyzeWavClip(givenWav(dirs.root(), "ref.wav", givenTone(3.0, 103.0)), 1, nullptr));
    // Without a measured pitch in the reference, the comparisons in the loops would dereference an
    // empty optional.
    ASSERT_TRUE(reference && reference->f0MeanHz);
    for (unsigned rate : {8000u, 22050u, 44100u, 48000u}) {
        for (unsigned channels : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            std::vector<float> tone(static_cast<size_t>(3.0 * rate));
            for (size_t i = 0; i < tone.size(); ++i) {
                const double t = static_cast<double>(i) / rate;
                const double env = (std::fmod(t, 2.0) < 1.6) ? 0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t) : 0.0;
                // The same envelope and pitch as givenTone, computed at the file's own rate. The
                // 9000 peak is divided by 32768 because float samples run from -1 to 1, so both
                // recordings are equally loud.
                tone[i] = static_cast<float>(9000.0 / 32768.0 * env * std::sin(2 * M_PI * 103.0 * t));
            }
            const QString path = dirs.root() + QStringLiteral("/r%1c%2.wav").arg(rate).arg(channels);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const auto wav = wavOf(tone, rate, channels, WavSampleType::Float32);
            f.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
            f.close();
            const auto s = runTask(analyzeWavClip(path, 1, nullptr));
            ASSERT_TRUE(s && s->f0MeanHz);
            // Durations come in 30-ms steps, so a tolerance of 20 ms lets no whole frame go
            // missing or be added.
            EXPECT_NEAR(s->durationMs, reference->durationMs, 20);
            EXPECT_NEAR(*s->f0MeanHz, *reference->f0MeanHz, 2.0);
        }
    }
}

namespace {

// The window's samples after the build's own crop and denoise, from a twin extractor, then
// high-passed from rest.
std::vector<float> denoisedWindow(const std::vector<int16_t> &tone, SpeechWindow bounds, std::int64_t start, std::int64_t end)
{
    AcousticFeatureExtractor twin;
    twin.start();
    twin.feed(pcmOf(tone));
    // Must run before samplesInRange: it crops and denoises the buffer and moves firstSample. For
    // a window from 16000 the buffer then begins at 15840, so the window starts at index 160.
    twin.buildSignals(1, bounds);
    std::vector<float> samples = twin.samplesInRange(start - twin.firstSample(), end - twin.firstSample());
    // The filter runs over the cut-out part alone, so a later chunk also starts from a zero filter
    // state and carries nothing over from the chunk before it.
    AcousticFeatureExtractor::highPassInPlace(samples);
    return samples;
}

} // namespace

// The affect model must receive exactly the samples the acoustic features were measured on, after
// crop, denoise and high-pass, and its answer must land in the same result as those features.
TEST(VoiceSignalPipeline, AnalyzeAcoustic_AffectModel_GetsTheFeaturesDenoisedWindowAndMerges)
{
    auto fake = std::make_shared<FakeSession>([](const auto &, int) { return adv(0.2f, 0.3f, 0.4f); });
    auto service = std::make_shared<ArvominiService>(FakeOpener{fake}.opener());
    const std::vector<int16_t> tone = givenTone(8.0);
    auto e = std::make_shared<AcousticFeatureExtractor>();
    e->start();
    e->feed(pcmOf(tone));
    const SpeechWindow bounds{.startSample = 16000, .endSample = 112000};
    // Taken before the analysis, which replaces the extractor's buffer with the cropped and
    // denoised audio.
    const std::vector<float> raw = e->samplesInRange(16000, 112000);
    const std::vector<float> expectedInput = denoisedWindow(tone, bounds, 16000, 112000);
    ASSERT_EQ(expectedInput.size(), 96000u);  // the window to the sample, not its whole frames
    // If processing left the samples unchanged, the final comparison could not tell raw input from
    // denoised input.
    ASSERT_NE(expectedInput, raw);
    ASSERT_NE(expectedInput, CanonicalAudioPipeline::process(raw));  // no second chain

    const std::optional<VoiceSignals> s = runTask(analyzeAcoustic(e, 9, bounds, service));
    ASSERT_TRUE(s);
    // 16000 / 480 is 33.3 and 112000 / 480 is 233.3, so frames cut by either edge count in full:
    // 201 frames make 6030 ms for a window of 6000 ms.
    EXPECT_EQ(s->durationMs, 201 * 30); // frames 33 … 233 overlap the window
    EXPECT_EQ(e->firstSample(), 33 * 480);
    EXPECT_NEAR(*s->avArousal, 0.2, 1e-6);
    EXPECT_NEAR(*s->avDominance, 0.3, 1e-6);
    EXPECT_NEAR(*s->avValence, 0.4, 1e-6);
    EXPECT_DOUBLE_EQ(*s->avValenceConfidence, 1.0); // equal window valences
    ASSERT_FALSE(fake->calls.empty());
    // Exact float equality is intended, since the twin extractor went through the same steps on
    // the same samples.
    EXPECT_EQ(fake->calls.front().at(0).values, expectedInput);
}

// A window longer than the chunk size reaches the model in pieces. They must join without gap or
// overlap, and the last one keeps its own length of 48000 samples instead of being padded to
// 64000.
TEST(VoiceSignalPipeline, AnalyzeAcoustic_LongWindow_ChunksAreConsecutivePartsOfTheOneDenoisedWindow)
{
    auto fake = std::make_shared<FakeSession>([](const auto &, int) { return adv(0.2f, 0.3f, 0.4f); });
    auto service = std::make_shared<ArvominiService>(FakeOpener{fake}.opener());
    service->setChunkSamples(64000);
    const std::vector<int16_t> tone = givenTone(8.0);
    auto e = std::make_shared<AcousticFeatureExtractor>();
    e->start();
    e->feed(pcmOf(tone));
    const SpeechWindow bounds{.startSample = 16000, .endSample = 128000};  // 7 s: chunks of 4 and 3 s
    // The boundary is the window's start plus one chunk: 16000 + 64000 = 80000.
    const std::vector<float> first = denoisedWindow(tone, bounds, 16000, 80000);
    const std::vector<float> second = denoisedWindow(tone, bounds, 80000, 128000);

    const std::optional<VoiceSignals> s = runTask(analyzeAcoustic(e, 9, bounds, service));

    ASSERT_TRUE(s && s->avArousal);
    EXPECT_NEAR(*s->avArousal, 0.2, 1e-6);
    ASSERT_GE(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls.front().at(0).values, first);
    EXPECT_EQ(fake->calls.back().at(0).values, second);
}

// Losing the affect model must not cost the acoustic result, whereas a window that leaves no audio
// gives no result at all.
TEST(VoiceSignalPipeline, AnalyzeAcoustic_NoAffectOrNothingLeft_AcousticOnlyOrNone)
{
    // The session would answer 0.5 for everything, so the empty affect fields below can only come
    // from the opener failing.
    FakeOpener failing{std::make_shared<FakeSession>([](const auto &, int) { return adv(0.5f, 0.5f, 0.5f); })};
    failing.fail = true;
    auto broken = std::make_shared<ArvominiService>(failing.opener());
    auto e = std::make_shared<AcousticFeatureExtractor>();
    e->start();
    e->feed(pcmOf(givenTone(4.0)));
    const std::optional<VoiceSignals> s = runTask(analyzeAcoustic(e, 1, SpeechWindow{.startSample = 0, .endSample = 64000}, broken));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->f0MeanHz);
    EXPECT_FALSE(s->avArousal);
    EXPECT_FALSE(s->avValenceConfidence);

    // A window past the buffered audio crops everything away.
    auto late = std::make_shared<AcousticFeatureExtractor>();
    late->start();
    late->feed(pcmOf(givenTone(2.0)));
    EXPECT_FALSE(runTask(analyzeAcoustic(late, 1, SpeechWindow{.startSample = 64000, .endSample = 96000}, nullptr)));
}

// Uses synthesized speech rather than a tone, because word rate, formants and breath groups need
// real syllables. The bounds are wide plausibility ranges, not exact values.
TEST(VoiceSignalPipeline, AnalyzeWavClip_EspeakSpeech_PlausibleCompleteMap)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (espeak.isEmpty() || sox.isEmpty()) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng and sox are needed");
    TempAppDirs dirs;
    const QString raw = dirs.root() + QStringLiteral("/raw.wav"), clip = dirs.root() + QStringLiteral("/clip.wav");
    // The -m switch makes espeak-ng read the text as markup, so the break tag becomes 800 ms of
    // silence instead of being spoken. The check for at least one pause depends on it.
    ASSERT_EQ(QProcess::execute(espeak, {QStringLiteral("-w"), raw, QStringLiteral("-m"),
                                         QStringLiteral("<speak>Good morning. I slept well last night, and I feel ready for the day."
                                                        "<break time=\"800ms\"/>Work is busy, but I am taking short breaks, "
                                                        "and that helps a lot.</speak>")}),
              0);
    // Brings the synthesizer's output to 16 kHz, mono, 16 bits.
    ASSERT_EQ(QProcess::execute(sox, {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                      QStringLiteral("-b"), QStringLiteral("16"), clip}),
              0);

    const std::optional<VoiceSignals> s = runTask(analyzeWavClip(clip, 2, nullptr));
    ASSERT_TRUE(s);
    EXPECT_GT(s->durationMs, 5000);
    EXPECT_GT(s->speechMs, s->durationMs / 2);
    // Speech and pauses may not overlap; what is left over, such as silence at the edges, belongs
    // to neither.
    EXPECT_LE(s->speechMs + s->pauseMsTotal, s->durationMs);
    EXPECT_GE(s->pauseCount, 1);
    EXPECT_GT(*s->wordsPerSec, 1.0);
    EXPECT_LT(*s->wordsPerSec, 6.0);
    EXPECT_GT(*s->f0MeanHz, 70.0);
    EXPECT_LT(*s->f0MeanHz, 250.0);
    const Json map = s->toMap();
    for (const char *key : {"f0_var_prosodic", "f0_var_perturbation", "cpp", "zcr_mean", "spectral_centroid_mean", "spectral_tilt",
                            "hnr", "mfcc_variability", "vowel_space_area", "formant_dispersion", "alpha_ratio",
                            "hammarberg_index", "rms_cv", "mean_breath_group_duration_ms", "rms_decay_rate"}) {
        SCOPED_TRACE(key);
        // A missing key makes at() throw, and a key holding null fails the check, so each feature
        // must really have been computed.
        EXPECT_TRUE(map.at(key).is_number());
    }
}

// The whole-recording work waits for the compute lane: with the lane held, the loop turns and
// nothing is built; once released the same result arrives.
TEST(VoiceSignalPipeline, Analyze_LaneHeld_WorkWaitsForTheLaneWhileTheLoopTurns)
{
    TempAppDirs dirs;
    const QString wav = givenWav(dirs.root(), "held.wav", givenTone(3.0));
    auto extractor = std::make_shared<AcousticFeatureExtractor>();
    extractor->start();
    extractor->feed(pcmOf(givenTone(3.0)));

    struct Case {
        const char *name;
        // Held as a function so that the analysis is created only after the lane is blocked, not
        // while the table is being built.
        std::function<QCoro::Task<std::optional<VoiceSignals>>()> run;
        // Set when the test owns the extractor and can look into it; the stored clip's analysis
        // offers no such view.
        bool live;
    };
    const Case cases[] = {
        {"live extractor", [&] { return analyzeAcoustic(extractor, 4, std::nullopt, nullptr); }, true},
        {"stored clip", [&] { return analyzeWavClip(wav, 4, nullptr); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // GIVEN a busy lane
        LaneBlocker lane;
        std::optional<VoiceSignals> result;
        bool done = false;
        // A named lambda, because the coroutine reaches its captures through this object, which
        // must outlive every suspension. For the same reason result and done are declared before
        // the task.
        auto body = [&]() -> QCoro::Task<> {
            result = co_await c.run();
            done = true;
        };
        // WHEN the analysis starts and the loop runs on
        QCoro::Task<> task = body();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // THEN nothing was measured on the loop
        EXPECT_FALSE(done);
        // An end time would show that the build had already run on the extractor.
        if (c.live) EXPECT_FALSE(extractor->endTime().has_value());
        lane.release();
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        ASSERT_TRUE(result.has_value());
        // Whole frames only, in integer arithmetic: 48000 samples are exactly 100 frames, so 3000
        // ms.
        EXPECT_EQ(result->durationMs, 3000 / 30 * 30);
    }
}

// Nothing longer than 45 minutes is recorded, and a longer file is read no further: a
// 46-minute WAV streams exactly 45 minutes of samples.
TEST(VoiceSignalPipeline, StreamClipFile_LongerThanFortyFiveMinutes_FirstFortyFiveOnly)
{
    TempAppDirs dirs;
    const QString path = dirs.root() + QStringLiteral("/long.wav");
    // 2760 s is 46 minutes, one more than is read. The 88,320,000 data bytes still fit the
    // header's 32-bit size fields.
    constexpr std::int64_t kSamples = 2760LL * 16000;
    {
        // The inner scope closes the file, and so flushes it, before it is streamed.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The header of an empty clip is reused and its two sizes patched low byte first: the RIFF
        // size at offset 4, which is the data plus 36 header bytes, and the data size at offset
        // 40.
        std::vector<std::uint8_t> header = pcm16ToWav({});
        const auto dataBytes = static_cast<std::uint32_t>(2 * kSamples);
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<std::uint8_t>((dataBytes + 36) >> (8 * i));
            header[40 + i] = static_cast<std::uint8_t>(dataBytes >> (8 * i));
        }
        file.write(reinterpret_cast<const char *>(header.data()), static_cast<qint64>(header.size()));
        // One minute is 960000 samples, written 46 times, so the whole recording never has to sit
        // in memory.
        const QByteArray minute(2 * 16000 * 60, '\x01');
        for (std::int64_t written = 0; written < kSamples; written += minute.size() / 2) file.write(minute);
    }
    std::int64_t streamed = 0;
    std::string why;
    // Stopping at the cap counts as success, not as an error; the callback only adds up block
    // lengths and keeps no samples.
    EXPECT_TRUE(streamClipFile(
        path, [&](std::span<const float> block) { streamed += std::int64_t(block.size()); }, why));
    EXPECT_EQ(streamed, 2700LL * 16000);
}
