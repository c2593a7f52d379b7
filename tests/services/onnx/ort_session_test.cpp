// SPDX-License-Identifier: MIT
#include "services/onnx/model_asset.h"
#include "services/onnx/ort_session.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {
TEST(OrtInferenceSession, ProfileVariable_SessionCloses_WritesEveryRunsOperatorTimes)
{
    // GIVEN profiling asked for through the environment
    QTemporaryDir dir;
    qputenv("VELSA_ORT_PROFILE", dir.filePath("arvomini").toUtf8());
    // WHEN a session runs twice and closes
    {
        auto session = OrtInferenceSession::open(ModelAsset::shippedPath("arvomini.onnx"));
        const std::vector<TensorInput> inputs{{"audio", {1, 16000}, std::vector<float>(16000, 0.01f)}};
        session->runBlocking(inputs, {"adv"});
        session->runBlocking(inputs, {"adv"});
    }
    qunsetenv("VELSA_ORT_PROFILE");
    // THEN one profile holds both runs and their operators
    const QStringList files = QDir(dir.path()).entryList({"arvomini*.json"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(dir.filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int runs = 0, operators = 0;
    for (const QJsonValue &event : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject e = event.toObject();
        if (e["cat"] == "Session" && e["name"] == "model_run") ++runs;
        if (e["cat"] == "Node") ++operators;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_GT(operators, 0);
}
} // namespace
