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
    // A velsa-cli run over the same folders that goes on beside the test.
    std::unique_ptr<QProcess> startCli(const QStringList &args)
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
    static std::string finish(QProcess &process)
    {
        EXPECT_TRUE(process.waitForFinished(120000));
        return process.readAllStandardError().toStdString();
    }
    Json requests(const std::string &host, const std::string &method) const
    {
        Json found = Json::array();
        const Json state = standin.state();
        for (const Json &entry : state["requests"])
            if (entry["host"] == host && entry["method"] == method) found.push_back(entry);
        return found;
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
    standin.addFault({{"path", "/api/v1/voice/presign-batch/"}, {"status", 200}, {"times", 0}, {"body", Json{{"urls", {{"x-1", huge.base() + "/x-1"}, {"x-2", endless.base() + "/x-2"}}}}}});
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

// The restore of a page of 200 where two documents cannot be applied (a stamp that is not text,
// no id): the other 198 are stored, the two are named, the restore ends as it should, and so
// does every one after it.
TEST_F(ClipsCliTest, RestoreOfAPageWithBadDocuments_StoresTheRestAndNamesThem)
{
    Json docs = Json::array();
    for (int i = 0; i < 200; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-03-01T10:%02d:%02d.000Z", i / 60, i % 60);
        docs.push_back({{"_id", id}, {"user_id", "acct-b"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"updated_at", stamp}, {"transcript", "t"}, {"voice_clip", nullptr}});
    }
    docs[17]["updated_at"] = 12345;
    docs[42]["_id"] = nullptr;
    standin.addFault({{"method", "GET"}, {"path", "/api/v1/sync/"}, {"status", 200}, {"times", 0}, {"body", Json{{"observations", docs}, {"server_now", "2026-03-02T00:00:00.000Z"}, {"has_more", false}}}});
    std::string err;

    auto [code, out] = cli({QStringLiteral("restore"), QStringLiteral("acct-b")}, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out["outcome"], "pulled");
    EXPECT_EQ(out["written"], 198);
    EXPECT_EQ(out["skipped"], 2);
    EXPECT_NE(err.find("skipped document 00000000-0000-4000-8000-000000000017: \"updated_at\" is not text (number)"), std::string::npos) << err;
    EXPECT_NE(err.find("skipped document 43 of page 1: no \"_id\""), std::string::npos) << err;

    std::tie(code, out) = cli({QStringLiteral("restore"), QStringLiteral("acct-b")}, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out["skipped"], 2);
    std::tie(code, out) = cli({QStringLiteral("sync"), QStringLiteral("status")});
    EXPECT_EQ(out["enabled"], true);
    EXPECT_EQ(out["last_pulled_at"], "2026-03-02T00:00:00.000Z");
}

// Some clips of a restore not fetched: the restore says how many, and exits non-zero.
TEST_F(ClipsCliTest, RestoreWithFailedClipDownloads_ExitsNonZeroWithTheCounts)
{
    Json docs = Json::array();
    Json blobs = Json::array();
    const std::vector<std::uint8_t> clip = encodeOpus(clip_test::givenTone(100));
    for (int i = 0; i < 5; ++i) {
        const std::string id = "p-" + std::to_string(i);
        docs.push_back({{"_id", id}, {"user_id", "acct-p"}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"voice_clip", {{"uploaded_at", "2026-03-01T10:00:01.000Z"}, {"bytes", clip.size()}}}});
        blobs.push_back({{"user_id", "acct-p"}, {"observation_id", id}, {"base64", QByteArray(reinterpret_cast<const char *>(clip.data()), qsizetype(clip.size())).toBase64().toStdString()}});
    }
    standin.seed({{"documents", docs}, {"blobs", blobs}});
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"status", 403}, {"times", 2}});
    std::string err;

    auto [code, out] = cli({QStringLiteral("restore"), QStringLiteral("acct-p")}, &err);

    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(out["outcome"], "pulled");
    EXPECT_EQ(out["written"], 5);
    EXPECT_EQ(out["clips_fetched"], 3);
    EXPECT_EQ(out["clips_failed"], 2);
    EXPECT_EQ(out["clips_pending"], 2);
    EXPECT_NE(err.find("velsa-cli: restore failed: 2 clip(s) not fetched, 3 fetched, 2 still to fetch: "), std::string::npos) << err;
    EXPECT_NE(err.find("(status 403)"), std::string::npos) << err;

    std::tie(code, out) = cli({QStringLiteral("download")}, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out["fetched"], 2);
    EXPECT_EQ(out["pending"], 0);
}

// "delete-account" in one process while another uploads a clip (its storage answer held back)
// and a third pushes the outbox: the deletion waits for the requests under way, the passes end
// and start no other one against the deleted identity, and the service holds nothing of it.
TEST_F(ClipsCliTest, DeleteAccountBesideUploadAndSync_LeavesNothingOfTheIdentity)
{
    const QString clip = clip_test::givenContainerClip(dirs.root() + QStringLiteral("/clip.opus"), 200);
    Json rows = Json::array();
    for (int i = 0; i < 28; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-03-01T%02d:%02d:00.000Z", 8 + i / 60, i % 60);
        rows.push_back({{"reported_at", stamp}, {"description", "c" + std::to_string(i)}, {"clip", clip.toStdString()}});
    }
    {
        QFile seed(dirs.root() + QStringLiteral("/seed.json"));
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(QByteArray::fromStdString(Json{{"checkins", rows}}.dump()));
    }
    std::string err;
    ASSERT_EQ(cli({QStringLiteral("seed"), dirs.root() + QStringLiteral("/seed.json")}, &err).first, 0) << err;
    // The switch's first push is refused: the 28 check-ins stay queued.
    standin.addFault({{"method", "POST"}, {"path", "/api/v1/sync/"}, {"status", 503}});
    cli({QStringLiteral("sync"), QStringLiteral("enable")});
    ASSERT_EQ(cli({QStringLiteral("track"), QStringLiteral("demo_event"), QStringLiteral("--count"), QStringLiteral("3")}, &err).first, 0) << err;
    ASSERT_EQ(cli({QStringLiteral("flush")}, &err).first, 0) << err;
    QFile stateFile(dirs.appSupport() + QStringLiteral("/analytics_state.json"));
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
    const std::string identity = Json::parse(stateFile.readAll().toStdString())["user_id"];
    ASSERT_EQ(standin.state()["events"].size(), 3u);

    standin.addFault({{"host", "storage"}, {"method", "PUT"}, {"delay_ms", 5000}});
    standin.addFault({{"method", "POST"}, {"path", "/api/v1/sync/"}, {"delay_ms", 1500}});
    const auto upload = startCli({QStringLiteral("upload")});
    ASSERT_TRUE(pumpUntil([&] { return !requests("storage", "PUT").empty(); }, 60000));
    const auto pushes = [&] {
        std::size_t n = 0;
        for (const Json &entry : requests("api", "POST")) n += entry["path"] == "/api/v1/sync/";
        return n;
    };
    const auto sync = startCli({QStringLiteral("sync"), QStringLiteral("now")});
    ASSERT_TRUE(pumpUntil([&] { return pushes() == 2; }, 60000)) << "the push is under way";

    auto [code, out] = cli({QStringLiteral("delete-account")}, &err);
    const std::string uploadErr = finish(*upload);
    const std::string syncErr = finish(*sync);

    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out["outcome"], "success");
    const Json state = standin.state();
    for (const char *list : {"documents", "blobs", "events"})
        for (const Json &entry : state[list]) EXPECT_NE(entry["user_id"], identity) << list << ": " << entry.dump();
    EXPECT_FALSE(state["profiles"].contains(identity));
    ASSERT_EQ(state["deletions"].size(), 1u);
    EXPECT_EQ(state["deletions"][0]["user_id"], identity);
    EXPECT_EQ(requests("storage", "PUT").size(), 1u) << "the upload under way ended; no other followed\n"
                                                     << uploadErr;
    EXPECT_NE(uploadErr.find("deleted or replaced by another process"), std::string::npos) << uploadErr;
    // No request of any process after the deletion's.
    const Json &log = state["requests"];
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["path"], "/api/v1/account/delete/") << log.back().dump();
    EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();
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
