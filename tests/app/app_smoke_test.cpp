// SPDX-License-Identifier: MIT
// Runs the built executables as a user or script would.
#include "support/test_env.h"
#include "utils/json.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {
struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
};

ProgramRun runProgram(const QString &program, const QStringList &args, const TempAppDirs &dirs,
               const QList<QPair<QString, QString>> &extraEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto &[k, v] : extraEnv) env.insert(k, v);
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

const QString kCli = QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");
const QString kApp = QStringLiteral(VELSA_BINARY_DIR "/src/velsa");
} // namespace

TEST(AppSmoke, Velsa_StartsOffscreenAndExitsWhenWindowCloses)
{
    TempAppDirs dirs;
    const ProgramRun run = runProgram(kApp, {}, dirs, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("300")}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("MB  (+")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("startup (no models loaded)"));
    EXPECT_TRUE(run.err.contains("window shown: Velsa"));
}

// A second app over the same folder says so and leaves; the first keeps its socket and runs on.
TEST(AppSmoke, Velsa_SecondInstanceSameFolder_ExitsAndFirstKeepsRunning)
{
    TempAppDirs dirs;
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(env);
    first.start(kApp);
    const QString socket = dirs.appSupport() + QStringLiteral("/velsa_host.sock");
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(socket); }, 30000));

    const ProgramRun second = runProgram(kApp, {}, dirs);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("Velsa is already running for")) << second.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(socket));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

TEST(CliDbOpen, FreshFolder_CreatesDatabaseAndOwnerFile_SecondRunSameId)
{
    TempAppDirs dirs;
    const ProgramRun first = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("open")}, dirs);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const auto json = parseJson(first.out.toStdString());
    ASSERT_TRUE(json && json->is_object()) << first.out.toStdString();
    EXPECT_EQ((*json)["user_version"], 47);
    EXPECT_EQ((*json)["path"], (dirs.appSupport() + QStringLiteral("/quorvane_poc.db")).toStdString());
    const std::string owner = (*json)["owner_id"];
    EXPECT_EQ(owner.size(), 22u);

    const QString ownerFile = dirs.appSupport() + QStringLiteral("/owner_profile.json");
    const auto stamp = QFileInfo(ownerFile).lastModified();
    const ProgramRun second = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("open")}, dirs);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ((*parseJson(second.out.toStdString()))["owner_id"], owner);
    EXPECT_EQ(QFileInfo(ownerFile).lastModified(), stamp);
}

// Processes starting together on a fresh folder agree on one owner id (two ids would hide one
// process's check-ins from the other) and none fails on the other's temporary file.
TEST(CliDbOpen, ConcurrentFirstRuns_OneOwnerIdAllSucceed)
{
    TempAppDirs dirs;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 8; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        runs.back()->setProcessEnvironment(env);
        runs.back()->start(kCli, {QStringLiteral("db"), QStringLiteral("open")});
    }
    std::set<std::string> owners;
    for (auto &p : runs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const auto json = parseJson(p->readAllStandardOutput().toStdString());
        ASSERT_TRUE(json && json->contains("owner_id"));
        owners.insert((*json)["owner_id"].get<std::string>());
    }
    EXPECT_EQ(owners.size(), 1u);
}

TEST(CliDbOpen, CorruptDatabase_OneErrorNoCrash)
{
    TempAppDirs dirs;
    QDir().mkpath(dirs.appSupport());
    QFile f(dirs.appSupport() + QStringLiteral("/quorvane_poc.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    const ProgramRun run = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("open")}, dirs);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("not a database")) << run.err.toStdString();
    EXPECT_EQ(QFileInfo(f.fileName()).size(), 4096);
}
