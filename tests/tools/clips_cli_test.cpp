// SPDX-License-Identifier: MIT
// velsa-cli restore, pull, download, upload and delete-account against the stand-in.
#include "support/cloud_standin_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

class ClipsCliTest : public CloudStandinTest
{
protected:
    std::pair<int, Json> cli(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("VELSA_API_BASE"), apiBase());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        Json parsed = Json::parse(out.toStdString(), nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << out.toStdString() << process.readAllStandardError().toStdString();
        return {process.exitCode(), parsed};
    }
};

TEST_F(ClipsCliTest, RestoreThenDeleteAccount)
{
    Json docs = Json::array();
    Json blobs = Json::array();
    for (const char *id : {"c-1", "c-2"}) {
        docs.push_back({{"_id", id}, {"user_id", "acct-9"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"},
                        {"voice_clip", {{"uploaded_at", "2026-03-01T10:00:01.000Z"}, {"bytes", 8}}}});
        blobs.push_back({{"user_id", "acct-9"}, {"observation_id", id}, {"data", "VEOPdata"}});
    }
    standin.seed({{"documents", docs}, {"blobs", blobs}});

    auto [code, out] = cli({QStringLiteral("restore"), QStringLiteral("acct-9")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["written"], 2);
    EXPECT_EQ(out["clips_fetched"], 2);

    std::tie(code, out) = cli({QStringLiteral("pull")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["written"], 0);

    std::tie(code, out) = cli({QStringLiteral("upload")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["pending"], 0);

    std::tie(code, out) = cli({QStringLiteral("delete-account")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["outcome"], "success");
    EXPECT_TRUE(standin.state()["documents"].empty());
    EXPECT_TRUE(standin.state()["violations"].empty());

    standin.addFault({{"path", "/api/v1/account/delete/"}, {"status", 500}});
    std::tie(code, out) = cli({QStringLiteral("delete-account")});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out["message"], "HTTP 500");
}

} // namespace
