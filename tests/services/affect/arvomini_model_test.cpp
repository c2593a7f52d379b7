// SPDX-License-Identifier: MIT
// The shipped affect estimator end to end, on synthetic voiced signals, espeak-ng speech and real
// speech with recorded values.
#include "services/affect/arvomini_service.h"
#include "utils/audio/pcm_wav.h"
#include "services/onnx/model_asset.h"
#include "services/onnx/ort_session.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

namespace {
// Runs the shipped model itself instead of a fake and checks it in three ways: bounds on silence,
// the direction of change on synthetic voices, and recorded numbers on real speech. Synthetic and
// silent input goes through ArvominiService by way of estimate(). The recorded values are compared
// on a session opened directly, because it also gives the "features" output behind the estimate.
// Tests that depend on speech tools or recordings are skipped where those are not installed.
constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979;

// The defaults describe one ordinary voice, so a test names just the field it changes and the rest
// stays equal.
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
        // Semitones become a frequency ratio as 2^(n/12). With 120 Hz and 2 semitones the pitch
        // swings between about 106.9 and 134.7 Hz, 0.7 times a second.
        const double f0 = v.f0Hz * std::pow(2.0, v.glideSemis / 12.0 * std::sin(2 * kPi * 0.7 * t));
        // The phase is summed sample by sample. Computing it as f0 * t would be wrong for a pitch
        // that changes over time.
        phase += 2 * kPi * f0 / kRate;
        double s = 0.0;
        // Adds harmonics with amplitude 1/h below 4000 Hz; at 120 Hz these are 33, the last at
        // 3960 Hz. The count follows the gliding pitch.
        for (int h = 1; h * f0 < 4000.0; ++h) s += std::sin(h * phase) / h;
        // Moves between 0 and 1 once per syllable and starts at 0, so the signal begins without a
        // click.
        const double envelope = 0.5 - 0.5 * std::cos(2 * kPi * v.syllablesPerSec * t);
        // The full harmonic series peaks at pi/2, about 1.57; the factor 0.6 brings that to about
        // 0.94, so the peak lies near `gain`.
        out[i] = static_cast<float>(v.gain * 0.6 * s * envelope);
    }
    return out;
}

AvResult estimate(const std::vector<float> &samples)
{
    ArvominiService service;
    const auto result = runTask(service.analyze(samples));
    // An ASSERT cannot be used in a function that returns a value, so a missing estimate is thrown
    // and fails the calling test.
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
    // Two seconds of pure zeros and one second of nearly nothing: both could lead to a logarithm
    // of zero or a division by zero, which would show up as a value that is not finite.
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
    // Each pair changes one field of the voice, so a rise in arousal can be put down to that
    // field.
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
        // An estimate pressed against an end of the scale could still pass the comparison above;
        // these bounds rule that out.
        EXPECT_LT(high.arousal(), 0.95) << s.name;
        EXPECT_GT(low.arousal(), 0.05) << s.name;
    }
    // Smooth: a small gain step moves arousal a little, not across the scale.
    const double a1 = estimate(givenVoice({.gain = 0.10}, 6.0)).arousal();
    // From 0.10 to 0.11 is a step of about 0.8 dB.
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
    // Turns the speech into headerless 16-bit mono at 16 kHz, the rate the estimator is fed with
    // throughout these tests.
    ASSERT_EQ(QProcess::execute("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw}), 0);
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size() / 2));
    // The low byte comes first. Both bytes pass through uint8_t, as a negative char would
    // otherwise spill its sign into the other byte; the cast to int16_t then restores the sign.
    // Bytes 00 C0 give 0xC000, which is -16384 and becomes -0.5.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)) / 32768.0f;
    // The confidence checked below needs at least two windows, and more than 8 seconds is enough
    // for that.
    ASSERT_GT(samples.size(), static_cast<size_t>(8 * kRate));

    ArvominiService service;
    const auto result = runTask(service.analyzeClip(samples));
    ASSERT_TRUE(result.has_value());
    for (double v : {result->arousal(), result->dominance(), result->valence()}) {
        EXPECT_GT(v, 0.3);
        EXPECT_LT(v, 0.7);
    }
    ASSERT_TRUE(result->valenceConfidence().has_value());
    // Evenly spoken text should give nearly the same valence in every window, and a small spread
    // means a high confidence.
    EXPECT_GT(*result->valenceConfidence(), 0.7);
}

// Real speech from Debian packages the setup installs, read as the app reads a WAV file (8-kHz
// telephone prompts resampled to 16 kHz). The expected values were recorded from the estimator
// as first shipped; a rebuilt graph must keep them: each output within 0.01, each statistic
// within 1% of its squashing scale.
constexpr const char *kLibrivox = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";
constexpr const char *kCards = "/usr/share/pocketsphinx/test/data/cards/";
constexpr const char *kAsterisk = "/usr/share/asterisk/sounds/";

struct SpeechFixture {
    std::vector<std::string> files;  // read and joined
    size_t samples = 0;              // the first that many samples, 0 for all
    // Arousal, dominance and valence, in the order of the model's "adv" output.
    std::array<double, 3> adv;
    std::array<double, 6> features;
};

std::optional<std::vector<float>> givenSpeech(const SpeechFixture &f)
{
    std::vector<float> out;
    for (const std::string &path : f.files) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened yields no bytes. Whatever does not read as a WAV makes the
        // function return nothing, and the test is then skipped.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::optional<std::vector<float>> samples = readWavFloatMono(bytes);
        if (!samples) return std::nullopt;
        out.insert(out.end(), samples->begin(), samples->end());
    }
    if (f.samples > 0) {
        // Checked before resize(), which would otherwise fill a recording that is too short with
        // zeros and change the values.
        if (out.size() < f.samples) return std::nullopt;
        out.resize(f.samples);
    }
    return out;
}

TEST(ArvominiModelValues, RealSpeech_OutputsStayAtRecordedValues)
{
    const std::string l = kLibrivox, c = kCards, a = kAsterisk;
    // The order is part of the recorded values: the files are joined as listed, and the cuts are
    // taken from the start of the joined audio.
    const std::vector<std::string> allLibrivox{l + "0870.wav", l + "0880.wav", l + "0890.wav", l + "0920.wav", l + "0930.wav"};
    // Cuts of the joined reading: the shortest input, one that is no whole number of 4-kHz
    // samples, whole 2-s blocks of frames and one sample more (a last frame of one sample).
    const std::vector<SpeechFixture> fixtures{
        {{l + "0870.wav"}, 0, {0.344733, 0.305418, 0.588659}, {-28.05555, -3.01651, 4.63894, 3.94287, -0.88696, 0.82232}},
        {{l + "0890.wav"}, 0, {0.361310, 0.274509, 0.586980}, {-28.25239, -2.62476, 5.20365, 3.27961, -0.49744, 0.78159}},
        {{c + "005.wav"}, 0, {0.607655, 0.404263, 0.608940}, {-25.80382, -2.56359, 5.00825, 4.58708, 0.54044, 0.67024}},
        {{c + "002.wav"}, 0, {0.652355, 0.466483, 0.629062}, {-23.10972, 1.04392, 5.80949, 4.58680, -0.06458, 0.76833}},
        {{a + "fr_CA_f_June/agent-alreadyon.wav"}, 0, {0.522547, 0.438126, 0.617788}, {-23.85424, 4.00992, 3.84440, 4.49477, -0.98672, 0.88256}},
        {{a + "es_MX_f_Allison/agent-alreadyon.wav"}, 0, {0.520842, 0.408746, 0.597736}, {-23.51085, 5.67859, 3.59832, 3.78647, -0.67637, 0.83473}},
        {{a + "ru_RU_f_IvrvoiceRU/agent-alreadyon.wav"}, 0, {0.610447, 0.461539, 0.603518}, {-22.35316, 6.08276, 3.63335, 4.87595, -0.50993, 0.82959}},
        {allLibrivox, 0, {0.347339, 0.345519, 0.577354}, {-26.84776, -4.14511, 4.50769, 3.40945, -0.81738, 0.81353}},
        {allLibrivox, 16000, {0.371484, 0.252259, 0.575109}, {-28.52332, -2.75297, 5.00411, 4.36144, -0.57998, 0.76948}},
        {allLibrivox, 16003, {0.373251, 0.253672, 0.575876}, {-28.52177, -2.75306, 5.00409, 4.35971, -0.55901, 0.76950}},
        {allLibrivox, 65536, {0.358768, 0.369060, 0.560488}, {-26.32136, -3.62611, 3.76712, 3.95431, -0.73459, 0.81993}},
        {allLibrivox, 65537, {0.360188, 0.359696, 0.558024}, {-26.42548, -3.62607, 3.76715, 4.06628, -0.71716, 0.81440}},
        {allLibrivox, 131071, {0.340595, 0.295980, 0.589655}, {-28.34359, -3.07180, 4.78894, 3.88707, -0.84230, 0.81872}},
        {allLibrivox, 131074, {0.340595, 0.295980, 0.589655}, {-28.34359, -3.07180, 4.78894, 3.88707, -0.84230, 0.81872}},
    };
    // One scale for each statistic, from which its tolerance follows: the first may differ by 0.01
    // * 8.0 = 0.08, the last by 0.01 * 0.1 = 0.001.
    const std::array<double, 6> scales{8.0, 8.0, 1.5, 2.0, 0.5, 0.1};
    auto session = OrtInferenceSession::open(ModelAsset::shippedPath("arvomini.onnx"));
    for (const SpeechFixture &f : fixtures) {
        const std::optional<std::vector<float>> speech = givenSpeech(f);
        if (!speech) VELSA_SKIP_WITHOUT_INSTALL("real-speech WAVs missing (pocketsphinx-testdata, asterisk-core-sounds-*)");
        const auto n = static_cast<int64_t>(speech->size());
        // The whole recording goes in as a batch of one in a single run, so the service's
        // splitting into chunks and windows plays no part in these values.
        TensorOutputs out = session->runBlocking({{"audio", {1, n}, *speech}}, {"adv", "features"});
        const std::vector<float> &adv = out.at("adv").values, &features = out.at("features").values;
        ASSERT_EQ(adv.size(), 3u);
        ASSERT_EQ(features.size(), 6u);
        // Names the failing input, for example the first file's name followed by " and more, first
        // 16003" for a cut of the joined reading.
        const std::string what = f.files.front().substr(f.files.front().rfind('/') + 1) + (f.files.size() > 1 ? " and more" : "") + (f.samples ? ", first " + std::to_string(f.samples) : "");
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(adv[k], f.adv[k], 0.01) << what << ", output " << k;
        for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(features[k], f.features[k], 0.01 * scales[k]) << what << ", statistic " << k;
    }
}
} // namespace
