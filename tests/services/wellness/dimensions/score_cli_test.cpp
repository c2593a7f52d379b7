// SPDX-License-Identifier: MIT
// velsa-cli score over fixture files: a feature map scored against a unit baseline.
#include "utils/text/json.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {
// Runs the built velsa-cli binary as a child process and checks its exit code, its JSON on stdout
// and its message on stderr. Both tests go through runScore, which adds the score subcommand and
// returns all three results, so the scoring library is reached only through the command line.
// Fixture paths are formed by appending a file name to the folder below, which is why it ends in a
// slash.
const QString kData = QStringLiteral(VELSA_TEST_FIXTURES_DIR "/scoring/");

struct CliRun {
    int exitCode;
    std::string out, err;
};

CliRun runScore(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), QStringList{QStringLiteral("score")} + args);
    // Blocks for up to 30 seconds; the exit code and both streams are read after this wait.
    process.waitForFinished(30000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

TEST(ScoreCliTest, Score_SnapshotAndBaselineFiles_PrintsSevenResultsInScoringOrder)
{
    const auto run = runScore({QStringLiteral("--snapshot"), kData + "snapshot_moved.json", QStringLiteral("--baseline"),
                               kData + "baseline_unit.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto out = parseJson(run.out);
    ASSERT_TRUE(out && out->is_object()) << run.out;

    // Order is part of the check. Sorted keys would put articulation first, so this also needs a
    // Json type that keeps the order in which the program printed them.
    std::vector<std::string> keys;
    for (const auto &[key, value] : out->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"energy", "stress", "confidence", "fatigue", "vocal_strain",
                                              "articulation", "breathing"}));
    const Json &articulation = (*out)["articulation"];
    EXPECT_EQ(articulation["title"], "Speech Clarity");
    EXPECT_NEAR(articulation["score"].get<double>(), 0.3, 1e-12);
    EXPECT_EQ(articulation["band"], "down");
    EXPECT_EQ(articulation["drivers"].size(), 2u);
}

TEST(ScoreCliTest, Score_BadArguments_FailWithAMessage)
{
    // In turn: no options, a missing snapshot file, a bad snapshot file, and a snapshot passed
    // where a baseline belongs.
    const QStringList cases[] = {
        {},
        {QStringLiteral("--snapshot"), kData + "missing.json", QStringLiteral("--baseline"), kData + "baseline_unit.json"},
        {QStringLiteral("--snapshot"), kData + "snapshot_bad.json", QStringLiteral("--baseline"), kData + "baseline_unit.json"},
        {QStringLiteral("--snapshot"), kData + "snapshot_moved.json", QStringLiteral("--baseline"), kData + "snapshot_moved.json"},
    };
    for (const auto &args : cases) {
        const auto run = runScore(args);
        EXPECT_NE(run.exitCode, 0) << args.join(u' ').toStdString();
        EXPECT_NE(run.err.find("velsa-cli:"), std::string::npos) << run.err;
    }
}
} // namespace
