// SPDX-License-Identifier: MIT
// Runs the built velsa-cli over a test's own storage roots.
#pragma once

#include "support/test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct CliRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    QString out, err;
};

inline CliRun runVelsaCli(const QStringList &args, const TempAppDirs &dirs, int timeoutMs = 120000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
    EXPECT_TRUE(process.waitForFinished(timeoutMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}
