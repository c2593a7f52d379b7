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

// A restore whose first page (from the service's past) has a field of the wrong kind in every
// 25th document (a stamp that is not text, no id, a capture time that is a number, a transcript
// that is an object, a deletion time that is a number, ratings that are a list), then the
// account's other documents from the service's own pages, with more of the same: the good ones
// are stored, every document left out or cut is counted once and named once, and the restore
// says "partial" and exits 1 with the counts. A second restore adds nothing and says the same; a
// later pull of new documents does the same for its own, and the one after it finds nothing.
TEST_F(ClipsCliTest, RestoreAndPullLeavingDocumentsOutOrCut_SayPartialWithTheCountsAndExitNonZero)
{
    const std::string user = "acct-b";
    const auto idOf = [](int i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        return std::string(id);
    };
    const auto good = [&](int i) {
        return Json{{"_id", idOf(i)}, {"user_id", user}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"transcript", "t"}, {"marker_ratings", {{"__session_fit", 1}}}, {"voice_clip", nullptr}};
    };
    const std::pair<const char *, Json> wrong[] = {{"updated_at", 12345}, {"_id", nullptr}, {"created_at", 1700000000}, {"transcript", {{"text", "t"}}}, {"deleted_at", 7}, {"marker_ratings", Json::array({1})}};
    std::vector<std::string> named;   // the ids of the documents left out or cut
    std::vector<std::string> stored;  // the ids of those cut, which are stored all the same
    Json first = Json::array();
    for (int i = 0, bad = 0; i < 200; ++i) {
        Json doc = good(i);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2000-01-01T10:%02d:%02d.000Z", i / 60, i % 60);
        doc["updated_at"] = stamp;
        if (i % 25 == 24) {
            const auto &[field, value] = wrong[bad++ % std::size(wrong)];
            doc[field] = value;
            if (std::string(field) != "_id") named.push_back(idOf(i));
            if (std::string(field) == "marker_ratings") stored.push_back(idOf(i));
        }
        first.push_back(doc);
    }
    Json seeded = Json::array();
    // The service's own pages cannot carry the first two kinds.
    for (int i = 1000, bad = 0; i < 1300; ++i) {
        Json doc = good(i);
        if (i % 25 == 24) {
            const auto &[field, value] = wrong[2 + bad++ % 4];
            doc[field] = value;
            named.push_back(idOf(i));
            if (std::string(field) == "marker_ratings") stored.push_back(idOf(i));
        }
        seeded.push_back(doc);
    }
    standin.seed({{"documents", seeded}});
    const Json firstPage{{"method", "GET"}, {"path", "/api/v1/sync/"}, {"status", 200}, {"body", Json{{"observations", first}, {"server_now", "2000-01-02T00:00:00.000Z"}, {"has_more", true}}}};
    const auto storedRows = [&] {
        SQLite::Database db((dirs.appSupport() + QStringLiteral("/") + QLatin1String(AppDatabase::kFileName)).toStdString());
        SQLite::Statement count(db, "SELECT COUNT(*), COUNT(marker_ratings) FROM health_observations");
        EXPECT_TRUE(count.executeStep());
        return std::make_pair(count.getColumn(0).getInt(), count.getColumn(1).getInt());
    };
    const auto occurrences = [](const std::string &log, const std::string &what) {
        int n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    // Each left out or cut by name, once; the two without an id by their place; none of the others.
    const auto expectEachNamedOnce = [&](const std::string &log) {
        for (const std::string &id : named) EXPECT_EQ(occurrences(log, id), 1) << id << "\n"
                                                                               << log;
        EXPECT_EQ(occurrences(log, "skipped document 50 of page 1: no \"_id\""), 1) << log;
        EXPECT_EQ(occurrences(log, "skipped document 200 of page 1: no \"_id\""), 1) << log;
        for (int i = 0; i < 1300; ++i)
            if (std::find(named.begin(), named.end(), idOf(i)) == named.end()) EXPECT_EQ(occurrences(log, idOf(i)), 0) << idOf(i);
    };
    ASSERT_EQ(named.size(), 18u);
    ASSERT_EQ(stored.size(), 4u);
    std::string err;

    // WHEN the account is restored
    standin.addFault(firstPage);
    auto [code, out] = cli({QStringLiteral("restore"), QString::fromStdString(user)}, &err);

    // THEN the 480 good documents and the 4 cut ones are stored, 16 are left out, and it says so
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(out["outcome"], "partial");
    EXPECT_EQ(out["written"], 484);
    EXPECT_EQ(out["skipped"], 16);
    EXPECT_EQ(out["cut"], 4);
    EXPECT_NE(err.find("velsa-cli: restore incomplete: 16 document(s) left out and 4 cut, each named in the log; 484 row(s) written"),
              std::string::npos)
        << err;
    EXPECT_EQ(storedRows(), std::make_pair(484, 480)) << "the cut ones without their ratings";
    expectEachNamedOnce(err);
    EXPECT_EQ(requestsTo("/api/v1/sync/").size(), 3u);

    // AND a second restore adds nothing and says the same
    standin.addFault(firstPage);
    std::tie(code, out) = cli({QStringLiteral("restore"), QString::fromStdString(user)}, &err);
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(out["outcome"], "partial");
    EXPECT_EQ(out["written"], 0);
    EXPECT_EQ(out["skipped"], 16);
    EXPECT_EQ(out["cut"], 4);
    EXPECT_EQ(storedRows(), std::make_pair(484, 480));
    expectEachNamedOnce(err);

    // WHEN new documents come after the restore: a good one, one the store refuses, another good
    // one, a restored check-in's copy with a deletion time that is a number, ratings that are a
    // list, and a last good one
    Json later = Json::array({good(2000), good(2001), good(2002), good(0), good(2003), good(2004)});
    later[1]["transcript"] = Json::object();
    later[3]["deleted_at"] = 7;
    later[4]["marker_ratings"] = "fit";
    standin.seed({{"documents", later}});
    std::tie(code, out) = cli({QStringLiteral("pull")}, &err);

    // THEN the good ones and the cut one are stored, the deletion time is no deletion, and the
    // pull says so
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(out["outcome"], "partial");
    EXPECT_EQ(out["written"], 4);
    EXPECT_EQ(out["skipped"], 2);
    EXPECT_EQ(out["cut"], 1);
    EXPECT_NE(err.find("velsa-cli: pull incomplete: 2 document(s) left out and 1 cut"), std::string::npos) << err;
    EXPECT_NE(err.find("document skipped uuid=" + idOf(0) + ": \"deleted_at\" must be text or null, got number"), std::string::npos) << err;
    EXPECT_NE(err.find("\"marker_ratings\" dropped uuid=" + idOf(2003) + ": must be an object, got string"), std::string::npos) << err;
    for (int i : {2001, 0, 2003}) EXPECT_EQ(occurrences(err, idOf(i)), 1) << idOf(i);
    EXPECT_EQ(storedRows(), std::make_pair(488, 483));

    // AND the next pull finds nothing and ends as any other
    std::tie(code, out) = cli({QStringLiteral("pull")}, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out["outcome"], "pulled");
    EXPECT_EQ(out["written"], 0);
    EXPECT_EQ(out["skipped"], 0);
    EXPECT_EQ(out["cut"], 0);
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
