// SPDX-License-Identifier: MIT
// The shipped speaker-embedding model through the gate: its contract on odd inputs, the model
// copy, and separation of real voices from Debian packages.
#include "services/speaker/speaker_gate_service.h"

#include "services/wellness/extractors/canonical_audio_pipeline.h"
#include "utils/audio/pcm_wav.h"
#include "services/onnx/model_asset.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace {

double norm(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

std::vector<float> givenNoise(size_t n, float gain, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, gain);
    std::vector<float> s(n);
    for (float &x : s) x = d(rng);
    return s;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EcapaModel : public ::testing::Test
{
protected:
    TempAppDirs dirs;
    SpeakerGateService gate;
};

TEST_F(EcapaModel, Embed_AnyInput_Finite192UnitVector)
{
    struct Case {
        const char *name;
        std::vector<float> samples;
    };
    std::vector<float> withNan = givenNoise(40000, 0.05f);
    withNan[100] = std::numeric_limits<float>::quiet_NaN();
    withNan[200] = std::numeric_limits<float>::infinity();
    std::vector<float> loud = givenNoise(40000, 5.0f);  // far outside -1..1
    const Case cases[] = {
        {"empty", {}},
        {"one sample", {0.5f}},
        {"511 samples", givenNoise(511, 0.1f)},
        {"512 samples", givenNoise(512, 0.1f)},
        {"digital silence 2.5 s", std::vector<float>(40000, 0.0f)},
        {"noise 2.5 s", givenNoise(40000, 0.05f)},
        {"noise 10.3 s", givenNoise(164800 + 77, 0.05f)},
        {"NaN and infinity", withNan},
        {"out of range", loud},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> e = runTask(gate.embed(c.samples));
        ASSERT_EQ(e.size(), 192u);
        for (double x : e) ASSERT_TRUE(std::isfinite(x));
        EXPECT_NEAR(norm(e), 1.0, 1e-5);
    }
}

TEST_F(EcapaModel, Embed_StaleModelCopy_RefreshedFromTheAsset)
{
    // GIVEN an old model copy in application support
    const QString copy = dirs.appSupport() + QStringLiteral("/ecapa_fp16.onnx");
    QDir().mkpath(dirs.appSupport());
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an older model");
    f.close();

    // WHEN the gate embeds
    const std::vector<double> e = runTask(gate.embed(givenNoise(40000, 0.05f)));

    // THEN the copy holds the shipped asset and was usable
    EXPECT_EQ(e.size(), 192u);
    EXPECT_EQ(readFile(copy), readFile(SpeakerGateService::defaultAsset().assetPath));
}

// Real voices from Debian packages, as 16-kHz mono (8-kHz files are resampled on reading).
std::optional<std::vector<float>> readClip(const QString &path)
{
    const QByteArray bytes = readFile(path);
    if (bytes.isEmpty()) return std::nullopt;
    return readWavFloatMono({reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())});
}

TEST_F(EcapaModel, EnrollAndSimilarity_RealVoices_OwnerPassesTheGateOthersScoreLower)
{
    // GIVEN a voiceprint of one LibriVox reader (Debian's pocketsphinx-testdata)
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/");
    const QString reader = data + QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-");
    const QStringList enrolment{reader + "0870.wav", reader + "0890.wav", reader + "0920.wav"};
    const auto owner = readClip(reader + "0930.wav");
    if (!owner) VELSA_SKIP_WITHOUT_INSTALL("pocketsphinx-testdata is not installed");
    ASSERT_TRUE(runTask(gate.enrollFromClips(enrolment)));
    EXPECT_NEAR(norm(*gate.voiceprint()), 1.0, 1e-9);

    // WHEN 2.5-s live windows (canonical audio) of the reader and of other voices are scored
    auto score = [&](const std::vector<float> &clip) {
        const std::vector<float> window(clip.begin(), clip.begin() + std::min<size_t>(clip.size(), 40000));
        const auto s = runTask(gate.similarityProcessed(CanonicalAudioPipeline::process(window)));
        EXPECT_TRUE(s.has_value());
        return s.value_or(0.0);
    };
    const double ownerScore = score(*owner);

    // THEN the reader passes the gate's 0.3, and other voices stay below it and clearly under
    // the reader: another man of the same package, and women of the telephone prompts (8-kHz
    // files)
    EXPECT_GE(ownerScore, 0.3);
    const char *const others[] = {
        "/usr/share/pocketsphinx/test/data/cards/005.wav",
        "/usr/share/asterisk/sounds/es_MX_f_Allison/agent-alreadyon.wav",
        "/usr/share/asterisk/sounds/fr_CA_f_June/agent-alreadyon.wav",
    };
    for (const char *path : others) {
        SCOPED_TRACE(path);
        const auto clip = readClip(QString::fromLatin1(path));
        if (!clip) VELSA_SKIP_WITHOUT_INSTALL("the voice packages of scripts/setup.sh are not installed");
        const double s = score(*clip);
        EXPECT_LT(s, 0.3);
        EXPECT_GT(ownerScore, s + 0.2);
    }
}

} // namespace
