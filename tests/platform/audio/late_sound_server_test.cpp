// SPDX-License-Identifier: MIT
// A sound server that starts after the process: the capture and the player find it at their next
// use, without a restart (a process of its own, since Qt Multimedia's first use is once per
// process; needs pulseaudio and pactl, as the suite's own server does).
#include "support/test_env.h"

#include "utils/text/json.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// The next JSON line of `process`, none after `ceilingMs`.
std::optional<Json> nextLine(QProcess &process, int ceilingMs)
{
    QElapsedTimer t;
    t.start();
    while (!process.canReadLine() && t.elapsed() < ceilingMs) process.waitForReadyRead(100);
    if (!process.canReadLine()) return std::nullopt;
    return parseJson(process.readLine().trimmed().toStdString());
}

QProcessEnvironment soundEnvironment(const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("PULSE_RUNTIME_PATH"));
    return env;
}
} // namespace

TEST(LateSoundServer, ServerStartsAfterTheProcess_CaptureAndPlayerFindItWithoutARestart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        VELSA_SKIP_WITHOUT_INSTALL("pulseaudio or pactl missing");
    TempAppDirs dirs;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QProcessEnvironment env = soundEnvironment(runtime.path());

    // GIVEN the app's audio layers running with no sound server
    QProcess cli;
    QProcessEnvironment cliEnv = env;
    cliEnv.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    cliEnv.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    cliEnv.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    cliEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    cli.setProcessEnvironment(cliEnv);
    cli.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("sound"), QStringLiteral("240"), QStringLiteral("250")});
    const std::optional<Json> before = nextLine(cli, 60000);
    ASSERT_TRUE(before.has_value()) << cli.readAllStandardError().toStdString();
    if ((*before)["server"] == true) GTEST_SKIP() << "a system-wide sound server answers";
    EXPECT_EQ((*before)["inputs"], Json::array());
    EXPECT_EQ((*before)["output"], false);
    EXPECT_EQ((*before)["captured_bytes"], 0);
    EXPECT_NE(std::string((*before).value("capture_error", "")).find("no audio input device"), std::string::npos);

    // WHEN a server starts
    QProcess server;
    server.setProcessEnvironment(env);
    server.start(QStringLiteral("pulseaudio"), {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                                                 QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix"),
                                                 QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=vsink rate=16000")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QProcess pactl;
    pactl.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    bool remapped = false;
    while (!remapped && t.elapsed() < 30000) {
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                              QStringLiteral("master=vsink.monitor"), QStringLiteral("source_name=loopmic")});
        remapped = pactl.waitForFinished(10000) && pactl.exitCode() == 0;
        if (!remapped) QThread::msleep(200);
    }
    ASSERT_TRUE(remapped) << "the test's own server did not come up";

    // THEN the same process finds its input and output and records from it
    std::optional<Json> after;
    while ((after = nextLine(cli, 30000))) {
        if ((*after)["output"] == true && !(*after)["inputs"].empty() && (*after)["captured_bytes"].get<qint64>() > 0) break;
    }
    cli.kill();
    cli.waitForFinished(10000);
    server.terminate();
    if (!server.waitForFinished(10000)) server.kill();
    ASSERT_TRUE(after.has_value()) << "never found the late server";
    EXPECT_EQ((*after)["server"], true);
}
