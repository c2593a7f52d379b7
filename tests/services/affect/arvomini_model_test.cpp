// SPDX-License-Identifier: MIT
// The shipped affect estimator end to end, on synthetic voiced signals and espeak-ng speech.
#include "services/affect/arvomini_service.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace {
constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979;

struct Voice {
    double gain = 0.1;        // peak amplitude
    double f0Hz = 120.0;
    double glideSemis = 2.0;  // pitch movement (sinusoidal, semitones)
    double syllablesPerSec = 4.0;
};

// A buzzy harmonic voice with syllable-like loudness pulses and a gliding pitch.
std::vector<float> givenVoice(const Voice &v, double seconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f0 = v.f0Hz * std::pow(2.0, v.glideSemis / 12.0 * std::sin(2 * kPi * 0.7 * t));
        phase += 2 * kPi * f0 / kRate;
        double s = 0.0;
        for (int h = 1; h * f0 < 4000.0; ++h) s += std::sin(h * phase) / h;
        const double envelope = 0.5 - 0.5 * std::cos(2 * kPi * v.syllablesPerSec * t);
        out[i] = static_cast<float>(v.gain * 0.6 * s * envelope);
    }
    return out;
}

AvResult estimate(const std::vector<float> &samples)
{
    ArvominiService service;
    const auto result = runTask(service.analyze(samples));
    if (!result) throw std::runtime_error("no affect estimate");
    return *result;
}

class ArvominiModel : public ::testing::Test
{
protected:
    TempAppDirs dirs;
};

TEST_F(ArvominiModel, Analyze_Silence_FiniteValuesInsideTheScale)
{
    for (const AvResult r : {estimate(std::vector<float>(2 * kRate, 0.0f)), estimate(std::vector<float>(kRate, 1e-6f))}) {
        for (double v : {r.arousal(), r.dominance(), r.valence()}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GT(v, 0.0);
            EXPECT_LT(v, 1.0);
        }
    }
}

TEST_F(ArvominiModel, Analyze_MoreActivation_ArousalRisesWithoutSaturating)
{
    struct Step {
        const char *name;
        Voice low, high;
    };
    const std::vector<Step> steps = {
        {"louder", {.gain = 0.05}, {.gain = 0.2}},
        {"higher pitch", {.f0Hz = 110}, {.f0Hz = 170}},
        {"more pitch movement", {.glideSemis = 0.5}, {.glideSemis = 4.0}},
        {"faster syllables", {.syllablesPerSec = 2.5}, {.syllablesPerSec = 6.0}},
    };
    for (const Step &s : steps) {
        const AvResult low = estimate(givenVoice(s.low, 6.0));
        const AvResult high = estimate(givenVoice(s.high, 6.0));
        EXPECT_GT(high.arousal(), low.arousal()) << s.name;
        EXPECT_LT(high.arousal(), 0.95) << s.name;
        EXPECT_GT(low.arousal(), 0.05) << s.name;
    }
    // Smooth: a small gain step moves arousal a little, not across the scale.
    const double a1 = estimate(givenVoice({.gain = 0.10}, 6.0)).arousal();
    const double a2 = estimate(givenVoice({.gain = 0.11}, 6.0)).arousal();
    EXPECT_GT(a2, a1);
    EXPECT_LT(a2 - a1, 0.05);
}

TEST_F(ArvominiModel, AnalyzeClip_SteadySpeech_NearMiddleWithSteadyValence)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty())
        VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav"), raw = dir.filePath("s.raw");
    const QString text = "I had a quiet morning. I made some tea and read the news. Then I went out for a walk "
                         "in the park, and later I met a friend for lunch. The afternoon was slow and easy.";
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", wav, text}), 0);
    ASSERT_EQ(QProcess::execute("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw}), 0);
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)) / 32768.0f;
    ASSERT_GT(samples.size(), static_cast<size_t>(8 * kRate));

    ArvominiService service;
    const auto result = runTask(service.analyzeClip(samples));
    ASSERT_TRUE(result.has_value());
    for (double v : {result->arousal(), result->dominance(), result->valence()}) {
        EXPECT_GT(v, 0.3);
        EXPECT_LT(v, 0.7);
    }
    ASSERT_TRUE(result->valenceConfidence().has_value());
    EXPECT_GT(*result->valenceConfidence(), 0.7);
}
} // namespace
