// SPDX-License-Identifier: MIT
// velsa-cli restore, pull, download, upload and delete-account against the stand-in.
#include "support/cloud_standin_fixture.h"
#include "support/hostile_http_server.h"
#include "support/json_printer.h"

#include "data/app_database.h"
#include "services/clips/clip_test_support.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <SQLiteCpp/Database.h>

namespace {

class ClipsCliTest : public CloudStandinTest
{
protected:
    std::pair<int, Json> cli(const QStringList &args, std::string *err = nullptr, std::optional<QString> base = std::nullopt)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("VELSA_API_BASE"), base.value_or(apiBase()));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray errors = process.readAllStandardError();
        if (err) *err = errors.toStdString();
        Json parsed = Json::parse(out.toStdString(), nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << out.toStdString() << errors.toStdString();
        return {process.exitCode(), parsed};
    }
};

TEST_F(ClipsCliTest, RestoreThenDeleteAccount)
{
    Json docs = Json::array();
    Json blobs = Json::array();
    for (const char *id : {"c-1", "c-2"}) {
        docs.push_back({{"_id", id}, {"user_id", "acct-9"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"voice_clip", {{"uploaded_at", "2026-03-01T10:00:01.000Z"}, {"bytes", 8}}}});
        const std::vector<std::uint8_t> clip = encodeOpus(clip_test::givenTone(100));
        blobs.push_back({{"user_id", "acct-9"}, {"observation_id", id}, {"base64", QByteArray(reinterpret_cast<const char *>(clip.data()), qsizetype(clip.size())).toBase64().toStdString()}});
    }
    standin.seed({{"documents", docs}, {"blobs", blobs}});

    auto [code, out] = cli({QStringLiteral("restore"), QStringLiteral("acct-9")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["written"], 2);
    EXPECT_EQ(out["clips_fetched"], 2);

    std::tie(code, out) = cli({QStringLiteral("pull")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["outcome"], "pulled");
    EXPECT_EQ(out["written"], 0);

    std::tie(code, out) = cli({QStringLiteral("upload")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out["outcome"], "nothing_pending");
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

TEST_F(ClipsCliTest, FailedRestorePullAndUploadExitNonZeroWithTheReason)
{
    standin.seed({{"documents", {{{"_id", "f-1"}, {"user_id", "acct-f"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"voice_clip", nullptr}}}}});
    std::string err;

    // A refused restore.
    standin.addFault({{"method", "GET"}, {"path", "/api/v1/sync/"}, {"status", 500}});
    auto [code, out] = cli({QStringLiteral("restore"), QStringLiteral("acct-f")}, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out["outcome"], "failed");
    EXPECT_NE(err.find("velsa-cli: restore failed: the page was refused (HTTP 500)"), std::string::npos) << err;

    // The same restore through: sync is on from here.
    std::tie(code, out) = cli({QStringLiteral("restore"), QStringLiteral("acct-f")}, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_EQ(out["written"], 1);

    // A pull whose page is not the service's.
    standin.addFault({{"method", "GET"}, {"path", "/api/v1/sync/"}, {"status", 200}, {"body", Json{{"observations", "nope"}}}});
    std::tie(code, out) = cli({QStringLiteral("pull")}, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out["outcome"], "failed");
    EXPECT_NE(err.find("velsa-cli: pull failed: "), std::string::npos) << err;

    // An upload the storage refuses.
    const QString clip = clip_test::givenContainerClip(dirs.documents() + QStringLiteral("/recordings/u.opus"), 200);
    {
        SQLite::Database db((dirs.appSupport() + QStringLiteral("/") + QLatin1String(AppDatabase::kFileName)).toStdString(),
                            SQLite::OPEN_READWRITE);
        SQLite::Statement insert(db, "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, "
                                     "voice_clip_path) SELECT 'w', reported_at, extracted_at, 'up-1', owner_id, ? "
                                     "FROM health_observations LIMIT 1");
        insert.bind(1, clip.toStdString());
        ASSERT_EQ(insert.exec(), 1);
    }
    standin.addFault({{"host", "storage"}, {"method", "PUT"}, {"status", 403}});
    std::tie(code, out) = cli({QStringLiteral("upload")}, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out["outcome"], "failed");
    EXPECT_EQ(out["pending"], 1);
    EXPECT_NE(err.find("velsa-cli: upload failed: 1 of 1 clip(s) not uploaded: storage refused"), std::string::npos) << err;
}

// Clips the storage answers with 4 GiB or without end, at the real bounds: each is given up
// at once, nothing is linked or left, and a run that fetched none of them says so.
TEST_F(ClipsCliTest, RestoreAndDownloadOfHostileClips_ReportTheFailedClipsAndExitNonZero)
{
    HostileHttpServer huge(HostileHttpServer::hugeLength());
    HostileHttpServer endless(HostileHttpServer::endlessChunked());
    Json docs = Json::array();
    for (const char *id : {"x-1", "x-2"})
        docs.push_back({{"_id", id}, {"user_id", "acct-x"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"voice_clip", {{"uploaded_at", "2026-03-01T10:00:01.000Z"}, {"bytes", 8}}}});
    standin.seed({{"documents", docs}});
    standin.addFault({{"path", "/api/v1/voice/presign-batch/"}, {"status", 200}, {"times", 0},
                      {"body", Json{{"urls", {{"x-1", huge.base() + "/x-1"}, {"x-2", endless.base() + "/x-2"}}}}}});
    std::string err;

    auto [code, out] = cli({QStringLiteral("restore"), QStringLiteral("acct-x")}, &err);
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(out["outcome"], "pulled");
    EXPECT_EQ(out["written"], 2);
    EXPECT_EQ(out["clips_fetched"], 0);
    EXPECT_EQ(out["clips_failed"], 2);
    EXPECT_EQ(out["clips_pending"], 2);
    EXPECT_NE(err.find("velsa-cli: restore failed: 2 clip(s) still to fetch, none fetched: "), std::string::npos) << err;
    EXPECT_EQ(huge.requests() + endless.requests(), 2) << "each clip fetched once";

    std::tie(code, out) = cli({QStringLiteral("download")}, &err);
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(out["fetched"], 0);
    EXPECT_EQ(out["failed"], 2);
    EXPECT_NE(err.find("declares 4294967296 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("runs past the 25165824 bytes"), std::string::npos) << err;
    EXPECT_TRUE(QDir(dirs.documents() + QStringLiteral("/voice_clips")).entryList(QDir::Files).isEmpty());
    EXPECT_LT(huge.bytesSent() + endless.bytesSent(), std::uint64_t(4) * 25165824);
}

// A storage answer that refuses the clip is named by its status; one that drops the
// connection by the transport's own words.
TEST_F(ClipsCliTest, UploadRefusals_NameTheirStatus)
{
    standin.seed({{"documents", {{{"_id", "s-1"}, {"user_id", "acct-s"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"voice_clip", nullptr}}}}});
    std::string err;
    ASSERT_EQ(cli({QStringLiteral("restore"), QStringLiteral("acct-s")}, &err).first, 0) << err;
    const QString clip = clip_test::givenContainerClip(dirs.documents() + QStringLiteral("/recordings/s.opus"), 200);
    {
        SQLite::Database db((dirs.appSupport() + QStringLiteral("/") + QLatin1String(AppDatabase::kFileName)).toStdString(),
                            SQLite::OPEN_READWRITE);
        SQLite::Statement update(db, "UPDATE health_observations SET voice_clip_path = ? WHERE uuid = 's-1'");
        update.bind(1, clip.toStdString());
        ASSERT_EQ(update.exec(), 1);
    }
    const struct {
        const char *name;
        Json fault;
        const char *says;
    } cases[] = {
        {"500", {{"host", "storage"}, {"method", "PUT"}, {"status", 500}, {"body", "boom"}}, "(status 500)"},
        {"307", {{"host", "storage"}, {"method", "PUT"}, {"status", 307}, {"headers", {{"Location", "http://127.0.0.2:1/elsewhere"}}}}, "(status 307)"},
        {"dropped", {{"host", "storage"}, {"method", "PUT"}, {"status", 200}, {"body", "{}"}, {"abort_after_bytes", 0}}, "upload failed: PUT "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        standin.addFault(c.fault);
        auto [code, out] = cli({QStringLiteral("upload")}, &err);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(out["failed"], 1);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("Unknown error"), std::string::npos) << err;
        standin.clearFaults();
    }
}

TEST_F(ClipsCliTest, EmptyServiceAddress_MeansNotConfigured)
{
    std::string err;
    auto [code, out] = cli({QStringLiteral("pull")}, &err, QString());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out["outcome"], "not_configured");
    EXPECT_NE(err.find("velsa-cli: pull failed: not configured"), std::string::npos) << err;
    // Said once, although every cloud service was configured with it.
    const std::string line = "☁️ [cloud] VELSA_API_BASE is empty: cloud services are off";
    const auto first = err.find(line);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;

    std::tie(code, out) = cli({QStringLiteral("delete-account")}, &err, QStringLiteral("  "));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out["outcome"], "not_configured");
    EXPECT_TRUE(standin.state()["requests"].empty());
}

} // namespace
