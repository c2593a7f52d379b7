// SPDX-License-Identifier: MIT
#include "data/health_items_repository.h"
#include "support/event_loop_checker.h"
#include "support/json_printer.h"

#include "data/repository_test_support.h"
#include "data/store_error.h"
#include "data/stored_clip_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string_view>

namespace {

class ClipBookkeepingRepositoryTest : public RepositoryTest
{
protected:
    HealthItemsRepository repo;

    void SetUp() override
    {
        RepositoryTest::SetUp();
        givenNow("2026-06-01T12:00:00.000Z");
    }

    std::int64_t given(GivenCheckIn row) { return givenCheckIn(row); }

    template<typename T>
    static std::vector<std::int64_t> idsOf(const std::vector<T> &list)
    {
        std::vector<std::int64_t> ids;
        for (const auto &item : list) ids.push_back(item.id);
        return ids;
    }
};

} // namespace

TEST_F(ClipBookkeepingRepositoryTest, PendingVoiceUploads_Rows_OwnUnuploadedWithUuidOldestFirst)
{
    // GIVEN clips in every upload state
    const auto newer = given({.reportedAt = "2026-05-02T00:00:00.000Z", .uuid = "b", .clipPath = "/d/b.opus"});
    const auto older = given({.reportedAt = "2026-05-01T00:00:00.000Z", .uuid = "a", .clipPath = "/d/a.opus"});
    const auto emptyPath = given({.reportedAt = "2026-05-03T00:00:00.000Z", .uuid = "c", .clipPath = ""});
    given({.reportedAt = "2026-05-04T00:00:00.000Z", .uuid = "d", .clipPath = "/d/d.opus", .clipUploadedAt = "2026-05-04T01:00:00.000Z"});
    given({.reportedAt = "2026-05-05T00:00:00.000Z", .uuid = "", .clipPath = "/d/e.opus"});
    given({.reportedAt = "2026-05-06T00:00:00.000Z", .uuid = "f"});
    given({.reportedAt = "2026-05-07T00:00:00.000Z", .ownerId = "someone-else", .uuid = "g", .clipPath = "/d/g.opus"});

    // WHEN / THEN the upload list holds own, unuploaded clips with a UUID, oldest first; the empty
    // path counts (the engine then marks it with 0 bytes); the count ignores the UUID
    const auto pending = runTask(repo.pendingVoiceUploads());
    EXPECT_EQ(idsOf(pending), (std::vector<std::int64_t>{older, newer, emptyPath}));
    EXPECT_EQ(pending[0].uuid, QStringLiteral("a"));
    EXPECT_EQ(pending[0].voiceClipPath, QStringLiteral("/d/a.opus"));
    EXPECT_EQ(runTask(repo.countPendingVoiceUploads()), 4);
}

TEST_F(ClipBookkeepingRepositoryTest, MarkVoiceClipUploaded_Row_RecordsTimeBytesAndQueues)
{
    const auto id = given({.uuid = "up", .clipPath = "/d/up.opus"});
    runTask(repo.markVoiceClipUploaded(id, 2048));
    const Json row = rowOf(id);
    EXPECT_EQ(row["voice_clip_uploaded_at"], "2026-06-01T12:00:00.000Z");
    EXPECT_EQ(row["voice_clip_bytes"], 2048);
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0]["uuid"], "up");
}

TEST_F(ClipBookkeepingRepositoryTest, PruneUploaded_ThenDownload_RowLeavesAndRejoinsOrdinaryState)
{
    // GIVEN an uploaded clip older than the retention, with its file on disk, and a recent one
    const QString file = givenClipFile(QStringLiteral("conv_1767225600000.opus"));
    const auto old = given({.reportedAt = "2026-01-01T00:00:00.000Z", .uuid = "old", .clipPath = file.toStdString(), .clipUploadedAt = "2026-01-01T01:00:00.000Z"});
    const auto recent = given({.reportedAt = "2026-05-30T00:00:00.000Z", .uuid = "recent", .clipPath = givenClipFile(QStringLiteral("conv_1780099200000.opus")).toStdString(), .clipUploadedAt = "2026-05-30T01:00:00.000Z"});

    // WHEN uploaded clips older than 90 days are pruned
    const auto pruned = runTask(repo.pruneUploadedClipsOlderThan(std::chrono::days(90)));

    // THEN the old file is gone, its path cleared and the run time recorded
    EXPECT_EQ(pruned, 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(rowOf(old)["voice_clip_path"].is_null());
    EXPECT_EQ(rowOf(old)["voice_clip_pruned_at"], "2026-06-01T12:00:00.000Z");
    EXPECT_FALSE(rowOf(recent)["voice_clip_path"].is_null());
    // AND it is left out of bulk downloads but can be fetched on demand
    EXPECT_TRUE(runTask(repo.pendingVoiceDownloads()).empty());
    const auto offloaded = runTask(repo.offloadedVoiceClip(old));
    ASSERT_TRUE(offloaded.has_value());
    EXPECT_EQ(offloaded->uuid, QStringLiteral("old"));
    EXPECT_FALSE(runTask(repo.offloadedVoiceClip(recent)).has_value());

    // WHEN the clip is downloaded again
    runTask(repo.markVoiceClipDownloaded(old, QStringLiteral("/d/old.opus")));

    // THEN it is an ordinary row, and nothing was queued for sync
    EXPECT_EQ(rowOf(old)["voice_clip_path"], "/d/old.opus");
    EXPECT_TRUE(rowOf(old)["voice_clip_pruned_at"].is_null());
    EXPECT_TRUE(outbox().empty());
}

TEST_F(ClipBookkeepingRepositoryTest, PruneAll_MissingFileAndNotUploaded_ClearsPathWithoutPrunedTime)
{
    // GIVEN old clips: one uploaded whose file is already gone, one never uploaded with a file
    const auto goneFile = given({.reportedAt = "2026-01-01T00:00:00.000Z", .uuid = "gone", .clipPath = "/nowhere/Documents/recordings/gone.opus", .clipUploadedAt = "2026-01-01T01:00:00.000Z"});
    const QString file = givenClipFile(QStringLiteral("conv_1767312000000.opus"));
    const auto local = given({.reportedAt = "2026-01-02T00:00:00.000Z", .uuid = "local", .clipPath = file.toStdString()});
    given({.reportedAt = "2026-01-03T00:00:00.000Z", .ownerId = "someone-else", .uuid = "x", .clipPath = "/d/x.opus"});
    // AND one whose stored path names a file outside the app's folders (the user's own)
    const QString users = dirs.root() + QStringLiteral("/holiday.opus");
    QFile(users).open(QIODevice::WriteOnly);
    const auto outside = given({.reportedAt = "2026-01-04T00:00:00.000Z", .uuid = "outside", .clipPath = users.toStdString()});

    // WHEN every clip older than 90 days is pruned
    const auto pruned = runTask(repo.pruneAllClipsOlderThan(std::chrono::days(90)));

    // THEN both own rows are cleared and counted, without a pruned time; the user's file is not
    // the app's to delete: it stays, and so does its path
    EXPECT_EQ(pruned, 2);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(users));
    EXPECT_EQ(rowOf(outside)["voice_clip_path"], users.toStdString());
    for (auto id : {goneFile, local}) {
        EXPECT_TRUE(rowOf(id)["voice_clip_path"].is_null());
        EXPECT_TRUE(rowOf(id)["voice_clip_pruned_at"].is_null());
    }
    // AND the uploaded one comes back in the bulk download list
    const auto downloads = runTask(repo.pendingVoiceDownloads());
    EXPECT_EQ(idsOf(downloads), std::vector<std::int64_t>{goneFile});
}

TEST_F(ClipBookkeepingRepositoryTest, PendingVoiceDownloads_Rows_OwnUploadedWithoutFileNewestFirst)
{
    const auto older = given({.reportedAt = "2026-05-01T00:00:00.000Z", .uuid = "a", .clipUploadedAt = "2026-05-01T01:00:00.000Z"});
    const auto newer = given({.reportedAt = "2026-05-02T00:00:00.000Z", .uuid = "b", .clipUploadedAt = "2026-05-02T01:00:00.000Z"});
    given({.reportedAt = "2026-05-03T00:00:00.000Z", .uuid = "c", .clipPath = "/d/c.opus", .clipUploadedAt = "2026-05-03T01:00:00.000Z"});
    given({.reportedAt = "2026-05-04T00:00:00.000Z", .uuid = "", .clipUploadedAt = "2026-05-04T01:00:00.000Z"});
    given({.reportedAt = "2026-05-05T00:00:00.000Z", .ownerId = "someone-else", .uuid = "e", .clipUploadedAt = "2026-05-05T01:00:00.000Z"});

    const auto downloads = runTask(repo.pendingVoiceDownloads());
    EXPECT_EQ(idsOf(downloads), (std::vector<std::int64_t>{newer, older}));
    EXPECT_EQ(downloads[0].uuid, QStringLiteral("b"));
}

// A long history is read in row-id ranges; the lists are still the first rows by capture time
// of the whole table, whichever range they sit in (here the newest captures have the lowest ids).
TEST_F(ClipBookkeepingRepositoryTest, PendingClipLists_LongHistory_FirstByCaptureTimeOverEveryRange)
{
    constexpr int kRows = 4500;
    std::vector<std::int64_t> uploads, downloads;  // oldest capture first
    db().exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        const int minutesBack = i;
        char at[32];
        std::snprintf(at, sizeof at, "2026-05-%02dT%02d:%02d:00.000Z", 31 - minutesBack / 1440, (1439 - minutesBack % 1440) / 60,
                      (1439 - minutesBack % 1440) % 60);
        GivenCheckIn row{.reportedAt = at, .uuid = "u" + std::to_string(i)};
        if (i % 150 == 7) row.clipPath = "/d/" + std::to_string(i) + ".opus";
        else if (i % 40 == 3) row.clipUploadedAt = "2026-06-01T00:00:00.000Z";
        else row.clipPath = "/d/" + std::to_string(i) + ".opus", row.clipUploadedAt = "2026-06-01T00:00:00.000Z";
        const std::int64_t id = given(row);
        if (i % 150 == 7) uploads.insert(uploads.begin(), id);
        else if (i % 40 == 3) downloads.insert(downloads.begin(), id);
    }
    db().exec("COMMIT");
    ASSERT_EQ(uploads.size(), 30u);
    ASSERT_GT(downloads.size(), 100u);

    const std::vector<std::int64_t> oldest20(uploads.begin(), uploads.begin() + 20);
    EXPECT_EQ(idsOf(runTask(repo.pendingVoiceUploads())), oldest20);
    const std::vector<std::int64_t> newest100(downloads.rbegin(), downloads.rbegin() + 100);
    EXPECT_EQ(idsOf(runTask(repo.pendingVoiceDownloads())), newest100);
}

// The prune goes through a long history in batches; every old clip is cleared, once, and no
// recent one, wherever they sit among the row ids.
TEST_F(ClipBookkeepingRepositoryTest, PruneAll_LongHistory_EveryOldClipClearedInBatches)
{
    constexpr int kRows = 4500;
    std::vector<std::int64_t> old, recent;
    db().exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        // Runs of old and recent rows of uneven lengths.
        const bool isOld = (i / 700) % 2 == 0 || i % 9 == 0;
        const std::int64_t id = given({.reportedAt = isOld ? "2026-01-10T00:00:00.000Z" : "2026-05-20T00:00:00.000Z",
                                       .uuid = "u" + std::to_string(i),
                                       .clipPath = "/nowhere/Documents/recordings/" + std::to_string(i) + ".opus"});
        (isOld ? old : recent).push_back(id);
    }
    db().exec("COMMIT");

    EXPECT_EQ(runTask(repo.pruneAllClipsOlderThan(std::chrono::days(90))), static_cast<std::int64_t>(old.size()));
    SQLite::Statement left(db(), "SELECT id FROM health_observations WHERE voice_clip_path IS NOT NULL ORDER BY id");
    std::vector<std::int64_t> kept;
    while (left.executeStep()) kept.push_back(left.getColumn(0).getInt64());
    EXPECT_EQ(kept, recent);
    EXPECT_EQ(runTask(repo.pruneAllClipsOlderThan(std::chrono::days(90))), 0);
}

// The prune's statements run on the compute lane over a connection of their own: while a batch
// waits there for the store's write lock (another writer holds it), the loop keeps turning and
// reads on its own connection, and none of the prune's writes goes through the loop's connection.
TEST_F(ClipBookkeepingRepositoryTest, Prune_StoreLockedByAnotherWriter_LoopKeepsTurningAndWritesNothingItself)
{
    std::vector<std::int64_t> old;
    for (const char *name : {"conv_1.opus", "conv_2.opus", "conv_3.opus"})
        old.push_back(given({.reportedAt = "2026-01-10T00:00:00.000Z", .uuid = name, .clipPath = givenClipFile(QString::fromLatin1(name)).toStdString()}));
    int loopUpdates = 0;
    sqlite3_update_hook(
        db().getHandle(),
        [](void *count, int op, const char *, const char *table, sqlite3_int64) {
            if (op == SQLITE_UPDATE && std::string_view(table) == "health_observations") ++*static_cast<int *>(count);
        },
        &loopUpdates);
    SQLite::Database other(AppDatabase::fileName(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    std::atomic<bool> reachedWrite{false};
    HealthItemsRepository::setPruneWriteHookForTest([&reachedWrite] { reachedWrite = true; });

    auto pruning = repo.pruneAllClipsOlderThan(std::chrono::days(90));
    const EventLoopChecker turned;
    ASSERT_TRUE(pumpUntil([&] { return reachedWrite && static_cast<bool>(turned); }));
    EXPECT_FALSE(pruning.isReady());
    for (const std::int64_t id : old) EXPECT_FALSE(rowOf(id)["voice_clip_path"].is_null());

    other.exec("COMMIT");
    EXPECT_EQ(runTask(std::move(pruning)), 3);
    for (const std::int64_t id : old) EXPECT_TRUE(rowOf(id)["voice_clip_path"].is_null());
    EXPECT_EQ(loopUpdates, 0);
    sqlite3_update_hook(db().getHandle(), nullptr, nullptr);
}

// A batch whose transaction sees the loop waiting for the lock commits what it has at once;
// the rest of its rows (their files deleted already) are cleared by the next ones, and counted.
TEST_F(ClipBookkeepingRepositoryTest, Prune_LoopWaitsForTheLockInEveryBatch_CommitsEarlyAndClearsEveryRow)
{
    std::vector<std::pair<std::int64_t, QString>> old;
    for (int i = 0; i < 20; ++i) {
        const QString file = givenClipFile(QStringLiteral("conv_%1.opus").arg(i));
        old.emplace_back(given({.reportedAt = "2026-01-10T00:00:00.000Z", .uuid = "u" + std::to_string(i), .clipPath = file.toStdString()}), file);
    }
    std::atomic<int> batches{0};
    HealthItemsRepository::setPruneWriteHookForTest([&batches] {
        ++batches;
        AppDatabase::noteLoopWaitsForLock();
    });

    EXPECT_EQ(runTask(repo.pruneAllClipsOlderThan(std::chrono::days(90))), 20);
    EXPECT_GE(batches.load(), 20);  // one row each
    for (const auto &[id, file] : old) {
        EXPECT_TRUE(rowOf(id)["voice_clip_path"].is_null());
        EXPECT_FALSE(QFile::exists(file));
    }
}

// A wait of the loop's connection that ended before a batch's transaction began (another
// process's lock, the lane's own read) does not cut that batch short.
TEST_F(ClipBookkeepingRepositoryTest, Prune_LoopWaitedBeforeTheBatch_BatchNotCutShort)
{
    for (int i = 0; i < 20; ++i)
        given({.reportedAt = "2026-01-10T00:00:00.000Z", .uuid = "u" + std::to_string(i), .clipPath = "/nowhere/Documents/recordings/" + std::to_string(i) + ".opus"});
    AppDatabase::noteLoopWaitsForLock();
    std::atomic<int> batches{0};
    std::atomic<std::int64_t> clearedByFirst{-1};
    HealthItemsRepository::setPruneWriteHookForTest([&] {
        if (++batches != 2) return;
        SQLite::Database reader(AppDatabase::fileName(), SQLite::OPEN_READONLY);
        clearedByFirst = reader.execAndGet("SELECT COUNT(*) FROM health_observations WHERE voice_clip_path IS NULL").getInt64();
    });

    EXPECT_EQ(runTask(repo.pruneAllClipsOlderThan(std::chrono::days(90))), 20);
    EXPECT_GT(clearedByFirst.load(), 1);
}

// What the loop's connection writes while a batch is between its file deletions and its row
// writes stays: a deleted row is not counted, a path the loop changed is kept (never the stale
// one written back), a note lands, a new check-in is left alone.
TEST_F(ClipBookkeepingRepositoryTest, Prune_LoopWritesDuringABatch_KeepWhatTheLoopWrote)
{
    // GIVEN four old clips with their files
    const auto old = [this](const char *name) {
        const QString file = givenClipFile(QString::fromLatin1(name));
        return std::pair{given({.reportedAt = "2026-01-10T00:00:00.000Z", .uuid = name, .clipPath = file.toStdString()}), file};
    };
    const auto [deleted, deletedFile] = old("conv_1.opus");
    const auto [moved, movedFrom] = old("conv_2.opus");
    const auto [noted, notedFile] = old("conv_3.opus");
    const auto [plain, plainFile] = old("conv_4.opus");
    // AND the prune held on the lane as its batch is about to write, the files already gone
    std::atomic<bool> reachedWrite{false};
    QSemaphore resume;
    HealthItemsRepository::setPruneWriteHookForTest([&] {
        if (!reachedWrite.exchange(true)) resume.acquire();
    });
    auto pruning = repo.pruneAllClipsOlderThan(std::chrono::days(90));
    ASSERT_TRUE(pumpUntil([&] { return reachedWrite.load(); }));
    EXPECT_FALSE(QFile::exists(plainFile));

    // WHEN the loop deletes one check-in, moves another's clip, notes a third and saves a new one
    runTask(repo.deleteObservation(deleted));
    const QString movedTo = givenClipFile(QStringLiteral("conv_2_moved.opus"));
    ASSERT_EQ(runTask(replaceStoredClipPaths({{movedFrom, movedTo}})), 1);
    runTask(repo.setObservationNote(noted, QStringLiteral("kept")));
    const QString newClip = givenClipFile(QStringLiteral("conv_5.opus"));
    const SavedCheckInRow saved = runTask(repo.saveCheckIn(CheckInRows{.description = QStringLiteral("today"), .clipPath = newClip}));
    resume.release();
    const std::int64_t pruned = runTask(std::move(pruning));

    // THEN only the rows still holding the path the prune read are cleared and counted
    EXPECT_EQ(pruned, 2);
    EXPECT_TRUE(rowOf(deleted).is_null());
    EXPECT_EQ(rowOf(moved)["voice_clip_path"], movedTo.toStdString());
    EXPECT_TRUE(QFile::exists(movedTo));
    EXPECT_TRUE(rowOf(noted)["voice_clip_path"].is_null());
    EXPECT_EQ(rowOf(noted)["user_note"], "kept");
    EXPECT_TRUE(rowOf(plain)["voice_clip_path"].is_null());
    EXPECT_EQ(rowOf(saved.id)["voice_clip_path"], newClip.toStdString());
    EXPECT_TRUE(QFile::exists(newClip));
}

// The account wipe deletes the store while a batch runs on its own connection: the deletion
// waits for the batch (the loop turning meanwhile), and the prune goes no further.
TEST_F(ClipBookkeepingRepositoryTest, Prune_StoreDeletedDuringABatch_DeletionWaitsAndThePruneStops)
{
    for (int i = 0; i < 20; ++i)
        given({.reportedAt = "2026-01-10T00:00:00.000Z", .uuid = "u" + std::to_string(i), .clipPath = "/nowhere/Documents/recordings/" + std::to_string(i) + ".opus"});
    std::atomic<bool> reachedWrite{false};
    QSemaphore resume;
    HealthItemsRepository::setPruneWriteHookForTest([&] {
        if (!reachedWrite.exchange(true)) resume.acquire();
    });
    auto pruning = repo.pruneAllClipsOlderThan(std::chrono::days(90));
    ASSERT_TRUE(pumpUntil([&] { return reachedWrite.load(); }));

    auto deleting = AppDatabase::instance().closeAndDelete();
    const EventLoopChecker turned;
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(turned); }));
    EXPECT_FALSE(deleting.isReady());
    EXPECT_TRUE(QFile::exists(AppDatabase::path()));

    resume.release();
    runTask(std::move(deleting));
    EXPECT_FALSE(QFile::exists(AppDatabase::path()));
    EXPECT_THROW(runTask(std::move(pruning)), StoreError);
}

// The prune in a process of its own, killed as its VELSA_PRUNE_KILL_AT-th batch is about to
// write its rows (its files already gone), at the clock VELSA_PRUNE_NOW.
TEST(ClipPruneChild, DISABLED_KilledBeforeABatchIsWritten)
{
    Clock::setNowForTest(QDateTime::fromString(qEnvironmentVariable("VELSA_PRUNE_NOW"), Qt::ISODateWithMs));
    const int killAt = qEnvironmentVariableIntValue("VELSA_PRUNE_KILL_AT");
    auto batches = std::make_shared<std::atomic<int>>(0);
    HealthItemsRepository::setPruneWriteHookForTest([batches, killAt] {
        if (++*batches == killAt) ::raise(SIGKILL);
    });
    runTask(HealthItemsRepository().pruneAllClipsOlderThan(std::chrono::days(90)));
}

TEST_F(ClipBookkeepingRepositoryTest, Prune_KilledBeforeABatchIsWritten_LosesNothing_NextRunFinishes)
{
    // GIVEN old clips over several batches and recent ones, all with their files
    std::vector<std::pair<std::int64_t, QString>> old, recent;
    for (int i = 0; i < 40; ++i) {
        const bool isOld = i % 10 != 9;
        const QString file = givenClipFile(QStringLiteral("conv_%1.opus").arg(i));
        const std::int64_t id = given({.reportedAt = isOld ? "2026-01-10T00:00:00.000Z" : "2026-05-20T00:00:00.000Z",
                                       .uuid = "u" + std::to_string(i),
                                       .clipPath = file.toStdString()});
        (isOld ? old : recent).emplace_back(id, file);
    }
    AppDatabase::instance().close();

    // WHEN a prune is killed as its second batch is about to write its rows
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_PRUNE_NOW"), QStringLiteral("2026-06-01T12:00:00.000Z"));
    env.insert(QStringLiteral("VELSA_PRUNE_KILL_AT"), QStringLiteral("2"));
    // A sharded run's shard would filter the child's one test away.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=ClipPruneChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // THEN nothing recent is touched, every cleared path's file is gone, and some paths already
    // name files that are gone (the kill came between the two)
    const auto pathOf = [this](std::int64_t id) { return rowOf(id)["voice_clip_path"]; };
    int cleared = 0, dangling = 0;
    for (const auto &[id, file] : old) {
        const bool exists = QFile::exists(file);
        if (pathOf(id).is_null()) {
            ++cleared;
            EXPECT_FALSE(exists);
        } else if (!exists) {
            ++dangling;
        }
    }
    EXPECT_GT(cleared, 0);
    EXPECT_GT(dangling, 0);
    for (const auto &[id, file] : recent) {
        EXPECT_EQ(pathOf(id), file.toStdString());
        EXPECT_TRUE(QFile::exists(file));
    }
    EXPECT_EQ(countRows("health_observations"), 40);
    EXPECT_EQ(db().execAndGet("PRAGMA quick_check").getString(), "ok");

    // WHEN the next start prunes again
    // THEN it clears the rest, those whose file it had already deleted included
    EXPECT_EQ(runTask(repo.pruneAllClipsOlderThan(std::chrono::days(90))), static_cast<std::int64_t>(old.size()) - cleared);
    for (const auto &[id, file] : old) {
        EXPECT_TRUE(pathOf(id).is_null());
        EXPECT_FALSE(QFile::exists(file));
    }
    for (const auto &[id, file] : recent) EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ClipBookkeepingRepositoryTest, ClipPathLists_Rows_NewestAndEarliestOwnPaths)
{
    for (int day = 1; day <= 10; ++day) {
        char at[32];
        std::snprintf(at, sizeof at, "2026-05-%02dT00:00:00.000Z", day);
        given({.reportedAt = at, .clipPath = "/d/" + std::to_string(day) + ".opus"});
    }
    given({.reportedAt = "2026-05-11T00:00:00.000Z", .clipPath = ""});
    given({.reportedAt = "2026-05-12T00:00:00.000Z", .ownerId = "someone-else", .clipPath = "/d/x.opus"});

    const QStringList recent = runTask(repo.fetchRecentClipPaths());
    ASSERT_EQ(recent.size(), 8);
    EXPECT_EQ(recent.first(), QStringLiteral("/d/10.opus"));
    EXPECT_EQ(recent.last(), QStringLiteral("/d/3.opus"));
    EXPECT_EQ(runTask(repo.fetchEarliestClipPaths(2)), (QStringList{QStringLiteral("/d/1.opus"), QStringLiteral("/d/2.opus")}));
    EXPECT_EQ(runTask(repo.fetchEarliestClipPaths(100)).size(), 10);
}
