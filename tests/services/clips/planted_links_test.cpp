// SPDX-License-Identifier: MIT
// Links planted in the app's folders are never followed out of them: by a download (its
// ".part" and its final name), a recording, the clip folders themselves, the first-start record,
// the playback cache (its folder and a cached file), a check-in's deletion and the account wipe.
// Each case plants links to a file and a folder of someone else's, runs the app's step and checks
// that those are exactly as they were (bytes, mode, contents) and what the step did instead.
#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "onboarding/flow/onboarding_flow_state.h"
#include "platform/audio/audio_player_fake.h"
#include "services/account/account_deletion_service.h"
#include "services/auth/auth_service.h"
#include "services/checkin/clip_folder_upkeep.h"
#include "services/clips/clip_test_support.h"
#include "services/clips/voice_clip_playback_controller.h"
#include "services/identity/analytics_store.h"
#include "services/identity/auth_token_store.h"
#include "services/sync/voice_download_engine.h"
#include "services/voice/audio_recording_service.h"
#include "support/cloud_standin_fixture.h"
#include "support/fake_audio_capture.h"
#include "support/fresh_services.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every case goes through the same path: a fixture creates a file and a folder beside the app's
// documents, a case puts a link to one of them where the app will write, chmod or delete, runs the
// real service, and the fixture compares the outside pair with its starting state. One test walks
// a table of such cases and rebuilds the database, services and folders between them; a second
// covers a cache folder owned by another user. The id here ties the cloud's blob to the check-in
// row and to the names of the downloaded files.
constexpr const char *kUuid = "0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f";

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the permission
// bits plus setuid, setgid and sticky. A path that can't be read gives 0, which no expectation
// here uses as a valid mode.
unsigned modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Opening follows links, so this reads a link's target; pair it with regularFile() when the name
// itself matters. A failed open gives the same empty array as an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With lstat a link to a regular file counts as a link, so true means the name holds a file of its
// own.
bool regularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

class PlantedLinksTest : public CloudStandinTest
{
protected:
    // The modes are set with chmod after creation, because the umask would otherwise decide them
    // and the later comparison with 0644 and 0755 would depend on the machine.
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        configureServices();
        // Someone else's file and folder, outside the app's folders.
        QDir().mkpath(outside());
        QFile file(victim());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
        file.close();
        ::chmod(QFile::encodeName(victim()).constData(), 0644);
        ::chmod(QFile::encodeName(outside()).constData(), 0755);
    }
    void TearDown() override
    {
        // A download still running would use the folders and services that the base class takes
        // down next, so wait for it first.
        pumpUntil([] { return !VoiceDownloadEngine::instance().running(); });
        // The factory is static and holds this test's capture script; left in place, it would
        // reach recorders made by later tests.
        AudioRecordingService::setDefaultCaptureFactory(nullptr);
        CloudStandinTest::TearDown();
    }

    // Runs in SetUp and again after each case, since resetProcessWideServices() comes between
    // cases.
    void configureServices()
    {
        AuthService::configure();
        VoiceDownloadEngine::instance().configure();
        AccountDeletionService::configure();
        // The lambda copies the shared pointer, so every recorder's fake capture reads the one
        // script that a case feeds through `capture`.
        AudioRecordingService::setDefaultCaptureFactory([s = capture] { return std::make_unique<FakeAudioCapture>(s); });
    }

    // Sits next to the documents folder, not in it, so the cleanup between cases leaves it alone.
    // It is not rebuilt either: damage done by one case is reported again by those after it.
    QString outside() const { return dirs.root() + QStringLiteral("/outside"); }
    QString victim() const { return outside() + QStringLiteral("/victim.txt"); }
    QString documents(const char *relative) const { return dirs.documents() + u'/' + QLatin1String(relative); }
    QString uuid() const { return QLatin1String(kUuid); }

    // The parent is created first because a link can't be made in a missing folder. A failed
    // ASSERT leaves just this helper; the calling case goes on.
    void plant(const QString &link, const QString &target)
    {
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
    }
    // The listing includes hidden entries, so a temporary or dot file written through a folder
    // link shows up as well as a changed or missing victim.
    void expectOutsideUntouched()
    {
        EXPECT_EQ(bytesOf(victim()), QByteArray("someone else's"));
        EXPECT_EQ(modeOf(victim()), 0644u);
        EXPECT_EQ(modeOf(outside()), 0755u);
        EXPECT_EQ(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"victim.txt"});
    }

    // Asks for the database on each use. A reference kept across cases would dangle, as the loop
    // closes and deletes the database.
    SQLite::Database &db() { return *runTask(AppDatabase::instance().db()); }
    // Parameters left unbound are NULL in SQLite. So no clip with `uploaded` set gives a row that
    // the cloud has and this device lacks, while a clip without `uploaded` gives a local
    // recording. The returned row id is what deleteObservation() takes.
    std::int64_t addCheckIn(const QString &id, std::optional<QString> clip, bool uploaded)
    {
        const std::string owner = runTask(OwnerProfileService().ensureOwnerId()).toStdString();
        SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, "
                                       "voice_clip_path, voice_clip_uploaded_at, voice_clip_bytes) VALUES ('w', ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, "2026-03-01T10:00:00.000Z");
        insert.bind(2, "2026-03-01T10:00:00.000Z");
        insert.bind(3, id.toStdString());
        insert.bind(4, owner);
        if (clip) insert.bind(5, clip->toStdString());
        if (uploaded) {
            insert.bind(6, "2026-03-01T12:00:00.000Z");
            insert.bind(7, 100);
        }
        insert.exec();
        return db().getLastInsertRowid();
    }
    // A missing row and a NULL path both give nullopt.
    std::optional<QString> clipPathOf(const QString &id)
    {
        SQLite::Statement q(db(), "SELECT voice_clip_path FROM health_observations WHERE uuid = ?");
        q.bind(1, id.toStdString());
        if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
        return QString::fromStdString(q.getColumn(0).getString());
    }
    // A clip of the cloud for `uuid`, pending on this device.
    void givenPendingDownload()
    {
        // The row has its upload time and size but no local path: that is what makes it pending.
        addCheckIn(uuid(), std::nullopt, true);
        const std::vector<std::uint8_t> clip = encodeOpus(clip_test::givenTone(300));
        // The blob is stored under this device's own user id, so the id has to be read from the
        // store and can't be a constant.
        const std::string user = runTask(AnalyticsStore::instance())->userId().value_or(QString()).toStdString();
        const QByteArray bytes(reinterpret_cast<const char *>(clip.data()), qsizetype(clip.size()));
        standin.seed({{"blobs", {{{"user_id", user}, {"observation_id", kUuid}, {"base64", bytes.toBase64().toStdString()}}}}});
    }
    // Plays `clip` on a controller of its own; the controller's answer and the played paths.
    struct Played {
        std::optional<QString> unplayable;
        QString notice;
        QStringList paths;
    };
    Played play(const QString &clip)
    {
        auto fake = std::make_unique<FakeAudioPlayer>();
        FakeAudioPlayer *player = fake.get();
        VoiceClipPlaybackController controller(std::move(fake));
        runTask(controller.play(clip));
        // The result is built before the locals are destroyed, so `player`, which the controller
        // owns, is still valid here.
        return {controller.unplayablePath(), controller.unplayableNotice(), player->playedPaths()};
    }

    std::shared_ptr<FakeAudioCapture::Script> capture = std::make_shared<FakeAudioCapture::Script>();
};

} // namespace

// A case checks what its step did instead of following the link; the loop checks the outside pair
// after each one. To add a case, add a row: no cleanup of its own is needed.
TEST_F(PlantedLinksTest, NoWriteChmodOrDeleteFollowsALinkOutOfTheAppsFolders)
{
    struct Case {
        const char *name;
        std::function<void()> run;
    };
    // Shares its base name with the cached "conv_1772355000777.wav", so the two cache cases meet
    // the planted entry when this clip is decoded.
    const QString cacheClip = documents("recordings/conv_1772355000777.opus");
    const Case cases[] = {
        {".part of a download is a link",
         [&] {
             plant(documents("voice_clips/") + uuid() + QStringLiteral(".part"), victim());
             givenPendingDownload();
             runTask(VoiceDownloadEngine::instance().requestDownload());
             const QString clip = documents("voice_clips/") + uuid() + QStringLiteral(".opus");
             EXPECT_EQ(clipPathOf(uuid()), clip);
             EXPECT_TRUE(regularFile(clip));
             // 0600 also differs from the victim's 0644, so a mode taken over from the link's
             // target would fail here.
             EXPECT_EQ(modeOf(clip), 0600u);
         }},
        {"a downloaded clip's name is a link",
         [&] {
             const QString clip = documents("voice_clips/") + uuid() + QStringLiteral(".opus");
             plant(clip, victim());
             givenPendingDownload();
             runTask(VoiceDownloadEngine::instance().requestDownload());
             EXPECT_EQ(clipPathOf(uuid()), clip);
             EXPECT_TRUE(regularFile(clip)) << "the link itself was replaced";
         }},
        {"a recorded clip's name is a link",
         [&] {
             // The recording's name carries the clock in milliseconds. Fixing it at ...123 makes
             // the planted name the first choice, and the expected file is the next one, ...124.
             Clock::setNowForTest(QDateTime::fromMSecsSinceEpoch(1772355000123, Qt::UTC));
             plant(documents("recordings/conv_1772355000123.opus"), victim());
             AudioRecordingService recorder;
             runTask(recorder.startStreamingRecording());
             pushChunk(*capture, rampPcm(16000));
             const std::optional<QString> clip = runTask(recorder.stopRecording(std::nullopt));
             // Inside a lambda ASSERT returns from the lambda alone, so the loop still checks the
             // outside folder and cleans up.
             ASSERT_TRUE(clip);
             EXPECT_EQ(*clip, documents("recordings/conv_1772355000124.opus")) << "the taken name is skipped";
             EXPECT_TRUE(regularFile(*clip));
         }},
        {"recordings is a link",
         [&] {
             plant(documents("recordings"), outside());
             AudioRecordingService recorder;
             // The start must fail outright; the throw is caught here and doesn't reach the loop's
             // handler.
             EXPECT_THROW(runTask(recorder.startStreamingRecording()), UnsafeFolderError);
             EXPECT_EQ(AudioRecordingService::removeOrphanedRawCaptures(), 0);
         }},
        {"voice_clips is a link",
         [&] {
             plant(documents("voice_clips"), outside());
             givenPendingDownload();
             runTask(VoiceDownloadEngine::instance().requestDownload());
             EXPECT_EQ(clipPathOf(uuid()), std::nullopt) << "stays pending";
             const QString answer = clip_test::givenWavClip(documents("recordings/conv_1772355000200.wav"), 500);
             // The same path coming back means that the answer still points to its file in
             // recordings, which is a real folder in this case.
             EXPECT_EQ(materializeOnboardingClip(answer), answer) << "the answer keeps its recording";
         }},
        {"the playback cache folder is a link",
         [&] {
             plant(AppPaths::tempFile(QStringLiteral("opus_playback_cache")), outside());
             clip_test::givenContainerClip(cacheClip, 300);
             const Played played = play(cacheClip);
             EXPECT_EQ(played.unplayable, cacheClip);
             EXPECT_EQ(played.notice, kClipCacheUnusableText);
             EXPECT_TRUE(played.paths.isEmpty());
         }},
        {"a cached file is a link",
         [&] {
             const QString cached = AppPaths::tempFile(QStringLiteral("opus_playback_cache/conv_1772355000777.wav"));
             // plant() creates the cache folder itself as a real one, so just the file in it is a
             // link.
             plant(cached, victim());
             clip_test::givenContainerClip(cacheClip, 300);
             const Played played = play(cacheClip);
             EXPECT_EQ(played.paths, QStringList{cached});
             EXPECT_TRUE(regularFile(cached)) << "decoded afresh in place of the link";
             // "RIFF" opens a WAV file, so the bytes come from a new decode and not from the
             // victim's text.
             EXPECT_EQ(bytesOf(cached).left(4), QByteArray("RIFF"));
         }},
        {"a check-in's clip is a link",
         [&] {
             const QString clip = documents("recordings/conv_1772355000300.opus");
             plant(clip, victim());
             // The row names the link as its clip and isn't marked as uploaded.
             runTask(HealthItemsRepository().deleteObservation(addCheckIn(uuid(), clip, false)));
             EXPECT_FALSE(QFileInfo(clip).isSymLink()) << "the link went";
         }},
        {"the first-start record is a link",
         [&] {
             plant(documents(".first_start"), victim());
             const QString orphan = documents("recordings/conv_1700000000001.opus");
             QDir().mkpath(documents("recordings"));
             // The temporary QFile creates an empty file and closes it at the end of the
             // statement.
             QFile(orphan).open(QIODevice::WriteOnly);
             AudioRecordingService recorder;
             runTask(recorder.startStreamingRecording());
             runTask(recorder.cancelRecording());
             EXPECT_EQ(AudioRecordingService::removeOrphanedRawCaptures(), 0);
             // The time passed is a day ahead, later than both the file's own time and the one in
             // its name, so the clip's age can't be what spares it.
             EXPECT_EQ(runTask(removeOrphanedClips(QDateTime::currentDateTimeUtc().addDays(1))), 0);
             EXPECT_TRUE(QFileInfo::exists(orphan)) << "an unreadable record makes nothing unnamed the app's";
             EXPECT_TRUE(QFileInfo(documents(".first_start")).isSymLink());
         }},
        {"the wipe meets links for the clip folders",
         [&] {
             plant(documents("recordings"), outside());
             plant(documents("voice_clips"), outside());
             runTask(AuthTokenStore::instance().load());
             // Links in place of the folders don't make the deletion fail: it still reports
             // success.
             EXPECT_EQ(runTask(AccountDeletionService::instance().deleteAccount()).outcome, AccountDeletionOutcome::success);
             EXPECT_TRUE(QFileInfo(documents("recordings")).isSymLink()) << "left alone";
             EXPECT_TRUE(QFileInfo(documents("voice_clips")).isSymLink());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An exception becomes a failure of its case, so the check and the reset below still run
        // and later cases start from a known state.
        try {
            c.run();
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        expectOutsideUntouched();
        // Next case over empty folders.
        runTask(AppDatabase::instance().closeAndDelete());
        // The database is deleted before the services are reset and configured anew; otherwise
        // rows or a configured engine would carry over into the next case.
        resetProcessWideServices();
        configureServices();
        // removeRecursively() removes a link itself without entering it, so links left by a case
        // don't lead the cleanup into the outside folder.
        for (const QString &root : {dirs.documents(), dirs.temp()}) QDir(root).removeRecursively();
    }
}

// A cache folder of another user (made before the app, say in a shared temporary folder): its
// planted "<name>.wav" is never played as the user's clip, and nothing is written into it.
TEST_F(PlantedLinksTest, ForeignCacheFolder_Refused_ClipShownUnplayable)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs chown (root)";
    const QString cache = AppPaths::tempFile(QStringLiteral("opus_playback_cache"));
    QDir().mkpath(cache);
    // Same base name as the clip played below, so a lookup by name alone would find this file.
    const QString planted = cache + QStringLiteral("/conv_1772355000777.wav");
    clip_test::givenWavClip(planted, 200);
    // Changes the owner of the folder but not of the file in it, so the refusal has to come from
    // the folder.
    ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
    const QString clip = clip_test::givenContainerClip(documents("recordings/conv_1772355000777.opus"), 300);

    const Played played = play(clip);
    EXPECT_EQ(played.unplayable, clip);
    EXPECT_EQ(played.notice, kClipCacheUnusableText);
    EXPECT_TRUE(played.paths.isEmpty());
    // The planted file is still the sole entry: no decoded copy or temporary file was added.
    EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList{"conv_1772355000777.wav"});
    // The folder's mode is left at 0777 too; the refusal doesn't try to tighten it first.
    EXPECT_EQ(modeOf(cache), 0777u);
}
