// SPDX-License-Identifier: MIT
// velsa-cli's usage-event commands as a script runs them.
#include "support/cli_process.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

// A usage event's properties can hold what the user wrote or their address: they are queued for
// the service, and the log names only the event and its tier.
TEST(EventsCli, Track_PropertiesQueuedButNeverLogged)
{
    TempAppDirs dirs;
    const CliRun run = runVelsaCli({QStringLiteral("track"), QStringLiteral("signup_submitted"), QStringLiteral("--props"),
                                    QStringLiteral(R"({"email": "jo.doe@example.org", "note": "slept badly again"})")},
                                   dirs, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("📊 [analytics] signup_submitted (engagement)"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("jo.doe"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("slept badly"))) << run.err.toStdString();

    QFile outbox(dirs.appSupport() + QStringLiteral("/analytics_outbox.jsonl"));
    ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
    const QByteArray queued = outbox.readAll();
    EXPECT_TRUE(queued.contains("jo.doe@example.org") && queued.contains("slept badly again")) << queued.toStdString();
}
