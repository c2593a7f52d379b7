// SPDX-License-Identifier: MIT
// GoogleTest fixture over the local stand-in cloud service: started on free loopback ports for
// each test, with a private storage folder, and VELSA_API_BASE / VELSA_SITE_BASE pointing at it.
#pragma once

#include "cloud_standin.h"
#include "support/test_env.h"
#include "utils/text/json.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

class CloudStandinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin.start();
        qputenv("VELSA_API_BASE", QByteArray::fromStdString(standin.apiBase()));
        qputenv("VELSA_SITE_BASE", QByteArray::fromStdString(standin.siteBase()));
    }
    void TearDown() override
    {
        standin.stop();
        qunsetenv("VELSA_API_BASE");
        qunsetenv("VELSA_SITE_BASE");
    }

    QUrl apiUrl(const QString &path) const { return QUrl(QString::fromStdString(standin.apiBase()) + path); }
    QString apiBase() const { return QString::fromStdString(standin.apiBase()); }

    // The stand-in's request log entries for one path (and host: "api" or "storage").
    Json requestsTo(const std::string &path, const std::string &host = "api") const
    {
        Json found = Json::array();
        const Json state = standin.state();
        for (const auto &entry : state["requests"])
            if (entry["path"] == path && entry["host"] == host) found.push_back(entry);
        return found;
    }

    // A velsa-cli run over this test's folders and the stand-in that goes on beside the test.
    std::unique_ptr<QProcess> startCli(const QStringList &args) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("VELSA_API_BASE"), apiBase());
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    TempAppDirs dirs;
    CloudStandin standin;
};
