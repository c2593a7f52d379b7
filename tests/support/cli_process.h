// SPDX-License-Identifier: MIT
// Runs the built velsa-cli over a test's own storage roots.
#pragma once

#include "support/test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

struct CliRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    QString out, err;
};

// `program` over the test's storage roots; `adjust` edits its environment before it starts.
inline CliRun runProgramOver(const QString &program, const QStringList &args, const TempAppDirs &dirs,
                             const std::function<void(QProcessEnvironment &)> &adjust = {}, int timeoutMs = 120000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    if (adjust) adjust(env);
    process.setProcessEnvironment(env);
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

inline CliRun runVelsaCli(const QStringList &args, const TempAppDirs &dirs, int timeoutMs = 120000)
{
    return runProgramOver(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args, dirs, {}, timeoutMs);
}
