// SPDX-License-Identifier: MIT
// Clip upload and download, the voiceprint pull and the restore/pull against the stand-in.
#include "services/sync/voice_download_engine.h"
#include "services/sync/voice_upload_engine.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/restore_service.h"
#include "support/json_printer.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "data/sync_outbox.h"
#include "services/account/account_deletion_service.h"
#include "services/identity/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/auth/auth_outcome.h"
#include "services/identity/auth_token_store.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/clips/clip_test_support.h"
#include "services/sync/clip_transfer.h"
#include "services/sync/sync_engine.h"
#include "services/sync/sync_state.h"
#include "support/cloud_standin_fixture.h"
#include "support/hostile_http_cases.h"
#include "support/hostile_http_server.h"
#include "utils/files/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

std::string sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// Clips that decode: `ms` of a tone in the app's container, or as a WAV file.
QByteArray opusClip(int ms)
{
    const std::vector<std::uint8_t> bytes = encodeOpus(clip_test::givenTone(ms));
    // This QByteArray constructor makes a deep copy, so the result does not depend on the local
    // vector, which is gone once the function returns.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}
QByteArray wavClip(int ms)
{
    const auto tone = clip_test::givenTone(ms);
    // The samples are 16 bits wide and the WAV writer wants bytes, hence the size times two: 160
    // samples make a span of 320 bytes. The span only points into the tone, so the tone needs a
    // name and must live until the WAV has been built.
    const std::vector<std::uint8_t> bytes =
        pcm16ToWav(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(tone.data()), tone.size() * 2));
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}
Json blobOf(const std::string &user, const std::string &uuid, const QByteArray &data)
{
    return Json{{"user_id", user}, {"observation_id", uuid}, {"base64", data.toBase64().toStdString()}};
}

class ClipTransferTest : public CloudStandinTest
{
protected:
    // The base class goes first, since the services are then configured to talk to what it has set
    // up. Configuring again for each test also matters because some tests point an engine or the
    // restore service at another server, and that must not carry over into the next test.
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
        // A request can set off further work that outlives it, such as the sync after an upload
        // run or a second download pass. Waiting here keeps such work from running on while the
        // base class takes down what it uses.
        pumpUntil([] {
            return !SyncEngine::instance().running() && !VoiceUploadEngine::instance().running() &&
                   !VoiceDownloadEngine::instance().running();
        });
        CloudStandinTest::TearDown();
    }

    // Asks AppDatabase anew on each call instead of keeping the reference. The second-install test
    // closes and deletes the database halfway, and a reference held across that point would no
    // longer be good.
    SQLite::Database &db() { return *runTask(AppDatabase::instance().db()); }
    // Falls back to an empty string when no user id is stored. Tests that sign in, restore or
    // delete should read it again afterwards, or save it beforehand, because a restore replaces
    // the install's id with the account's.
    std::string userId() { return runTask(AnalyticsStore::instance())->userId().value_or(QString()).toStdString(); }
    std::string owner() { return runTask(OwnerProfileService().ensureOwnerId()).toStdString(); }

    // Puts a recording where the tests keep local ones, creating the folder when needed, and
    // returns its full path for the voice_clip_path column. The file is flushed and closed when
    // the QFile goes out of scope at the return. Empty data gives a file of 0 bytes, which the
    // upload test relies on.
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
        // Parameters left unbound are NULL in SQLite, so a missing clip gives a row without a
        // path, and a missing size gives one that has no upload recorded. The description and the
        // owner are the same for all rows added here; the tests tell them apart by uuid.
        SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, "
                                       "voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes) VALUES ('w', ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, reportedAt);
        insert.bind(2, reportedAt);
        insert.bind(3, uuid);
        insert.bind(4, owner());
        if (clip) insert.bind(5, clip->toStdString());
        // This tests for presence, not for a value above zero. A size of 0 is thus recorded as an
        // upload of 0 bytes, the case of d-zero in the download test, while nullopt means that no
        // upload took place.
        if (uploadedBytes) {
            insert.bind(6, "2026-03-01T12:00:00.000Z");
            insert.bind(7, *uploadedBytes);
        }
        insert.exec();
        // The row id is what downloadOne takes, while the queries and the blobs go by uuid.
        return db().getLastInsertRowid();
    }

    std::optional<std::string> clipPathOf(const std::string &uuid)
    {
        SQLite::Statement q(db(), "SELECT voice_clip_path FROM health_observations WHERE uuid = ?");
        q.bind(1, uuid);
        // A missing row and a row without a path both come back as nullopt. A test that expects
        // nullopt therefore shows that nothing was linked, but not that the row is still there.
        if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
        return q.getColumn(0).getString();
    }

    void seedBlob(const std::string &uuid, const QByteArray &data)
    {
        // The type is set to "audio/opus" whatever the data is, also for WAV files and HTML pages.
        // The download test depends on this: a file that ends up as ".wav" must have got its name
        // from its content and not from the declared type.
        Json blob = blobOf(userId(), uuid, data);
        blob["content_type"] = "audio/opus";
        standin.seed({{"blobs", {blob}}});
    }

    Json storageRequests(const std::string &method) const
    {
        Json out = Json::array();
        // The state needs a name of its own. Before C++23, looping directly over
        // standin.state()["requests"] would leave the loop with a reference into a temporary that
        // is destroyed before the first round.
        const Json state = standin.state();
        for (const Json &entry : state["requests"])
            if (entry["host"] == "storage" && entry["method"] == method) out.push_back(entry);
        return out;
    }
    // `count` uploaded check-ins without a local clip (b-0, b-1, …), their blobs in storage or not.
    void seedUploadedClips(int count, bool blobsStored)
    {
        // One transaction for all rows saves SQLite a commit per insert, which adds up at 150
        // rows. Without the commit further down, the destructor would roll everything back.
        SQLite::Transaction transaction(db());
        SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, "
                                       "voice_clip_uploaded_at, voice_clip_bytes) VALUES ('w', ?, ?, ?, ?, '2026-03-01T00:00:00.000Z', 4)");
        const std::string ownerId = owner();
        const QByteArray clip = wavClip(10);
        Json blobs = Json::array();
        for (int i = 0; i < count; ++i) {
            char stamp[32];
            // Spreads the rows one minute apart so that no two share a time: row 0 gets 00:00, row
            // 59 gets 00:59 and row 149 gets 02:29.
            std::snprintf(stamp, sizeof stamp, "2026-03-01T%02d:%02d:00.000Z", i / 60, i % 60);
            const std::string uuid = "b-" + std::to_string(i);
            insert.bind(1, stamp);
            insert.bind(2, stamp);
            insert.bind(3, uuid);
            insert.bind(4, ownerId);
            insert.exec();
            // A statement that has been run must be reset before new values can be bound to it;
            // otherwise SQLite refuses the bind in the next round.
            insert.reset();
            blobs.push_back(blobOf(userId(), uuid, clip));
        }
        transaction.commit();
        if (blobsStored) standin.seed({{"blobs", blobs}});
    }
};

TEST(ClipTransferChecks, AddressesAndIds)
{
    struct Case {
        const char *url;
        bool ok;
    };
    for (const Case &c : {Case{"https://bucket.example/x?sig=1", true}, Case{"http://127.0.0.2:9/x", true},
                          Case{"http://localhost/x", true}, Case{"http://bucket.example/x", false},
                          Case{"file:///etc/passwd", false}, Case{"ftp://127.0.0.1/x", false}, Case{"/relative", false}})
        EXPECT_EQ(isAcceptedTransferUrl(QUrl(QString::fromLatin1(c.url))), c.ok) << c.url;
    EXPECT_TRUE(isUuidShaped(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")));
    // The ids end up in file names, such as voice_clips/p-1.opus, so slashes, dots and blanks must
    // not get through. The 65 letters in the next check consist of harmless characters and fail on
    // length alone.
    for (const char *bad : {"", "../x", "a/b", "a.b", "a b"}) EXPECT_FALSE(isUuidShaped(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(isUuidShaped(QString(65, u'a')));
}

// Three files travel and two cannot: one path points nowhere and one file is empty. Both of those
// must still leave the pending list, or they would be tried again in every later run. The check on
// the documents shows how they are recorded, with a size of 0.
TEST_F(ClipTransferTest, UploadSendsFilesAsTheyAreAndTheNextDocumentCarriesTheClip)
{
    runTask(SyncState::setEnabled(true));
    // These are not decodable clips, just the first four bytes of the container followed by
    // filler. The upload is expected to send them untouched, so the digests below compare against
    // exactly these 3004, 704 and 1204 bytes.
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
        // Uses at() because it throws for an id that is not in the map. A blob for u-gone or
        // u-empty would then fail the test instead of being compared with an empty default entry.
        const auto &[data, type] = expected.at(blob["observation_id"]);
        EXPECT_EQ(blob["sha256"], sha256(data));
        EXPECT_EQ(blob["size"], data.size());
        EXPECT_EQ(blob["content_type"], type);
        EXPECT_EQ(blob["content_length_header"], std::to_string(data.size()));
    }
    // Storage requests go to a presigned address that carries its own permission. The app's bearer
    // token belongs to the API and must not be handed to the storage host.
    for (const Json &put : storageRequests("PUT")) EXPECT_FALSE(put["bearer"].get<bool>());
    EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();

    // The sync that follows the run sends the clip blocks.
    pumpUntil([&] { return standin.state()["documents"].size() == 5u; });
    std::map<std::string, Json> docs;
    const Json synced = standin.state();
    for (const Json &entry : synced["documents"]) docs[entry["doc"]["_id"]] = entry["doc"];
    // Stops here if documents are missing, because operator[] on the map would quietly create null
    // entries for absent ids. Since the map is keyed by "_id", a size of five also means five
    // different documents and not one sent several times.
    ASSERT_EQ(docs.size(), 5u);
    EXPECT_EQ(docs["u-a"]["voice_clip"]["s3_key"], "observations/" + userId() + "/u-a.opus");
    EXPECT_EQ(docs["u-a"]["voice_clip"]["bytes"], opusA.size());
    EXPECT_EQ(docs["u-w"]["voice_clip"]["bytes"], wav.size());
    EXPECT_EQ(docs["u-gone"]["voice_clip"]["bytes"], 0);
    EXPECT_EQ(docs["u-empty"]["voice_clip"]["bytes"], 0);
}

// Goes through the reasons for which a clip must stay pending: sync switched off, storage refusing
// the upload, and presign answers whose address is not acceptable. The last run has no fault left
// and shows that the same clip still goes up after all of this.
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

    // Each address breaks a different rule: one is empty, one has a wrong scheme on a loopback
    // host, and one is plain http to a host that is not loopback. A fault without "times" is used
    // up by one request, so it is added anew in each round.
    for (const Json &body : {Json{{"url", ""}}, Json{{"url", "ftp://127.0.0.2/x"}}, Json{{"url", "http://example.com/x"}}}) {
        standin.addFault({{"path", "/api/v1/voice/presign/"}, {"status", 200}, {"body", body}});
        runTask(VoiceUploadEngine::instance().requestUpload());
        EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 1) << body.dump();
    }
    // The single PUT is the one that storage answered with 403. The three refused addresses led to
    // no transfer, so an unacceptable address is turned down before anything is sent to it.
    EXPECT_EQ(storageRequests("PUT").size(), 1u);

    runTask(VoiceUploadEngine::instance().requestUpload());
    EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 0);
}

// A pass ends at the first clip whose request gets no answer, or a refusal that would meet
// every clip the same way; a refusal of that clip alone lets it go on. What is left waits.
TEST_F(ClipTransferTest, UploadPass_EndsAtTheFirstTimeOutOrRefusal)
{
    runTask(SyncState::setEnabled(true));
    for (int i = 0; i < 3; ++i) {
        const std::string id = "t-" + std::to_string(i);
        addCheckIn(id, "2026-03-01T1" + std::to_string(i) + ":00:00.000Z", writeClip(QString::fromStdString(id) + ".opus", opusClip(100)));
    }
    HostileHttpServer silent(HostileHttpServer::silent());
    struct Case {
        const char *name;
        bool silentService;
        Json fault;
        std::size_t presigns;  // asked for by the pass
        int uploaded;
        const char *says;
    };
    // The order of the cases matters. The first three upload nothing, so each round starts with
    // all three clips pending. The last one has two clips accepted and has to stay last. A "times"
    // of 0 keeps a fault in force until it is cleared; without it the 400 hits just the first
    // clip.
    const Case cases[] = {
        {"a silent service", true, Json(), 1, 0, "receive time-out"},
        {"401", false, Json{{"path", "/api/v1/voice/presign/"}, {"status", 401}, {"times", 0}}, 1, 0, "(status 401)"},
        {"storage answers 503", false, Json{{"host", "storage"}, {"method", "PUT"}, {"status", 503}, {"times", 0}}, 1, 0, "(status 503)"},
        {"one clip refused alone", false, Json{{"path", "/api/v1/voice/presign/"}, {"status", 400}}, 3, 2, "(status 400)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearFaults();
        if (!c.fault.is_null()) standin.addFault(c.fault);
        VoiceUploadEngine &engine = VoiceUploadEngine::instance();
        engine.configure(c.silentService ? QString::fromStdString(silent.base()) + "/api/v1" : apiBase());
        // The third value limits the wait for an answer. At 300 ms the silent server is given up
        // quickly, while the 2 s for the other two steps leave room for a slow machine.
        engine.setTimeouts({2s, 2s, 300ms});
        const std::size_t before = requestsTo("/api/v1/voice/presign/").size() + std::size_t(silent.requests());

        runTask(engine.requestUpload());

        EXPECT_EQ(requestsTo("/api/v1/voice/presign/").size() + std::size_t(silent.requests()) - before, c.presigns);
        const auto pass = engine.lastPass();
        ASSERT_TRUE(pass);
        // The outcome is "failed" in the last case too, although two of its three clips went up.
        // One refused clip is enough, and the number uploaded is reported separately.
        EXPECT_EQ(pass->outcome, "failed");
        EXPECT_EQ(pass->uploaded, c.uploaded);
        EXPECT_NE(pass->failure.indexOf(QLatin1String(c.says)), -1) << pass->failure.toStdString();
        EXPECT_EQ(runTask(HealthItemsRepository().countPendingVoiceUploads()), 3 - c.uploaded);
    }
}

// The recorded upload and the declared content type are not trusted: a file is linked only after
// it has been found to decode, and its extension follows from its content. What fails the check
// stays pending and leaves no file in the folder.
TEST_F(ClipTransferTest, DownloadLinksOnlyFilesThatDecode_NamedByTheirFirstBytes)
{
    const QByteArray opus = opusClip(300);
    const QByteArray wav = wavClip(300);
    // The bad files fail at different depths. The HTML page and "abc" have the wrong first bytes,
    // d-fake-opus starts correctly but continues with filler, and d-cut-wav ends after 30 bytes,
    // inside the header. d-refused has good data but storage answers 403.
    const struct {
        const char *uuid;
        QByteArray data;
        const char *file;  // the linked file's name, or none: not linked, still pending
    } cases[] = {
        {"d-opus", opus, "d-opus.opus"},
        {"d-wav", wav, "d-wav.wav"},
        {"d-html", "<!doctype html><html><body>Sign in to continue</body></html>", nullptr},
        {"d-short", "abc", nullptr},
        {"d-fake-opus", QByteArray("VEOP") + QByteArray(64, 'x'), nullptr},
        {"d-cut-wav", wav.left(30), nullptr},
        {"d-refused", opus, nullptr},
    };
    int stamp = 10;
    for (const auto &c : cases) {
        addCheckIn(c.uuid, "2026-03-01T" + std::to_string(stamp++) + ":00:00.000Z", std::nullopt, int(c.data.size()));
        seedBlob(c.uuid, c.data);
    }
    addCheckIn("d-zero", "2026-03-01T20:00:00.000Z", std::nullopt, 0);
    seedBlob("d-zero", "VEOP");
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"path", "/blobs/" + userId() + "/d-refused"}, {"status", 403}});

    int notifications = 0;
    // Counts how often the notifier fires, not how many clips arrive. Two clips are linked in this
    // run and one notification is expected, so listeners are told once per run with the new count.
    QObject::connect(&VoiceDownloadEngine::instance().restoredCount(), &ClipCountNotifier::changed, [&](int) { ++notifications; });
    runTask(VoiceDownloadEngine::instance().requestDownload());

    const QString dir = AppPaths::documentsFile(QStringLiteral("voice_clips"));
    // Collected in the order of the cases, which is also alphabetical. entryList sorts by name by
    // default, so d-opus.opus before d-wav.wav makes the two lists comparable as they are.
    QStringList linked;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uuid);
        if (c.file) {
            EXPECT_EQ(clipPathOf(c.uuid), (dir + u'/' + QLatin1String(c.file)).toStdString());
            linked.push_back(QLatin1String(c.file));
        } else {
            EXPECT_EQ(clipPathOf(c.uuid), std::nullopt);
        }
    }
    EXPECT_EQ(clipPathOf("d-zero"), std::nullopt);
    // Nothing else stays behind: no ".part", no file of a discarded download.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), linked);
    // Qt reports permissions for the file's owner and for the current user as separate flags. As
    // the test owns the file, mode 0600 shows up with both pairs set, and leaving out the User
    // flags would make the comparison fail.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    EXPECT_EQ(QFileInfo(dir + "/d-opus.opus").permissions(), ownerOnly) << "a downloaded clip is private";
    EXPECT_EQ(VoiceDownloadEngine::instance().restoredCount().value(), 2);
    EXPECT_EQ(notifications, 1);
    // Of the seven cases two are linked, which leaves five. The row d-zero also has no local clip,
    // but with an upload of 0 bytes there is nothing to fetch, so it is not counted as pending.
    EXPECT_EQ(runTask(HealthItemsRepository().pendingVoiceDownloads()).size(), 5u) << "the others stay pending";

    // The one asked for is never a 0-byte clip.
    const Json batch = requestsTo("/api/v1/voice/presign-batch/");
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_TRUE(standin.state()["violations"].empty());
}

// Looks at the mode while the transfer is still running. Checking the finished file would not show
// whether the partial one had been readable by others for a while and was restricted afterwards.
TEST_F(ClipTransferTest, DownloadWritesItsPartFileOwnerOnlyFromTheStart)
{
    // With this mask a file created the ordinary way, with 0666, would end up as 0644. Finding
    // 0600 thus shows that the mode was asked for explicitly. The mask applies to the whole
    // process, so the old one is kept and put back before the first ASSERT can leave the test.
    const mode_t before = ::umask(022);
    addCheckIn("m-1", "2026-03-01T10:00:00.000Z", std::nullopt, 8);
    seedBlob("m-1", opusClip(200));
    // The storage answer is held, so the ".part" file is seen while the transfer is open.
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"delay_ms", 1500}});
    const QString part = AppPaths::documentsFile(QStringLiteral("voice_clips/m-1.part"));
    // Started without waiting, so that the pump below can look for the file while the request is
    // in progress. The task is kept and run to its end later, before the checks, so that no
    // transfer is left open if one of them fails.
    auto pass = VoiceDownloadEngine::instance().requestDownload();
    const bool seen = pumpUntil([&] { return QFile::exists(part); });
    struct stat info {};
    const bool statted = seen && ::stat(part.toLocal8Bit().constData(), &info) == 0;
    runTask(std::move(pass));
    ::umask(before);
    ASSERT_TRUE(statted);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(clipPathOf("m-1").has_value());
}

TEST_F(ClipTransferTest, DownloadOneFetchesAPrunedClipAndRefusesANeverUploadedOne)
{
    const std::int64_t pruned = addCheckIn("p-1", "2026-03-01T10:00:00.000Z", std::nullopt, 8);
    db().exec("UPDATE health_observations SET voice_clip_pruned_at = '2026-03-02T00:00:00.000Z' WHERE uuid = 'p-1'");
    // This clip exists on the device and has no upload recorded, so there is nothing in the cloud
    // to fetch. The end of the test expects downloadOne to say no for it without sending a presign
    // request.
    const std::int64_t local = addCheckIn("p-2", "2026-03-01T11:00:00.000Z", writeClip("p2.wav", wavClip(100)));
    seedBlob("p-1", opusClip(100));

    // A pass leaves the pruned clip alone; on demand it comes back.
    runTask(VoiceDownloadEngine::instance().requestDownload());
    EXPECT_EQ(clipPathOf("p-1"), std::nullopt);
    EXPECT_TRUE(runTask(VoiceDownloadEngine::instance().downloadOne(pruned)));
    EXPECT_EQ(clipPathOf("p-1"), AppPaths::documentsFile(QStringLiteral("voice_clips/p-1.opus")).toStdString());
    SQLite::Statement q(db(), "SELECT voice_clip_pruned_at FROM health_observations WHERE uuid = 'p-1'");
    ASSERT_TRUE(q.executeStep());
    // The pruned mark must go once the clip is back; a row with both a local path and the mark
    // would contradict itself.
    EXPECT_TRUE(q.getColumn(0).isNull());

    const auto before = requestsTo("/api/v1/voice/presign-batch/").size();
    EXPECT_FALSE(runTask(VoiceDownloadEngine::instance().downloadOne(local)));
    EXPECT_EQ(requestsTo("/api/v1/voice/presign-batch/").size(), before);
}

// The storage answer is held for 1.5 s so that the single request comes in while the pass is
// fetching the same clip. It must wait for that transfer and report its success. A second transfer
// would show as a second GET and would compete for the same ".part" file.
TEST_F(ClipTransferTest, DownloadOneSharesATransferUnderWay)
{
    const std::int64_t id = addCheckIn("s-1", "2026-03-01T10:00:00.000Z", std::nullopt, 8);
    seedBlob("s-1", opusClip(100));
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"delay_ms", 1500}});
    auto pass = VoiceDownloadEngine::instance().requestDownload();
    // Lets the pass get under way before downloadOne is called. Without this wait the single
    // request might come first, and the test would no longer cover joining a transfer that a pass
    // has started.
    pumpUntil([&] { return !storageRequests("GET").empty() || !requestsTo("/api/v1/voice/presign-batch/").empty(); });
    const bool one = runTask(VoiceDownloadEngine::instance().downloadOne(id));
    runTask(std::move(pass));
    EXPECT_TRUE(one);
    EXPECT_EQ(storageRequests("GET").size(), 1u);
    EXPECT_FALSE(QFile::exists(AppPaths::documentsFile(QStringLiteral("voice_clips/s-1.part"))));
}

// A batch holds 100 clips, so 150 take two passes: a full one with 100, which asks for another,
// and one with the remaining 50. The second is not full and ends the chain, hence two presign
// requests.
TEST_F(ClipTransferTest, FullBatchAsksForOneMorePass)
{
    seedUploadedClips(150, true);
    runTask(VoiceDownloadEngine::instance().requestDownload());
    // The follow-up pass may still be running when the requested one has returned, so the counts
    // are read after the engine has come to rest.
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
    // The path ends at the user's folder and so matches every blob seeded here, and a "times" of 0
    // keeps the refusal up for all 100 requests. With exactly 100 rows the batch is full, which on
    // its own would call for another pass.
    standin.addFault({{"host", "storage"}, {"method", "GET"}, {"path", "/blobs/" + userId() + "/"}, {"status", 404}, {"times", 0}});
    runTask(VoiceDownloadEngine::instance().requestDownload());
    // An ASSERT with a time limit of its own: if the engine kept asking for the same clips it
    // would not come to rest, and the test should end here and not hang.
    ASSERT_TRUE(pumpUntil([] { return !VoiceDownloadEngine::instance().running(); }, 10000));
    EXPECT_EQ(requestsTo("/api/v1/voice/presign-batch/").size(), 1u);
    EXPECT_EQ(VoiceDownloadEngine::instance().restoredCount().value(), 0);
}

// A clip the storage answers with a huge, endless or dripping body is given up: nothing is
// linked, no ".part" stays, and a request during the run does not fetch it again.
TEST_F(ClipTransferTest, HostileClipDownload_IsGivenUpOnceAndLeavesNothing)
{
    // The small bounds let oversized and slow answers hit their limits after little data and time,
    // so that going through the hostile cases stays quick.
    VoiceDownloadEngine::instance().setClipBounds(kSmallBounds);
    int n = 0;
    for (const HostileCase &c : kHostileAnswers) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server(c.answer);
        const std::string uuid = "h-" + std::to_string(n++);
        // The clip of the round before is still pending, since it was given up and not linked.
        // Left in place, it would be asked for again and add to the failures of this round.
        db().exec("DELETE FROM health_observations");
        addCheckIn(uuid, "2026-03-01T10:00:00.000Z", std::nullopt, 8);
        // Replaces the presign answer so that the address for this uuid leads to the hostile
        // server. It stays in force for the whole round, so a second attempt would get there as
        // well and show in the server's request count.
        standin.addFault({{"path", "/api/v1/voice/presign-batch/"}, {"status", 200}, {"times", 0}, {"body", Json{{"urls", {{uuid, server.base() + "/blobs/" + uuid + "?sig=s"}}}}}});

        auto run = VoiceDownloadEngine::instance().requestDownload();
        auto again = VoiceDownloadEngine::instance().requestDownload();  // as the restore's own request does
        runTask(std::move(run));
        runTask(std::move(again));

        EXPECT_EQ(server.requests(), 1) << "fetched once per run";
        EXPECT_EQ(clipPathOf(uuid), std::nullopt);
        EXPECT_TRUE(QDir(AppPaths::documentsFile(QStringLiteral("voice_clips"))).entryList(QDir::Files).isEmpty());
        const auto result = VoiceDownloadEngine::instance().lastRun();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->fetched, 0);
        EXPECT_EQ(result->failed, 1);
        EXPECT_NE(result->failure.indexOf(QLatin1String(c.says)), -1) << result->failure.toStdString();
        // Sets a ceiling of 64 MiB, that is 67108864 bytes, on what the server managed to send. An
        // endless body that was read on without a bound would exceed it, while the rest leaves
        // room for data sitting in socket buffers.
        EXPECT_LT(server.bytesSent(), 64u << 20);
        standin.clearFaults();
    }
    // The next run tries again.
    HostileHttpServer server(HostileHttpServer::endlessChunked());
    // The id is written out by hand: h-2 is the uuid of the third round, whose row is the one
    // still in the table. Adding or removing a hostile case changes the last uuid, and this line
    // has to follow.
    standin.addFault({{"path", "/api/v1/voice/presign-batch/"}, {"status", 200}, {"body", Json{{"urls", {{"h-2", server.base() + "/x"}}}}}});
    runTask(VoiceDownloadEngine::instance().requestDownload());
    EXPECT_EQ(server.requests(), 1);
}

TEST(ClipTransferChecks, ClipFileProblem_ChecksTheWholeContainerWithoutHoldingIt)
{
    TempAppDirs dirs;
    // 3000 ms in 150 packets means 20 ms per packet. The length matters because decoding covers
    // just the first second; damage after that must be found by walking through the packet
    // lengths.
    const QByteArray clip = opusClip(3000);  // 150 packets: more than the second that is decoded
    const QByteArray wav = wavClip(300);
    QByteArray miscounted = clip;
    // Offsets into the container header, which is 24 bytes long. Byte 20 is the low byte of the
    // packet count, so adding 1 turns 150 into 151. Bytes 24 and 25 are the length field of the
    // first packet, right behind the header.
    miscounted[20] = char(miscounted[20] + 1);  // one packet more than the file holds
    QByteArray badLength = clip;
    badLength[24] = 0;  // the first packet's length: 0
    badLength[25] = 0;
    // The first 36 bytes of the WAV file are the RIFF header (12) and the format chunk (24).
    // Behind them comes an empty LIST chunk in place of the data chunk, so the file has a proper
    // start but no sound in it.
    QByteArray wavNoData = wav.left(36) + "LIST" + QByteArray(4, '\0');
    const struct {
        const char *name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"a clip", clip, true},
        {"a WAV file", wav, true},
        {"cut short", clip.chopped(1), false},
        {"a byte after the last packet", clip + "x", false},
        {"a packet count that is not the file's", miscounted, false},
        {"a packet of length 0", badLength, false},
        {"a header alone", clip.left(24), false},
        {"a WAV file without data", wavNoData, false},
        {"a page", "<html>sign in</html>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dirs.root() + "/clip";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing writes out what QFile still holds in its buffer. The check opens the file by its
        // path and would otherwise see a short or empty one.
        file.close();
        // The check answers with a description of the problem, and an empty string means that the
        // file is in order.
        const std::string problem = clipFileProblem(path);
        EXPECT_EQ(problem.empty(), c.ok) << problem;
    }
}

// ---- restore and pull ----

Json document(const std::string &id, const std::string &user, std::optional<int> clipBytes = std::nullopt)
{
    Json doc{{"_id", id}, {"user_id", user}, {"deleted_at", nullptr}, {"created_at", "2026-03-01T10:00:00.000Z"}, {"transcript", "restored " + id}, {"extraction", Json::object()}, {"signals", Json::object()}};
    // Without a size the clip block is an explicit null, the form of a check-in recorded without
    // sound. With one it says that a clip was uploaded, which is what makes the restored row
    // eligible for a download.
    doc["voice_clip"] = clipBytes ? Json{{"uploaded_at", "2026-03-01T10:01:00.000Z"}, {"bytes", *clipBytes}} : Json(nullptr);
    return doc;
}

TEST_F(ClipTransferTest, RestoreBringsBackRowsClipsAndVoiceprintPageByPage)
{
    const std::string account = "acct-1";
    Json docs = Json::array();
    Json blobs = Json::array();
    std::map<std::string, std::string> hashes;
    // Odd rows get a WAV file and even ones the app's container, so both formats pass through the
    // restore. The digests are kept per id to show later that each row was linked to its own clip.
    for (int i = 0; i < 5; ++i) {
        const std::string id = "r-" + std::to_string(i);
        const QByteArray data = i % 2 ? wavClip(100 + i) : opusClip(100 + i);
        docs.push_back(document(id, account, int(data.size())));
        blobs.push_back(blobOf(account, id, data));
        hashes[id] = sha256(data);
    }
    // As a file name this id would lead out of the clip folder. It is the sixth document, and the
    // one expected to be skipped.
    docs.push_back(document("../escape", account, 4));
    Json voiceprint = Json::array();
    for (int i = 0; i < 192; ++i) voiceprint.push_back(i % 3);  // integers too
    standin.seed({{"documents", docs}, {"blobs", blobs}, {"profiles", {{{"user_id", account}, {"voiceprint", voiceprint}}}}});
    standin.setConfig({{"max_page", 2}});

    const PullReport report = runTask(RestoreService().restore(QString::fromStdString(account)));
    // The one whose id is no UUID is left out; the restore is otherwise whole.
    EXPECT_EQ(report.outcome, PullOutcome::partial);
    EXPECT_EQ(report.written, 5);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(userId(), account);
    EXPECT_TRUE(runTask(SyncState::isEnabled()));
    EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
    const auto voice = SpeakerGateService::instance()->voiceprint();
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->size(), 192u);

    const Json gets = requestsTo("/api/v1/sync/");
    // Six documents at two per page take three requests. The first has no place to continue from
    // and so no "after_id"; each later one must name the last document seen.
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[0]["query"].dump().find("after_id"), std::string::npos);
    for (std::size_t i = 1; i < gets.size(); ++i) EXPECT_NE(gets[i]["query"].dump().find("after_id"), std::string::npos);
    const std::optional<QString> pulled = runTask(SyncState::getLastPulledAt());
    ASSERT_TRUE(pulled);
    std::string latest;
    const Json stored = standin.state();
    // Finds the newest stamp among the stored documents. The stamps share one fixed format, so
    // comparing them as text gives their order in time. The cursor must lie after the newest,
    // which shows that it comes from the server's clock and not from the last document.
    for (const Json &entry : stored["documents"]) latest = std::max(latest, entry["doc"]["updated_at"].get<std::string>());
    EXPECT_GT(pulled->toStdString(), latest);

    pumpUntil([] { return VoiceDownloadEngine::instance().restoredCount().value() >= 5 && !VoiceDownloadEngine::instance().running(); });
    SQLite::Statement q(db(), "SELECT uuid, voice_clip_path FROM health_observations ORDER BY uuid");
    std::vector<std::string> uuids;
    while (q.executeStep()) {
        uuids.push_back(q.getColumn(0).getString());
        // A row without a linked clip gives an empty path here, and opening that fails, so this
        // loop also checks that each row has got its file back.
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
        // An EXPECT because this lambda returns a value, and the ASSERT macros of GoogleTest work
        // only in functions returning void. The callers check the outcome of the sign-in
        // themselves with ASSERT.
        EXPECT_EQ(runTask(auth.requestCode(email)).outcome, AuthOutcome::ok);
        const QString code = QString::fromStdString(standin.code(email.toStdString()).value_or(""));
        return runTask(auth.verifyCode(code, email, QString::fromStdString(userId())));
    };

    // Install A signs in to a new account (no cloud data, so it keeps syncing under its own
    // install id, which the verify linked to the account): five check-ins with clips and a
    // voiceprint, all synced.
    const std::string installA = userId();
    const AuthVerifyResult first = signIn();
    ASSERT_EQ(first.outcome, AuthOutcome::ok);
    ASSERT_FALSE(first.hasCloudData);
    ASSERT_TRUE(first.userId);
    const std::string accountId = first.userId->toStdString();
    ASSERT_NE(accountId, installA);
    std::map<std::string, std::string> hashes;
    for (int i = 0; i < 5; ++i) {
        const std::string id = "a-" + std::to_string(i);
        const QByteArray data = i % 2 ? wavClip(200 + i) : opusClip(200 + i);
        addCheckIn(id, "2026-03-0" + std::to_string(i + 1) + "T10:00:00.000Z", writeClip(QString::fromStdString(id), data));
        hashes[id] = sha256(data);
    }
    ASSERT_TRUE(runTask(SpeakerGateService::instance()->adoptVoiceprint(std::vector<double>(192, 0.25))));
    runTask(SyncEngine::instance().setEnabled(true));
    runTask(VoiceUploadEngine::instance().requestUpload());
    runTask(ProfileSyncService::instance().pushVoiceprint());
    // The clips go up first, and then whatever sync is running is allowed to finish. The sync
    // requested after that starts when the uploads are recorded, so the documents in the cloud
    // carry their clip blocks, without which install B would have nothing to download.
    pumpUntil([] { return !SyncEngine::instance().running(); });
    runTask(SyncEngine::instance().requestSync());
    ASSERT_EQ(standin.state()["blobs"].size(), 5u);
    const Json synced = standin.state();
    // The documents are stored under the id of install A, not under the account's. Install B
    // restores with the account id and gets them through the link made at sign-in, so this line
    // makes sure that the case is really the linked one.
    for (const Json &entry : synced["documents"]) ASSERT_EQ(entry["user_id"], installA);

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
        const PullReport report = runTask(RestoreService().restore(*verified.userId));
        EXPECT_EQ(report.outcome, PullOutcome::pulled);
        EXPECT_EQ(report.written, 5);
        EXPECT_EQ(userId(), accountId);
        EXPECT_TRUE(runTask(SyncState::isEnabled()));
        EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
        const auto voice = SpeakerGateService::instance()->voiceprint();
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->size(), 192u);

        pumpUntil([] { return VoiceDownloadEngine::instance().restoredCount().value() >= 5 && !VoiceDownloadEngine::instance().running(); });
        std::vector<std::string> uuids;
        {
            // The inner block ends the life of this statement before the database is closed and
            // deleted below; an open statement would still be using the connection.
            SQLite::Statement q(db(), "SELECT uuid, voice_clip_path FROM health_observations ORDER BY uuid");
            while (q.executeStep()) {
                uuids.push_back(q.getColumn(0).getString());
                QFile file(QString::fromStdString(q.getColumn(1).getString()));
                // EXPECT and not ASSERT, so that a missing file does not leave the test before the
                // clean-up and the restored folder settings below.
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

TEST_F(ClipTransferTest, PullAfterAFailedLaterPage_ResumesWhereItIsSafe)
{
    const std::string user = userId();
    Json docs = Json::array();
    for (int i = 0; i < 5; ++i) docs.push_back(document("n-" + std::to_string(i), user));
    standin.seed({{"documents", docs}});
    standin.setConfig({{"max_page", 2}});
    std::vector<std::string> stamps;
    const Json seeded = standin.state();
    for (const Json &entry : seeded["documents"]) stamps.push_back(entry["doc"]["updated_at"]);
    std::sort(stamps.begin(), stamps.end());

    // Sync off: no request at all.
    runTask(SyncState::setLastPulledAt(QStringLiteral("2026-01-01T00:00:00.000Z")));
    EXPECT_EQ(runTask(RestoreService().pullNew()).outcome, PullOutcome::skipped);
    EXPECT_TRUE(requestsTo("/api/v1/sync/").empty());

    runTask(SyncState::setEnabled(true));
    runTask(SyncState::setLastPulledAt(QString::fromLatin1(RestoreService::kEpoch)));
    // WHEN the first page passes and the second is refused
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}});
    // Faults for the same path are taken in order. The one before it has neither status nor delay,
    // so it lets the first page through and just uses up a turn; this one then hits the second
    // page.
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 503}});
    const PullReport failed = runTask(RestoreService().pullNew());

    // THEN the pull says so, keeps the first page's rows, and the cursor stops short of the
    // last document applied (another one may share its stamp)
    EXPECT_EQ(failed.outcome, PullOutcome::failed);
    EXPECT_EQ(failed.written, 2);
    EXPECT_NE(failed.reason.indexOf(u"503"), -1) << failed.reason.toStdString();
    // The first page stored the documents with stamps[0] and stamps[1]. Going on from stamps[1]
    // could miss another document with that same stamp, so the cursor stays at stamps[0] and the
    // next pull may see the second document again.
    EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), stamps[0]);

    // AND the next pull brings the rest
    const PullReport next = runTask(RestoreService().pullNew());
    EXPECT_EQ(next.outcome, PullOutcome::pulled);
    SQLite::Statement q(db(), "SELECT COUNT(*) FROM health_observations");
    ASSERT_TRUE(q.executeStep());
    // Five and not six: a document that arrives a second time updates its row and does not add
    // another.
    EXPECT_EQ(q.getColumn(0).getInt(), 5);
    EXPECT_GT(runTask(SyncState::getLastPulledAt())->toStdString(), stamps.back());
}

// One page of 200 holding documents that cannot be applied (and an element that is no document):
// each is skipped alone, counted and named once (by its id, else its place), the rest of the page
// is stored, the pull goes on, from the last document that names a place when the page ends with
// a bad one, and it ends "partial".
TEST_F(ClipTransferTest, PullPage_BadDocumentsAreSkippedAloneAndNamed)
{
    runTask(SyncState::setEnabled(true));
    const std::string user = userId();
    // Ids in full UUID form, with the number in the last twelve digits: idOf(17) is
    // 00000000-0000-4000-8000-000000000017. Both the id and the stamp grow with the number, so the
    // documents have one clear order; stampOf(199) is 10:03:19.
    const auto idOf = [](int i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        return std::string(id);
    };
    const auto stampOf = [](int i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-03-01T10:%02d:%02d.000Z", i / 60, i % 60);
        return std::string(stamp);
    };
    const auto doc = [&](int i) {
        Json d = document(idOf(i), user);
        d["updated_at"] = stampOf(i);
        return d;
    };
    Json first = Json::array();
    for (int i = 0; i < 200; ++i) first.push_back(doc(i));
    // Damages four documents: two stamps and one id become numbers, and one id becomes null. All
    // are set before the stray text is inserted at 150, because the insertion moves every later
    // element by one.
    first[17]["updated_at"] = 12345;
    first[42]["_id"] = nullptr;
    first[120]["_id"] = 7;
    first[199]["updated_at"] = 99;
    // A copy of the damaged last document, taken before the insertion shifts the indexes. The
    // second page begins with it, as the pull goes on from the document before it, and it must not
    // be counted or logged a second time.
    const Json again = first[199];
    first.insert(first.begin() + 150, "not a document");
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", Json{{"observations", first}, {"server_now", "S1"}, {"has_more", true}}}});
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", Json{{"observations", {again, doc(200), doc(201)}}, {"server_now", "S2"}, {"has_more", false}}}});

    testing::internal::CaptureStderr();
    const PullReport report = runTask(RestoreService().pullNew());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(report.outcome, PullOutcome::partial) << report.reason.toStdString();
    // Page one has 200 documents, four of them damaged, which leaves 196; page two adds two new
    // ones, making 198. The five skipped are those four and the stray text.
    EXPECT_EQ(report.written, 198);
    EXPECT_EQ(report.skipped, 5);
    EXPECT_EQ(report.cut, 0);
    // A document with a usable id is named by it, the others by page and place counted from 1.
    // Index 42 is thus document 43, index 120 is 121, and the text inserted at index 150 is 151.
    for (const std::string &line : {"skipped document " + idOf(17) + ": \"updated_at\" is not text (number)",
                                    std::string("skipped document 43 of page 1: no \"_id\""),
                                    std::string("skipped document 121 of page 1: \"_id\" is not text (number)"),
                                    std::string("skipped document 151 of page 1: not an object (string)"),
                                    "skipped document " + idOf(199) + ": \"updated_at\" is not text (number)"}) {
        const auto at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n"
                                         << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once: " << line;
    }
    const Json gets = requestsTo("/api/v1/sync/");
    ASSERT_EQ(gets.size(), 2u);
    // Document 199 ends the page but has no usable stamp, so the next request goes on from 198,
    // the last one with both an id and a stamp.
    EXPECT_EQ(gets[1]["query"]["since"], stampOf(198));
    EXPECT_EQ(gets[1]["query"]["after_id"], idOf(198));
    EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), "S2");
    SQLite::Statement q(db(), "SELECT COUNT(*), SUM(uuid IN (?, ?)) FROM health_observations");
    q.bind(1, idOf(200));
    q.bind(2, idOf(201));
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 198);
    EXPECT_EQ(q.getColumn(1).getInt(), 2);
}

// A page that fails at once, or a first page whose documents all share one stamp, gives no
// safe place: the cursor stays.
TEST_F(ClipTransferTest, PullWithoutASafePlace_LeavesTheCursor)
{
    runTask(SyncState::setEnabled(true));
    const std::string user = userId();
    Json page{{"observations", {document("s-1", user), document("s-2", user)}}, {"server_now", "S9"}, {"has_more", true}};
    for (Json &doc : page["observations"]) doc["updated_at"] = "2026-03-01T10:00:00.000Z";
    // "X" is no valid time, which makes it easy to recognise: if it is still there after the pull,
    // the cursor was not touched.
    runTask(SyncState::setLastPulledAt(QStringLiteral("X")));
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", page}});
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 500}});
    const PullReport report = runTask(RestoreService().pullNew());
    EXPECT_EQ(report.outcome, PullOutcome::failed);
    EXPECT_EQ(report.written, 2);
    EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), "X");
}

TEST_F(ClipTransferTest, PullPageEdgeCases)
{
    runTask(SyncState::setEnabled(true));
    struct Case {
        const char *name;
        Json page;
        PullOutcome outcome;
        std::int64_t written;
        std::optional<std::string> stored;
    };
    const std::string user = userId();
    Json noCursor = document("e-4", user);
    const std::vector<Case> cases{
        {"has_more on an empty page ends", Json{{"observations", Json::array()}, {"server_now", "S1"}, {"has_more", true}},
         PullOutcome::pulled, 0, "S1"},
        {"has_more as text is false", Json{{"observations", {document("e-1", user)}}, {"server_now", "S2"}, {"has_more", "true"}},
         PullOutcome::pulled, 1, "S2"},
        {"no server_now stores nothing", Json{{"observations", {document("e-2", user)}}, {"has_more", false}}, PullOutcome::pulled, 1,
         std::nullopt},
        {"server_now not text is an error", Json{{"observations", {document("e-3", user)}}, {"server_now", 5}}, PullOutcome::failed, 0,
         std::nullopt},
        {"more to come without a place to go on from", Json{{"observations", {noCursor}}, {"server_now", "S3"}, {"has_more", true}},
         PullOutcome::failed, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(SyncState::setLastPulledAt(QStringLiteral("X")));
        standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", c.page}});
        const PullReport report = runTask(RestoreService().pullNew());
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.written, c.written);
        // Where no new cursor is expected, the "X" set at the start of the round must still be
        // there. This covers the failed pages as well as the successful one without a
        // "server_now".
        EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), c.stored.value_or("X"));
    }
}

// Every way a page can fail, for the restore and for the pull: each says "failed" with a
// reason, which an account with nothing in it never does.
struct PageFault {
    const char *name;
    Json fault;
};
// The dropped body is valid JSON that breaks off after 12 bytes, at {"observatio, so the failure
// comes from the transfer and not from the content. The time-out case holds its answer for 1500
// ms, well beyond the 400 ms allowed by kShortTimeouts.
const PageFault kPageFaults[] = {
    {"500", Json{{"status", 500}}},
    {"401", Json{{"status", 401}}},
    {"429", Json{{"status", 429}, {"headers", {{"retry-after", "30"}}}}},
    {"time-out", Json{{"delay_ms", 1500}}},
    {"dropped body", Json{{"status", 200}, {"body", R"({"observations": [], "server_now": "S", "has_more": false})"}, {"abort_after_bytes", 12}}},
    {"malformed JSON", Json{{"status", 200}, {"body", "{\"observations\": [oops"}}},
    {"observations not a list", Json{{"status", 200}, {"body", Json{{"observations", "nope"}}}}},
    {"not an object", Json{{"status", 200}, {"body", "<html>portal</html>"}}},
};
const HttpTimeouts kShortTimeouts{2s, 2s, 400ms};

// A restore whose pull fails says so, and leaves sync on (with the place it may safely go on
// from, none here) so that the next pull fetches what is missing.
TEST_F(ClipTransferTest, RestoreFaults_ReportFailedAndTheNextPullFetchesTheRest)
{
    standin.seed({{"profiles", {{{"user_id", "acct-f"}, {"voiceprint", std::vector<double>(192, 0.5)}}}},
                  {"documents", {document("f-1", "acct-f")}}});
    for (const PageFault &c : kPageFaults) {
        SCOPED_TRACE(c.name);
        Json fault = c.fault;
        fault["method"] = "GET";
        fault["path"] = "/api/v1/sync/";
        standin.addFault(fault);
        const PullReport report = runTask(RestoreService(kShortTimeouts).restore(QStringLiteral("acct-f")));
        EXPECT_EQ(report.outcome, PullOutcome::failed);
        EXPECT_EQ(report.written, 0);
        EXPECT_FALSE(report.reason.isEmpty());
        EXPECT_EQ(userId(), "acct-f") << "the account's id is adopted all the same";
        EXPECT_TRUE(runTask(SyncState::isEnabled()));
        EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
        // No cursor is stored after a failure on the first page. If one were, the next pull would
        // start from it and the document f-1 could be missed for good.
        EXPECT_FALSE(runTask(SyncState::getLastPulledAt()).has_value());
        standin.clearFaults();
    }
    EXPECT_TRUE(requestsTo("/api/v1/profile/").empty()) << "no voiceprint pull after a failed restore";

    // With the fault cleared, an ordinary pull does what the restore could not. It works because
    // the failed restore has already adopted the account's id and switched sync on.
    const PullReport next = runTask(RestoreService(kShortTimeouts).pullNew());
    EXPECT_EQ(next.outcome, PullOutcome::pulled);
    EXPECT_EQ(next.written, 1);
    EXPECT_TRUE(runTask(SyncState::getLastPulledAt()).has_value());

    // An account with nothing in it is no failure.
    const PullReport empty = runTask(RestoreService(kShortTimeouts).restore(QStringLiteral("acct-empty")));
    EXPECT_EQ(empty.outcome, PullOutcome::pulled);
    EXPECT_EQ(empty.written, 0);
    EXPECT_TRUE(runTask(SyncState::isEnabled()));
}

TEST_F(ClipTransferTest, PullFaults_ReportFailedAndKeepTheCursor)
{
    runTask(SyncState::setEnabled(true));
    for (const PageFault &c : kPageFaults) {
        SCOPED_TRACE(c.name);
        runTask(SyncState::setLastPulledAt(QStringLiteral("2026-03-01T00:00:00.000Z")));
        Json fault = c.fault;
        fault["method"] = "GET";
        fault["path"] = "/api/v1/sync/";
        standin.addFault(fault);
        const PullReport report = runTask(RestoreService(kShortTimeouts).pullNew());
        EXPECT_EQ(report.outcome, PullOutcome::failed);
        EXPECT_FALSE(report.reason.isEmpty());
        EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), "2026-03-01T00:00:00.000Z");
        standin.clearFaults();
    }
    const PullReport nothing = runTask(RestoreService(kShortTimeouts).pullNew());
    EXPECT_EQ(nothing.outcome, PullOutcome::pulled);
    EXPECT_EQ(nothing.written, 0);
}

// A server that keeps saying "more" without moving the pull on: the pull ends, as failed, after
// the page that shows it.
TEST_F(ClipTransferTest, PullThatDoesNotMoveOn_EndsAsFailed)
{
    runTask(SyncState::setEnabled(true));
    const std::string user = userId();
    // Builds a page that claims there is more. The seconds of each stamp come from the id,
    // whatever follows its second character: m-1 gives 10:00:01 and m-2 gives 10:00:02. Ids must
    // therefore end in a single digit.
    const auto page = [&](std::vector<std::string> ids, const char *now) {
        Json docs = Json::array();
        for (const std::string &id : ids) {
            Json doc = document(id, user);
            doc["updated_at"] = "2026-03-01T10:00:0" + id.substr(2) + ".000Z";
            docs.push_back(doc);
        }
        return Json{{"observations", docs}, {"server_now", now}, {"has_more", true}};
    };
    struct Case {
        const char *name;
        Json repeated;  // every page after the first
    };
    // Neither a newer server time nor a page of known documents counts as progress. The first case
    // moves from S1 to S2 with the same two documents, the second keeps S1 and sends one of them
    // again.
    const Case cases[] = {
        {"the same page, the server's time moving", page({"m-1", "m-2"}, "S2")},
        {"nothing new", page({"m-1"}, "S1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db().exec("DELETE FROM health_observations");
        runTask(SyncState::setLastPulledAt(QStringLiteral("X")));
        // Clears the repeating fault and the request record of the round before, so that the two
        // requests counted below belong to this round. The rows are deleted for the same reason,
        // as both documents must count as written again.
        standin.reset();
        standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", page({"m-1", "m-2"}, "S1")}});
        standin.addFault({{"path", "/api/v1/sync/"}, {"method", "GET"}, {"status", 200}, {"body", c.repeated}, {"times", 0}});
        const PullReport report = runTask(RestoreService().pullNew());
        EXPECT_EQ(report.outcome, PullOutcome::failed);
        EXPECT_NE(report.reason.indexOf(u"does not move on"), -1) << report.reason.toStdString();
        EXPECT_EQ(requestsTo("/api/v1/sync/").size(), 2u);
        EXPECT_EQ(report.written, 2);
    }
}

// Nine documents at two per page need five pages, and a pull may take three. The first stops with
// six rows stored and says that there is more; the second continues from the saved place and
// finishes within its own three pages.
TEST_F(ClipTransferTest, PullTakesAFixedNumberOfPagesAndTheNextGoesOn)
{
    runTask(SyncState::setEnabled(true));
    const std::string user = userId();
    Json docs = Json::array();
    for (int i = 0; i < 9; ++i) docs.push_back(document("p-" + std::to_string(i), user));
    standin.seed({{"documents", docs}});
    standin.setConfig({{"max_page", 2}});
    PullLimits limits;
    limits.maxPages = 3;

    const PullReport first = runTask(RestoreService(RestoreService::defaultTimeouts(), limits).pullNew());
    EXPECT_EQ(first.outcome, PullOutcome::failed);
    EXPECT_NE(first.reason.indexOf(u"more than 3 pages"), -1) << first.reason.toStdString();
    EXPECT_EQ(first.written, 6);
    EXPECT_EQ(requestsTo("/api/v1/sync/").size(), 3u);

    const PullReport second = runTask(RestoreService(RestoreService::defaultTimeouts(), limits).pullNew());
    EXPECT_EQ(second.outcome, PullOutcome::pulled);
    SQLite::Statement q(db(), "SELECT COUNT(*) FROM health_observations");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 9);
}

// A page the server makes huge, endless or dripping fails the pull within the page bounds.
TEST_F(ClipTransferTest, HostilePage_FailsThePullAndKeepsTheCursor)
{
    runTask(SyncState::setEnabled(true));
    PullLimits limits;
    limits.page = kSmallBounds;
    for (const HostileCase &c : kHostileAnswers) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server(c.answer);
        RestoreService::configure(QString::fromStdString(server.base()) + "/api/v1");
        runTask(SyncState::setLastPulledAt(QStringLiteral("2026-03-01T00:00:00.000Z")));
        const PullReport report = runTask(RestoreService(RestoreService::defaultTimeouts(), limits).pullNew());
        EXPECT_EQ(report.outcome, PullOutcome::failed);
        EXPECT_NE(report.reason.indexOf(QLatin1String(c.says)), -1) << report.reason.toStdString();
        EXPECT_EQ(runTask(SyncState::getLastPulledAt())->toStdString(), "2026-03-01T00:00:00.000Z");
    }
}

// ---- account deletion ----

// A deletion asked for while a clip upload and a sync push are on their way waits for both
// (and starts no pass of its own): the service is left with nothing of the identity.
TEST_F(ClipTransferTest, AccountDeletion_LetsNothingOfTheIdentityLandAfterIt)
{
    AccountDeletionService::configure();
    runTask(SyncState::setEnabled(true));
    addCheckIn("del-1", "2026-03-01T10:00:00.000Z", writeClip("del-1.opus", opusClip(200)));
    addCheckIn("del-2", "2026-03-01T11:00:00.000Z", std::nullopt);
    // The second check-in has no clip, so it gives the sync something to push that does not depend
    // on the upload. Queued by hand, it makes sure that a push and an upload are both in progress
    // when the deletion starts.
    runTask(SyncOutbox::enqueueUpsert(QStringLiteral("del-2")));
    standin.addFault({{"host", "storage"}, {"method", "PUT"}, {"delay_ms", 1500}});
    standin.addFault({{"path", "/api/v1/sync/"}, {"method", "POST"}, {"delay_ms", 1500}});
    const std::string identity = userId();

    spawn(SyncEngine::instance().requestSync(), "sync");
    spawn(VoiceUploadEngine::instance().requestUpload(), "upload");
    // Both requests have reached the service, which holds its answers back.
    ASSERT_TRUE(pumpUntil([&] { return !storageRequests("PUT").empty() && !requestsTo("/api/v1/sync/").empty(); }));
    const AccountDeletionResult result = runTask(AccountDeletionService::instance().deleteAccount());

    EXPECT_EQ(result.outcome, AccountDeletionOutcome::success);
    ASSERT_TRUE(pumpUntil([] { return !SyncEngine::instance().running() && !VoiceUploadEngine::instance().running(); }));
    // Asks for both once more after the deletion, to show that no leftover row, queue entry or
    // sync setting sends anything of the old identity back to the service.
    runTask(SyncEngine::instance().requestSync());
    runTask(VoiceUploadEngine::instance().requestUpload());
    const Json state = standin.state();
    EXPECT_TRUE(state["blobs"].empty()) << state["blobs"].dump();
    EXPECT_TRUE(state["documents"].empty()) << state["documents"].dump();
    ASSERT_FALSE(state["deletions"].empty());
    EXPECT_EQ(state["deletions"][0]["user_id"], identity);
    EXPECT_EQ(storageRequests("PUT").size(), 1u) << "the upload under way ended, none followed";
}

// Clip downloads under way are cancelled rather than waited for, and leave nothing behind.
TEST_F(ClipTransferTest, AccountDeletion_CancelsTheDownloadsUnderWay)
{
    AccountDeletionService::configure();
    // A dripping answer keeps the connection open with a little data at a time. Waiting for its
    // natural end would hold up the deletion, so a prompt success here means that the download was
    // cancelled.
    HostileHttpServer server(HostileHttpServer::drip());
    addCheckIn("dl-1", "2026-03-01T10:00:00.000Z", std::nullopt, 8);
    standin.addFault({{"path", "/api/v1/voice/presign-batch/"}, {"status", 200}, {"body", Json{{"urls", {{"dl-1", server.base() + "/c"}}}}}});
    auto download = VoiceDownloadEngine::instance().requestDownload();
    ASSERT_TRUE(pumpUntil([&] { return server.bytesSent() > 0; }));

    EXPECT_EQ(runTask(AccountDeletionService::instance().deleteAccount()).outcome, AccountDeletionOutcome::success);
    // Checked without pumping the event loop first: the downloads must be over by the time the
    // deletion returns, and not merely be on their way to stopping.
    EXPECT_FALSE(VoiceDownloadEngine::instance().running());
    runTask(std::move(download));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::documentsFile(QStringLiteral("voice_clips"))));
    EXPECT_TRUE(pumpUntil([&] { return server.open() == 0; }));
}

// A pull whose page is still coming is cancelled too: the deletion does not wait for a read,
// and the pull stores nothing more, not even its cursor.
TEST_F(ClipTransferTest, AccountDeletion_CancelsThePullUnderWay)
{
    AccountDeletionService::configure();
    runTask(SyncState::setEnabled(true));
    HostileHttpServer server(HostileHttpServer::drip());
    RestoreService::configure(QString::fromStdString(server.base()) + "/api/v1");
    std::optional<PullReport> pulled;
    // The coroutine lambda captures nothing and gets the result slot as a parameter. The lambda
    // object is a temporary that is gone after this statement, and captures would go with it while
    // the coroutine is suspended. The reference itself is kept in the coroutine's frame, and
    // pulled outlives the run.
    spawn([](std::optional<PullReport> &out) -> QCoro::Task<> { out = co_await RestoreService().pullNew(); }(pulled), "pull");
    ASSERT_TRUE(pumpUntil([&] { return server.bytesSent() > 0; }));

    EXPECT_EQ(runTask(AccountDeletionService::instance().deleteAccount()).outcome, AccountDeletionOutcome::success);
    ASSERT_TRUE(pumpUntil([&] { return pulled.has_value(); }));
    EXPECT_EQ(pulled->outcome, PullOutcome::failed);
    EXPECT_NE(pulled->reason.indexOf(u"stopped for the account deletion"), -1) << pulled->reason.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return server.open() == 0; }));
}

TEST(ClipTransferChecks, MediaTypes)
{
    // A type ends up in a request header, so line breaks and control characters are refused, also
    // inside a quoted value. Otherwise it takes a type and a subtype without blanks, then
    // parameters with a name and a value. A lone semicolon at the end is accepted.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"audio/opus", true},
        {"audio/wav", true},
        {"audio/ogg; codecs=opus", true},
        {"audio/ogg;codecs=\"opus\"", true},
        {"application/vnd.velsa+octet-stream; a=1; b=\"x y\"", true},
        {"audio/opus;", true},
        {"audio/opus\r\nX-Injected: yes", false},
        {"audio/opus\nX-Injected: yes", false},
        {"audio/opus\tx", false},
        {"audio/op\x7fus", false},
        {"audio/\xc3\xb3pus", false},
        {"audio", false},
        {"/opus", false},
        {"audio/", false},
        {"audio /opus", false},
        {"audio/opus; codecs", false},
        {"audio/opus; codecs=\"unclosed", false},
        {"audio/opus; codecs=\"a\r\nb\"", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(isMediaType(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST_F(ClipTransferTest, PresignContentType_IsSentOnlyWhenItIsAMediaType)
{
    runTask(SyncState::setEnabled(true));
    // An offered type that is well formed is sent as it is, even if it differs from the clip's
    // own. In the other cases the upload does not fail but falls back to "audio/opus", the type of
    // the file itself.
    const struct {
        const char *name;
        Json offered;  // the presign answer's "content_type"
        std::string sent;
    } cases[] = {
        {"its own type", "audio/opus", "audio/opus"},
        {"another media type", "audio/ogg; codecs=opus", "audio/ogg; codecs=opus"},
        {"a header smuggled in", "audio/ogg\r\nX-Injected: yes", "audio/opus"},
        {"a line break", "text/html\n", "audio/opus"},
        {"no subtype", "audio", "audio/opus"},
        {"not text", 42, "audio/opus"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = "ct-" + std::to_string(n++);
        // The counter has already gone up here, so ct-0 is dated 11:00 and ct-5 16:00. The record
        // of requests is not cleared between rounds; that is why the number of PUTs must equal the
        // counter and the newest one is at the back.
        addCheckIn(uuid, "2026-03-01T1" + std::to_string(n) + ":00:00.000Z", writeClip(QString::fromStdString(uuid), opusClip(100)));
        standin.setConfig({{"presign_content_type", c.offered}});
        runTask(VoiceUploadEngine::instance().requestUpload());
        const Json puts = storageRequests("PUT");
        ASSERT_EQ(puts.size(), std::size_t(n));
        EXPECT_EQ(puts.back()["content_type"], c.sent);
    }
    const Json stored = standin.state();
    for (const Json &blob : stored["blobs"]) EXPECT_EQ(blob["content_type"].get<std::string>().find('\n'), std::string::npos);
}

TEST_F(ClipTransferTest, VoiceprintPullAdoptsOnlyExactlyOneHundredNinetyTwoNumbers)
{
    Json shortList = Json::array();
    Json oneText = Json::array();
    // One list is a single number short, with 191. The other has the right length of 192, but its
    // last element is text, so checking the length alone would let it through.
    for (int i = 0; i < 191; ++i) shortList.push_back(0.5);
    oneText = shortList;
    oneText.push_back("x");
    for (const Json &list : {shortList, oneText}) {
        standin.seed({{"profiles", {{{"user_id", "v-1"}, {"voiceprint", list}}}}});
        EXPECT_FALSE(runTask(ProfileSyncService::instance().pullVoiceprint(QStringLiteral("v-1"))));
    }
    // The refusal must also leave no trace on disk: a rejected voiceprint that had been saved
    // could be picked up later as an enrolled one.
    EXPECT_FALSE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("speaker_enroll.json"))));
}

} // namespace
