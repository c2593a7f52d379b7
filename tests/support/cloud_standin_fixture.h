// SPDX-License-Identifier: MIT
// GoogleTest fixture over the local stand-in cloud service: started on free loopback ports for
// each test, with a private storage folder, and VELSA_API_BASE / VELSA_SITE_BASE pointing at it.
#pragma once

#include "cloud_standin.h"
#include "support/test_env.h"
#include "utils/text/json.h"

#include <QString>
#include <QUrl>
#include <gtest/gtest.h>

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

    TempAppDirs dirs;
    CloudStandin standin;
};
