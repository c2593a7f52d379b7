// SPDX-License-Identifier: MIT
// Clip upload and download, the voiceprint pull and the restore/pull against the stand-in.
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "services/analytics/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/auth/auth_outcome.h"
#include "services/auth/auth_token_store.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/sync/clip_transfer.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "support/cloud_standin_fixture.h"
#include "utils/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

std::string sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

class ClipTransferTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        AuthService::configure();
        SyncEngine::instance().configure();
        VoiceUploadEngine::instance().configure();
        VoiceDownloadEngine::instance().configure();
        RestoreService::configure();
        ProfileSyncService::configure();
    }
    void TearDown() override
    {
        pumpUntil([] {
            return !SyncEngine::instance().running() && !VoiceUploadEngine::instance().running() &&
                   !VoiceDownloadEngine::instance().running();
        });
        CloudStandinTest::TearDown();
    }

    SQLite::Database &db() { return *runTask(AppDatabase::instance().db()); }
    std::string userId() { return runTask(AnalyticsStore::instance())->userId().value_or(QString()).toStdString(); }
    std::string owner() { return runTask(OwnerProfileService().ensureOwnerId()).toStdString(); }

    QString writeClip(const QString &name, const QByteArray &data)
    {
        const QString path = AppPaths::documentsFile(QStringLiteral("recordings"));
        QDir().mkpath(path);
        QFile file(path + u'/' + name);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        return file.fileName();
    }

    // A check-in with a clip path (or, uploaded, with the upload recorded and no path).
    std::int64_t addCheckIn(const std::string &uuid, const std::string &reportedAt, std::optional<QString> clip,
                            std::optional<int> uploadedBytes = std::nullopt)
    {
        SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, "
                                       "voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes) VALUES ('w', ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, reportedAt);
        insert.bind(2, reportedAt);
        insert.bind(3, uuid);
        insert.bind(4, owner());
        if (clip) insert.bind(5, clip->toStdString());
        if (uploadedBytes) {
            insert.bind(6, "2026-03-01T12:00:00.000Z");
            insert.bind(7, *uploadedBytes);
        }
        insert.exec();
        return db().getLastInsertRowid();
    }

    std::optional<std::string> clipPathOf(const std::string &uuid)
    {
        SQLite::Statement q(db(), "SELECT voice_clip_path FROM health_observations WHERE uuid = ?");
        q.bind(1, uuid);
        if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
        return q.getColumn(0).getString();
    }

    void seedBlob(const std::string &uuid, const std::string &data)
    {
        standin.seed({{"blobs", {{{"user_id", userId()}, {"observation_id", uuid}, {"content_type", "audio/opus"}, {"data", data}}}}});
    }

    Json storageRequests(const std::string &method) const
    {
        Json out = Json::array();
        const Json state = standin.state();
        for (const Json &entry : state["requests"])
            if (entry["host"] == "storage" && entry["method"] == method) out.push_back(entry);
        return out;
    }
    // `count` uploaded check-ins without a local clip (b-0, b-1, …), their blobs in storage or not.
    void seedUploadedClips(int count, bool blobsStored)
    {
        SQLite::Transaction transaction(db());
        SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, "
                                       "voice_clip_uploaded_at, voice_clip_bytes) VALUES ('w', ?, ?, ?, ?, '2026-03-01T00:00:00.000Z', 4)");
        const std::string ownerId = owner();
        Json blobs = Json::array();
        for (int i = 0; i < count; ++i) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "2026-03-01T%02d:%02d:00.000Z", i / 60, i % 60);
            const std::string uuid = "b-" + std::to_string(i);
            insert.bind(1, stamp);
            insert.bind(2, stamp);
            insert.bind(3, uuid);
            insert.bind(4, ownerId);
            insert.exec();
            insert.reset();
            blobs.push_back({{"user_id", userId()}, {"observation_id", uuid}, {"data", "RIFF"}});
        }
        transaction.commit();
        if (blobsStored) standin.seed({{"blobs", blobs}});
    }
};

TEST(ClipTransferChecks, AddressesAndIds)
{
    struct Case { const char *url; bool ok; };
    for (const Case &c : {Case{"https://bucket.example/x?sig=1", true}, Case{"http://127.0.0.2:9/x", true},
                          Case{"http://localhost/x", true}, Case{"http://bucket.example/x", false},
                          Case{"file:///etc/passwd", false}, Case{"ftp://127.0.0.1/x", false}, Case{"/relative", false}})
        EXPECT_EQ(isAcceptedTransferUrl(QUrl(QString::fromLatin1(c.url))), c.ok) << c.url;
    EXPECT_TRUE(isUuidShaped(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")));
    for (const char *bad : {"", "../x", "a/b", "a.b", "a b"}) EXPECT_FALSE(isUuidShaped(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(isUuidShaped(QString(65, u'a')));
}

TEST_F(ClipTransferTest, UploadSendsFilesAsTheyAreAndTheNextDocumentCarriesTheClip)
{
    runTask(SyncState::setEnabled(true));
    const QByteArray opusA = QByteArray("VEOP") + QByteArray(3000, 'a');
    const QByteArray opusB = QByteArray("VEOP") + QByteArray(700, 'b');
    const QByteArray wav = QByteArray("RIFF") + QByteArray(1200, 'w');
    addCheckIn("u-a", "2026-03-01T10:00:00.000Z", writeClip("a.opus", opusA));
    addCheckIn("u-b", "2026-03-01T11:00:00.000Z", writeClip("b.opus", opusB));
    addCheckIn("u-w", "2026-03-01T12:00:00.000Z", writeClip("w.wav", wav));
    addCheckIn("u-gone", "2026-03-01T13:00:00.000Z", QStringLiteral("/nowhere/gone.opus"));
    addCheckIn("u-empty", "2026-03-01T14:00:00.000Z", writeClip("e.opus", QByteArray()));

    runTask(VoiceUploadEngine::instance().requestUpload());
    EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 0);

    const std::map<std::string, std::pair<QByteArray, std::string>> expected{
        {"u-a", {opusA, "audio/opus"}}, {"u-b", {opusB, "audio/opus"}}, {"u-w", {wav, "audio/wav"}}};
    const Json state = standin.state();
    ASSERT_EQ(state["blobs"].size(), 3u);
    for (const Json &blob : state["blobs"]) {
        const auto &[data, type] = expected.at(blob["observation_id"]);
        EXPECT_EQ(blob["sha256"], sha256(data));
        EXPECT_EQ(blob["size"], data.size());
        EXPECT_EQ(blob["content_type"], type);
        EXPECT_EQ(blob["content_length_header"], std::to_string(data.size()));
    }
    for (const Json &put : storageRequests("PUT")) EXPECT_FALSE(put["bearer"].get<bool>());
    EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();

    // The sync that follows the run sends the clip blocks.
    pumpUntil([&] { return standin.state()["documents"].size() == 5u; });
    std::map<std::string, Json> docs;
    const Json synced = standin.state();
    for (const Json &entry : synced["documents"]) docs[entry["doc"]["_id"]] = entry["doc"];
    ASSERT_EQ(docs.size(), 5u);
    EXPECT_EQ(docs["u-a"]["voice_clip"]["s3_key"], "observations/" + userId() + "/u-a.opus");
    EXPECT_EQ(docs["u-a"]["voice_clip"]["bytes"], opusA.size());
    EXPECT_EQ(docs["u-w"]["voice_clip"]["bytes"], wav.size());
    EXPECT_EQ(docs["u-gone"]["voice_clip"]["bytes"], 0);
    EXPECT_EQ(docs["u-empty"]["voice_clip"]["bytes"], 0);
}

TEST_F(ClipTransferTest, RefusedOrMissingAddressKeepsTheClipPending)
{
    addCheckIn("u-a", "2026-03-01T10:00:00.000Z", writeClip("a.opus", QByteArray("VEOP1234")));
    // Sync off: nothing goes out.
    runTask(VoiceUploadEngine::instance().requestUpload());
    EXPECT_TRUE(requestsTo("/api/v1/voice/presign/").empty());

    runTask(SyncState::setEnabled(true));
    standin.addFault({{"host", "storage"}, {"method", "PUT"}, {"status", 403}});
    runTask(VoiceUploadEngine::instance().requestUpload());
    EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 1);

    for (const Json &body : {Json{{"url", ""}}, Json{{"url", "ftp://127.0.0.2/x"}}, Json{{"url", "http://example.com/x"}}}) {
        standin.addFault({{"path", "/api/v1/voice/presign/"}, {"status", 200}, {"body", body}});
        runTask(VoiceUploadEngine::instance().requestUpload());
        EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 1) << body.dump();
    }
    EXPECT_EQ(storageRequests("PUT").size(), 1u);

    runTask(VoiceUploadEngine::instance().requestUpload());
    EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 0);
}

TEST_F(ClipTransferTest, DownloadNamesFilesByTheirFirstBytesAndLeavesRefusedOnesPending)
{
    addCheckIn("d-opus", "2026-03-01T10:00:00.000Z", std::nullopt, 10);
    addCheckIn("d-wav", "2026-03-01T11:00:00.000Z", std::nullopt, 10);
    addCheckIn("d-short", "2026-03-01T12:00:00.000Z", std::nullopt, 3);
    addCheckIn("d-refused", "2026-03-01T13:00:00.000Z", std::nullopt, 10);
    addCheckIn("d-zero", "2026-03-01T14:00:00.000Z", std::nullopt, 0);
    seedBlob("d-opus", "VEOPopusdata");
    seedBlob("d-wav", "RIFFwavedata");
    seedBlob("d-short", "abc");
    seedBlob("d-refused", "VEOPxxxx");
    seedBlob("d-zero", "VEOP");
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"path", "/blobs/" + userId() + "/d-refused"}, {"status", 403}});

    int notifications = 0;
    QObject::connect(&VoiceDownloadEngine::instance().restoredCount(), &ClipCountNotifier::changed, [&](int) { ++notifications; });
    runTask(VoiceDownloadEngine::instance().requestDownload());

    const QString dir = AppPaths::documentsFile(QStringLiteral("voice_clips"));
    EXPECT_EQ(clipPathOf("d-opus"), (dir + "/d-opus.opus").toStdString());
    EXPECT_EQ(clipPathOf("d-wav"), (dir + "/d-wav.wav").toStdString());
    EXPECT_EQ(clipPathOf("d-short"), (dir + "/d-short.wav").toStdString());
    EXPECT_EQ(clipPathOf("d-refused"), std::nullopt);
    EXPECT_EQ(clipPathOf("d-zero"), std::nullopt);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).join(u',').toStdString(), "d-opus.opus,d-short.wav,d-wav.wav");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    EXPECT_EQ(QFileInfo(dir + "/d-opus.opus").permissions(), ownerOnly) << "a downloaded clip is private";
    EXPECT_EQ(VoiceDownloadEngine::instance().restoredCount().value(), 3);
    EXPECT_EQ(notifications, 1);

    // The one asked for is never a 0-byte clip.
    const Json batch = requestsTo("/api/v1/voice/presign-batch/");
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_TRUE(standin.state()["violations"].empty());
}

TEST_F(ClipTransferTest, DownloadOneFetchesAPrunedClipAndRefusesANeverUploadedOne)
{
    const std::int64_t pruned = addCheckIn("p-1", "2026-03-01T10:00:00.000Z", std::nullopt, 8);
    db().exec("UPDATE health_observations SET voice_clip_pruned_at = '2026-03-02T00:00:00.000Z' WHERE uuid = 'p-1'");
    const std::int64_t local = addCheckIn("p-2", "2026-03-01T11:00:00.000Z", writeClip("p2.wav", "RIFF...."));
    seedBlob("p-1", "VEOPdata");

    // A pass leaves the pruned clip alone; on demand it comes back.
    runTask(VoiceDownloadEngine::instance().requestDownload());
    EXPECT_EQ(clipPathOf("p-1"), std::nullopt);
    EXPECT_TRUE(runTask(VoiceDownloadEngine::instance().downloadOne(pruned)));
    EXPECT_EQ(clipPathOf("p-1"), AppPaths::documentsFile(QStringLiteral("voice_clips/p-1.opus")).toStdString());
    SQLite::Statement q(db(), "SELECT voice_clip_pruned_at FROM health_observations WHERE uuid = 'p-1'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_TRUE(q.getColumn(0).isNull());

    const auto before = requestsTo("/api/v1/voice/presign-batch/").size();
    EXPECT_FALSE(runTask(VoiceDownloadEngine::instance().downloadOne(local)));
    EXPECT_EQ(requestsTo("/api/v1/voice/presign-batch/").size(), before);
}

TEST_F(ClipTransferTest, DownloadOneSharesATransferUnderWay)
{
    const std::int64_t id = addCheckIn("s-1", "2026-03-01T10:00:00.000Z", std::nullopt, 8);
    seedBlob("s-1", "VEOPdata");
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"delay_ms", 1500}});
    auto pass = VoiceDownloadEngine::instance().requestDownload();
    pumpUntil([&] { return !storageRequests("GET").empty() || !requestsTo("/api/v1/voice/presign-batch/").empty(); });
    const bool one = runTask(VoiceDownloadEngine::instance().downloadOne(id));
    runTask(std::move(pass));
    EXPECT_TRUE(one);
    EXPECT_EQ(storageRequests("GET").size(), 1u);
    EXPECT_FALSE(QFile::exists(AppPaths::documentsFile(QStringLiteral("voice_clips/s-1.part"))));
}

TEST_F(ClipTransferTest, FullBatchAsksForOneMorePass)
{
    seedUploadedClips(150, true);
    runTask(VoiceDownloadEngine::instance().requestDownload());
    pumpUntil([] { return !VoiceDownloadEngine::instance().running(); });
    ASSERT_EQ(requestsTo("/api/v1/voice/presign-batch/").size(), 2u);
    EXPECT_EQ(VoiceDownloadEngine::instance().restoredCount().value(), 150);
    EXPECT_TRUE(standin.state()["violations"].empty());
}

// A full batch that brings nothing down (storage refuses every clip) asks for no further pass:
// the same hundred would come back at once, over and over.
TEST_F(ClipTransferTest, FullBatchThatFetchesNothingStops)
{
    seedUploadedClips(100, true);
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"path", "/blobs/" + userId() + "/"}, {"status", 404}, {"times", 0}});
    runTask(VoiceDownloadEngine::instance().requestDownload());
    ASSERT_TRUE(pumpUntil([] { return !VoiceDownloadEngine::instance().running(); }, 10000));
    EXPECT_EQ(requestsTo("/api/v1/voice/presign-batch/").size(), 1u);
    EXPECT_EQ(VoiceDownloadEngine::instance().restoredCount().value(), 0);
}

// ---- restore and pull ----

Json document(const std::string &id, const std::string &user, std::optional<int> clipBytes = std::nullopt)
{
    Json doc{{"_id", id}, {"user_id", user}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"},
             {"transcript", "restored " + id}, {"extraction", Json::object()}, {"signals", Json::object()}};
    doc["voice_clip"] = clipBytes ? Json{{"uploaded_at", "2026-03-01T10:01:00.000Z"}, {"bytes", *clipBytes}} : Json(nullptr);
    return doc;
}

TEST_F(ClipTransferTest, RestoreBringsBackRowsClipsAndVoiceprintPageByPage)
{
    const std::string account = "acct-1";
    Json docs = Json::array();
    Json blobs = Json::array();
    std::map<std::string, std::string> hashes;
    for (int i = 0; i < 5; ++i) {
        const std::string id = "r-" + std::to_string(i);
        const std::string data = (i % 2 ? "RIFF" : "VEOP") + std::string(100 + i, char('a' + i));
        docs.push_back(document(id, account, int(data.size())));
        blobs.push_back({{"user_id", account}, {"observation_id", id}, {"data", data}});
        hashes[id] = sha256(QByteArray::fromStdString(data));
    }
    docs.push_back(document("../escape", account, 4));
    Json voiceprint = Json::array();
    for (int i = 0; i < 192; ++i) voiceprint.push_back(i % 3);  // integers too
    standin.seed({{"documents", docs}, {"blobs", blobs}, {"profiles", {{{"user_id", account}, {"voiceprint", voiceprint}}}}});
    standin.setConfig({{"max_page", 2}});

    EXPECT_EQ(runTask(RestoreService().restore(QString::fromStdString(account))), 5);
    EXPECT_EQ(userId(), account);
    EXPECT_TRUE(runTask(SyncState::isEnabled()));
    EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
    const auto voice = SpeakerGateService::instance()->voiceprint();
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->size(), 192u);

    const Json gets = requestsTo("/api/v1/sync/");
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[0]["query"].dump().find("after_id"), std::string::npos);
    for (std::size_t i = 1; i < gets.size(); ++i) EXPECT_NE(gets[i]["query"].dump().find("after_id"), std::string::npos);
    const std::optional<QString> pulled = runTask(SyncState::getLastPulledAt());
    ASSERT_TRUE(pulled);
    std::string latest;
    const Json stored = standin.state();
    for (const Json &entry : stored["documents"]) latest = std::max(latest, entry["doc"]["updated_at"].get<std::string>());
    EXPECT_GT(pulled->toStdString(), latest);

    pumpUntil([] { return VoiceDownloadEngine::instance().restoredCount().value() >= 5 && !VoiceDownloadEngine::instance().running(); });
    SQLite::Statement q(db(), "SELECT uuid, voice_clip_path FROM health_observations ORDER BY uuid");
    std::vector<std::string> uuids;
    while (q.executeStep()) {
        uuids.push_back(q.getColumn(0).getString());
        QFile file(QString::fromStdString(q.getColumn(1).getString()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << uuids.back();
        EXPECT_EQ(sha256(file.readAll()), hashes[uuids.back()]);
    }
    EXPECT_EQ(uuids, (std::vector<std::string>{"r-0", "r-1", "r-2", "r-3", "r-4"}));
    EXPECT_TRUE(QDir(AppPaths::documentsFile(QStringLiteral("voice_clips"))).entryList({QStringLiteral("*.part")}).isEmpty());
    EXPECT_TRUE(standin.state()["violations"].empty());
}

TEST_F(ClipTransferTest, SecondInstallSigningIntoTheSameAccountGetsEverythingBack)
{
    const QString email = QStringLiteral("owner@example.com");
    const auto signIn = [&]() -> AuthVerifyResult {
        AuthService auth;
        EXPECT_EQ(runTask(auth.requestCode(email)).outcome, AuthOutcome::ok);
        const QString code = QString::fromStdString(standin.code(email.toStdString()).value_or(""));
        return runTask(auth.verifyCode(code, email, QString::fromStdString(userId())));
    };

    // Install A: five check-ins with clips and a voiceprint, all synced.
    const AuthVerifyResult first = signIn();
    ASSERT_EQ(first.outcome, AuthOutcome::ok);
    ASSERT_TRUE(first.userId);
    // The account's id becomes the identity of this install's cloud data.
    runTask(runTask(AnalyticsStore::instance())->adoptUserId(*first.userId));
    const std::string accountId = userId();
    std::map<std::string, std::string> hashes;
    for (int i = 0; i < 5; ++i) {
        const std::string id = "a-" + std::to_string(i);
        const QByteArray data = (i % 2 ? QByteArray("RIFF") : QByteArray("VEOP")) + QByteArray(200 + i, char('k' + i));
        addCheckIn(id, "2026-03-0" + std::to_string(i + 1) + "T10:00:00.000Z", writeClip(QString::fromStdString(id), data));
        hashes[id] = sha256(data);
    }
    ASSERT_TRUE(runTask(SpeakerGateService::instance()->adoptVoiceprint(std::vector<double>(192, 0.25))));
    runTask(SyncEngine::instance().setEnabled(true));
    runTask(VoiceUploadEngine::instance().requestUpload());
    runTask(ProfileSyncService::instance().pushVoiceprint());
    pumpUntil([] { return !SyncEngine::instance().running(); });
    runTask(SyncEngine::instance().requestSync());
    ASSERT_EQ(standin.state()["blobs"].size(), 5u);

    {
        // Install B: other folders, pages of two.
        runTask(AppDatabase::instance().closeAndDelete());
        TempAppDirs other;
        OwnerProfileService::resetForTest();
        AnalyticsStore::resetInstanceForTest();
        AuthTokenStore::resetInstanceForTest();
        SpeakerGateService::instance()->forgetVoiceprint();
        VoiceDownloadEngine::resetInstanceForTest();
        VoiceDownloadEngine::instance().configure();
        runTask(AuthTokenStore::instance().load());
        standin.setConfig({{"max_page", 2}});

        const AuthVerifyResult verified = signIn();
        ASSERT_EQ(verified.outcome, AuthOutcome::ok);
        ASSERT_TRUE(verified.hasCloudData);
        ASSERT_TRUE(verified.userId);
        EXPECT_EQ(verified.userId->toStdString(), accountId);
        EXPECT_EQ(runTask(RestoreService().restore(*verified.userId)), 5);
        EXPECT_EQ(userId(), accountId);
        EXPECT_TRUE(runTask(SyncState::isEnabled()));
        EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
        const auto voice = SpeakerGateService::instance()->voiceprint();
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->size(), 192u);

        pumpUntil([] { return VoiceDownloadEngine::instance().restoredCount().value() >= 5 && !VoiceDownloadEngine::instance().running(); });
        std::vector<std::string> uuids;
        {
            SQLite::Statement q(db(), "SELECT uuid, voice_clip_path FROM health_observations ORDER BY uuid");
            while (q.executeStep()) {
                uuids.push_back(q.getColumn(0).getString());
                QFile file(QString::fromStdString(q.getColumn(1).getString()));
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << uuids.back();
                EXPECT_EQ(sha256(file.readAll()), hashes[uuids.back()]);
            }
        }
        EXPECT_EQ(uuids, (std::vector<std::string>{"a-0", "a-1", "a-2", "a-3", "a-4"}));
        EXPECT_TRUE(QDir(AppPaths::documentsFile(QStringLiteral("voice_clips"))).entryList({QStringLiteral("*.part")}).isEmpty());
        EXPECT_TRUE(runTask(SyncState::getLastPulledAt()).has_value());
        EXPECT_TRUE(standin.state()["violations"].empty()) << standin.state()["violations"].dump();
        runTask(AppDatabase::instance().closeAndDelete());
        OwnerProfileService::resetForTest();
        AnalyticsStore::resetInstanceForTest();
        SpeakerGateService::instance()->forgetVoiceprint();
    }
    // Back to this test's own folders for the tear-down.
    qputenv("VELSA_APP_SUPPORT_DIR", dirs.appSupport().toUtf8());
    qputenv("VELSA_DOCUMENTS_DIR", dirs.documents().toUtf8());
    qputenv("VELSA_TEMP_DIR", dirs.temp().toUtf8());
}

TEST_F(ClipTransferTest, PullResumesAfterAFailedLaterPage)
{
    const std::string user = userId();
    Json docs = Json::array();
    for (int i = 0; i < 4; ++i) docs.push_back(document("n-" + std::to_string(i), user));
    standin.seed({{"documents", docs}});
    standin.setConfig({{"max_page", 2}});

    // Sync off: no request at all.
    runTask(SyncState::setLastPulledAt(QStringLiteral("2026-01-01T00:00:00.000Z")));
    EXPECT_EQ(runTask(RestoreService().pullNew()), 0);
    EXPECT_TRUE(requestsTo("/api/v1/sync/").empty());

    runTask(SyncState::setEnabled(true));
    runTask(SyncState::setLastPulledAt(QString::fromLatin1(RestoreService::kEpoch)));
    // The first page passes, the second is refused.
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}});
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 503}});
    EXPECT_EQ(runTask(RestoreService().pullNew()), 2);
    EXPECT_EQ(runTask(RestoreService().pullNew()), 2);
    SQLite::Statement q(db(), "SELECT COUNT(*) FROM health_observations");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 4);
}

TEST_F(ClipTransferTest, PullPageEdgeCases)
{
    runTask(SyncState::setEnabled(true));
    struct Case { const char *name; Json page; std::int64_t written; std::optional<std::string> stored; };
    const std::string user = userId();
    const std::vector<Case> cases{
        {"has_more on an empty page ends", Json{{"observations", Json::array()}, {"server_now", "S1"}, {"has_more", true}}, 0, "S1"},
        {"has_more as text is false", Json{{"observations", {document("e-1", user)}}, {"server_now", "S2"}, {"has_more", "true"}}, 1, "S2"},
        {"no server_now stores nothing", Json{{"observations", {document("e-2", user)}}, {"has_more", false}}, 1, std::nullopt},
        {"server_now not text is an error", Json{{"observations", {document("e-3", user)}}, {"server_now", 5}}, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        runTask(SyncState::setLastPulledAt(QStringLiteral("X")));
        standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", c.page}});
        EXPECT_EQ(runTask(RestoreService().pullNew()), c.written) << c.name;
        EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), c.stored.value_or("X")) << c.name;
    }
}

TEST_F(ClipTransferTest, VoiceprintPullAdoptsOnlyExactlyOneHundredNinetyTwoNumbers)
{
    Json shortList = Json::array();
    Json oneText = Json::array();
    for (int i = 0; i < 191; ++i) shortList.push_back(0.5);
    oneText = shortList;
    oneText.push_back("x");
    for (const Json &list : {shortList, oneText}) {
        standin.seed({{"profiles", {{{"user_id", "v-1"}, {"voiceprint", list}}}}});
        EXPECT_FALSE(runTask(ProfileSyncService::instance().pullVoiceprint(QStringLiteral("v-1"))));
    }
    EXPECT_FALSE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("speaker_enroll.json"))));
}

} // namespace
