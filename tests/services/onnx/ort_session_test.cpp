// SPDX-License-Identifier: MIT
#include "services/affect/arvomini_service.h"
#include "services/onnx/model_asset.h"
#include "services/onnx/ort_session.h"
#include "services/speaker/speaker_gate_service.h"
#include "support/json_printer.h"
#include "support/test_env.h"
#include "utils/audio/pcm_wav.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstring>

namespace {
// Runs the shipped models through OrtInferenceSession and checks two things: the profile written
// on request, and that graph rewriting does not change a result. The first test sets an
// environment variable, runs a session twice, closes it and counts events in the JSON file. The
// second opens each model with and without rewriting, feeds both sessions the same speech and
// compares their outputs as raw bytes.
TEST(OrtInferenceSession, ProfileVariable_SessionCloses_WritesEveryRunsOperatorTimes)
{
    // GIVEN profiling asked for through the environment
    QTemporaryDir dir;
    qputenv("VELSA_ORT_PROFILE", dir.filePath("arvomini").toUtf8());
    // WHEN a session runs twice and closes
    {
        // The inner scope matters: ONNX Runtime completes the profile when the session ends, so
        // the file is read only after that.
        auto session = OrtInferenceSession::open(ModelAsset::shippedPath("arvomini.onnx"));
        const std::vector<TensorInput> inputs{{"audio", {1, 16000}, std::vector<float>(16000, 0.01f)}};
        session->runBlocking(inputs, {"adv"});
        session->runBlocking(inputs, {"adv"});
    }
    // Cleared so that sessions opened by later tests in this process do not write profiles as
    // well.
    qunsetenv("VELSA_ORT_PROFILE");
    // THEN one profile holds both runs and their operators
    const QStringList files = QDir(dir.path()).entryList({"arvomini*.json"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(dir.filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int runs = 0, operators = 0;
    // The profile is one JSON array of events. Text that does not parse gives an empty array, so
    // both counts stay 0 and the checks below fail.
    for (const QJsonValue &event : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject e = event.toObject();
        if (e["cat"] == "Session" && e["name"] == "model_run") ++runs;
        if (e["cat"] == "Node") ++operators;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_GT(operators, 0);
}

TEST(OrtInferenceSession, ModelsOpenedWithoutGraphRewriting_GiveTheRewrittenGraphsOutputsBitForBit)
{
    // GIVEN real speech, whole and in windows of the lengths the services run
    QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"));
    if (!file.open(QIODevice::ReadOnly)) VELSA_SKIP_WITHOUT_INSTALL("pocketsphinx-testdata is not installed");
    const QByteArray bytes = file.readAll();
    const std::vector<float> speech =
        readWavFloatMono({reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())})
            .value_or(std::vector<float>());
    // The windows below take the first n samples, up to 80000, so shorter speech would read past
    // the end. A WAV that could not be decoded arrives here as an empty vector and stops too.
    ASSERT_GE(speech.size(), 80000u);
    const struct {
        ModelAsset asset;
        const char *input, *output;
    } models[] = {{ArvominiService::defaultAsset(), "audio", "adv"}, {SpeakerGateService::defaultAsset(), "wav", "emb"}};
    for (const auto &m : models) {
        SCOPED_TRACE(m.asset.copyName.toStdString());
        // Ties the test to the services' own setting: if an asset asked for rewriting, the session
        // opened with false would no longer match how its service runs.
        ASSERT_FALSE(m.asset.optimizeGraph);
        // WHEN the model runs as the service opens it and with ONNX Runtime's rewriting
        const auto asIs = OrtInferenceSession::open(m.asset.assetPath, false);
        const auto rewritten = OrtInferenceSession::open(m.asset.assetPath, true);
        for (const std::size_t n : {std::size_t(16000), std::size_t(40000), std::size_t(80000), speech.size()}) {
            const std::vector<TensorInput> inputs{{m.input, {1, std::int64_t(n)}, std::vector<float>(speech.begin(), speech.begin() + n)}};
            const TensorOutputs a = asIs->runBlocking(inputs, {m.output});
            const TensorOutputs b = rewritten->runBlocking(inputs, {m.output});
            // THEN every value is the same float
            ASSERT_EQ(a.count(m.output), 1u);
            ASSERT_EQ(b.count(m.output), 1u);
            const std::vector<float> &x = a.at(m.output).values, &y = b.at(m.output).values;
            ASSERT_EQ(x.size(), y.size());
            // Comparing bytes is stricter than comparing floats, since 0.0 and -0.0 differ here.
            // The equal sizes asserted above keep memcmp within both buffers.
            EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0) << n << " samples";
        }
    }
}
} // namespace
