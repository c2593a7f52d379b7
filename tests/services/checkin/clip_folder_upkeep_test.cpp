// SPDX-License-Identifier: MIT
// The move of an earlier layout (clips in the desktop's ~/Documents) into the app's documents
// folder: only the files rows name move, the rows follow in one step, the user's files stay
// (also those named as the app names its files), and a process killed at any step of the move
// loses nothing and the next start finishes it. And the start-up sweeps of captures and clips no
// row names: only of what the app wrote since its first start there.
#include "services/checkin/clip_folder_upkeep.h"

#include "data/app_database.h"
#include "services/voice/audio_recording_service.h"
#include "data/owner_profile_service.h"
#include "data/stored_clip_paths.h"
#include "support/fresh_services.h"
#include "support/test_env.h"
#include "utils/files/app_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <utime.h>

namespace {

struct LayoutFile {
    const char *relative;  // under the documents folder
    bool app;              // a row names it: the app's (moves), else the user's (stays)
};

// The old layout of the issue: the user's own files, some named as the app names its clips,
// beside the app's clips.
const std::vector<LayoutFile> &layout()
{
    static const std::vector<LayoutFile> files = {
        {"recordings/conv_1772355000001.opus", true},
        {"recordings/conv_1772355000002.opus", true},
        {"recordings/conv_1772355000003.pcm", false},
        {"recordings/conv_1772355000004.opus", false},
        {"recordings/holiday.wav", false},
        {"recordings/my_interview.pcm", false},
        {"voice_clips/0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.opus", true},
        {"voice_clips/1c9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.opus", false},
        {"voice_clips/onboarding_1772355000005.opus", true},
        {"voice_clips/onboarding_1772355000006.m4a", false},
        {"voice_clips/notes.txt", false},
    };
    return files;
}

constexpr int kNamedFiles = 4;

QByteArray contentOf(const char *relative)
{
    return QByteArray("bytes of ") + relative;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

std::optional<QByteArray> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

SQLite::Database &db()
{
    return *runTask(AppDatabase::instance().db());
}

void addRow(const QString &clipPath)
{
    const std::string owner = runTask(OwnerProfileService().ensureOwnerId()).toStdString();
    SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid, owner_id, voice_clip_path) "
                                   "VALUES ('w', '2026-03-01T10:00:00.000Z', '2026-03-01T10:00:00.000Z', ?, ?, ?)");
    insert.bind(1, QFileInfo(clipPath).completeBaseName().toStdString());
    insert.bind(2, owner);
    insert.bind(3, clipPath.toStdString());
    insert.exec();
}

// An earlier layout under `from` (mode 755 as a user's folder has), with rows naming the
// named files.
void givenOldLayout(const QString &from)
{
    for (const LayoutFile &file : layout()) {
        write(from + u'/' + QLatin1String(file.relative), contentOf(file.relative));
        if (file.app) addRow(from + u'/' + QLatin1String(file.relative));
    }
    ::chmod(QFile::encodeName(from + QStringLiteral("/recordings")).constData(), 0755);
}

// Nothing lost: every file is at its old or new place with its bytes, every row names a file
// that holds the bytes of the file it named, no user file left its place.
void expectNothingLost(const QString &from, const QString &to)
{
    std::map<QString, QByteArray> byName;
    for (const LayoutFile &file : layout()) {
        const QString relative = QLatin1String(file.relative);
        const auto old = read(from + u'/' + relative);
        const auto moved = read(to + u'/' + relative);
        EXPECT_TRUE((old && *old == contentOf(file.relative)) || (moved && *moved == contentOf(file.relative))) << file.relative;
        if (!file.app) {
            EXPECT_EQ(old, contentOf(file.relative)) << file.relative;
            EXPECT_FALSE(moved) << file.relative;
        }
        byName[QFileInfo(relative).fileName()] = contentOf(file.relative);
    }
    const QStringList stored = runTask(allStoredClipPaths());
    EXPECT_EQ(stored.size(), kNamedFiles);
    for (const QString &path : stored) EXPECT_EQ(read(path), byName[QFileInfo(path).fileName()]) << path.toStdString();
}

void expectMoved(const QString &from, const QString &to)
{
    for (const LayoutFile &file : layout()) {
        const QString relative = QLatin1String(file.relative);
        EXPECT_EQ(QFileInfo::exists(from + u'/' + relative), !file.app) << file.relative;
        EXPECT_EQ(QFileInfo::exists(to + u'/' + relative), file.app) << file.relative;
    }
    for (const QString &path : runTask(allStoredClipPaths())) EXPECT_TRUE(path.startsWith(to + u'/')) << path.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(from + QStringLiteral("/recordings")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << "the user's folder keeps its mode";
    ASSERT_EQ(::stat(QFile::encodeName(to + QStringLiteral("/recordings")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// One install: its roots, and the earlier layout's folder beside them.
struct Install {
    TempAppDirs dirs;
    QString from() const { return dirs.root() + QStringLiteral("/home/Documents"); }
    QString to() const { return dirs.documents(); }
    ~Install() { resetProcessWideServices(); }
};

} // namespace

TEST(ClipFolderUpkeep, OldLayout_OnlyTheAppsFilesMove_RowsFollow_ASecondRunDoesNothing)
{
    for (const bool copyOnly : {false, true}) {
        SCOPED_TRACE(copyOnly ? "copied (across file systems)" : "linked");
        const Install install;
        givenOldLayout(install.from());

        const OldLayoutMoveReport report = runTask(moveOldLayout({install.from(), install.to(), copyOnly, {}}));
        EXPECT_EQ(report.moved, kNamedFiles);
        EXPECT_EQ(report.left, 0);
        expectMoved(install.from(), install.to());
        expectNothingLost(install.from(), install.to());
        EXPECT_EQ(runTask(moveOldLayout({install.from(), install.to(), copyOnly, {}})).moved, 0);
    }
}

// A name already taken by another file in the new folder stays where it is, with its row.
TEST(ClipFolderUpkeep, OldLayout_ANameTakenInTheNewFolder_Stays)
{
    const Install install;
    const QString from = install.from(), to = install.to();
    givenOldLayout(from);
    write(to + QStringLiteral("/recordings/conv_1772355000002.opus"), "another clip");

    const OldLayoutMoveReport report = runTask(moveOldLayout({from, to, false, {}}));
    EXPECT_EQ(report.moved, kNamedFiles - 1);
    EXPECT_EQ(report.left, 1);
    EXPECT_TRUE(QFileInfo::exists(from + QStringLiteral("/recordings/conv_1772355000003.pcm"))) << "no row names it";
    EXPECT_EQ(read(from + QStringLiteral("/recordings/conv_1772355000002.opus")), contentOf("recordings/conv_1772355000002.opus"));
    EXPECT_EQ(read(to + QStringLiteral("/recordings/conv_1772355000002.opus")), QByteArray("another clip"));
    EXPECT_TRUE(runTask(allStoredClipPaths()).contains(from + QStringLiteral("/recordings/conv_1772355000002.opus")));
}

// Run by the next test in a child process of its own: the move with a SIGKILL after step
// VELSA_MOVE_KILL_AT; prints the number of steps when it runs to its end.
TEST(OldLayoutMoveChild, DISABLED_MoveUntilKilled)
{
    const int killAt = qEnvironmentVariableIntValue("VELSA_MOVE_KILL_AT");
    auto steps = std::make_shared<std::atomic<int>>(0);
    OldLayoutMove move{qEnvironmentVariable("VELSA_MOVE_FROM"), qEnvironmentVariable("VELSA_MOVE_TO"),
                       qEnvironmentVariableIsSet("VELSA_MOVE_COPY"), [steps, killAt] {
                           if (++*steps == killAt) ::raise(SIGKILL);
                       }};
    runTask(moveOldLayout(move));
    std::printf("steps=%d\n", steps->load());
}

TEST(ClipFolderUpkeep, OldLayout_KilledAtEveryStep_LosesNothing_NextStartFinishes)
{
    // The move in a process of its own, over the install's store (its folders come with the
    // environment); the exit status and what it printed.
    const auto child = [](const Install &install, int killAt, bool copyOnly) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_MOVE_FROM"), install.from());
        env.insert(QStringLiteral("VELSA_MOVE_TO"), install.to());
        env.insert(QStringLiteral("VELSA_MOVE_KILL_AT"), QString::number(killAt));
        if (copyOnly) env.insert(QStringLiteral("VELSA_MOVE_COPY"), QStringLiteral("1"));
        // A sharded run's shard would filter the child's one test away.
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=OldLayoutMoveChild.*")});
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::pair{process.exitStatus(), QString::fromUtf8(process.readAllStandardOutput())};
    };
    for (const bool copyOnly : {false, true}) {
        SCOPED_TRACE(copyOnly ? "copied" : "linked");
        int steps = 0;
        {
            const Install install;
            givenOldLayout(install.from());
            AppDatabase::instance().close();
            const auto [status, out] = child(install, 0, copyOnly);
            ASSERT_EQ(status, QProcess::NormalExit) << out.toStdString();
            steps = out.section(QStringLiteral("steps="), 1).section(u'\n', 0, 0).trimmed().toInt();
            expectMoved(install.from(), install.to());
        }
        // The named files placed (copied, then renamed), the rows, the old names removed.
        ASSERT_EQ(steps, copyOnly ? 3 * kNamedFiles + 1 : 2 * kNamedFiles + 1);
        // Across file systems only the placing differs: there the kill lands between a copy and
        // its rename.
        const int last = copyOnly ? 2 * kNamedFiles : steps;
        for (int killAt = 1; killAt <= last; killAt += copyOnly ? 2 : 1) {
            SCOPED_TRACE("killed after step " + std::to_string(killAt));
            const Install install;
            givenOldLayout(install.from());
            AppDatabase::instance().close();
            ASSERT_EQ(child(install, killAt, copyOnly).first, QProcess::CrashExit);
            expectNothingLost(install.from(), install.to());
            // The next start finishes the move.
            runTask(moveOldLayout({install.from(), install.to(), false, {}}));
            expectMoved(install.from(), install.to());
            expectNothingLost(install.from(), install.to());
            EXPECT_TRUE(QDir(install.to() + QStringLiteral("/recordings")).entryList({QStringLiteral("*.moving")}, QDir::Files).isEmpty());
        }
    }
}

// Without a store no row names anything in the old folders: a first start there reads and moves
// nothing, whatever the names, and makes no store.
TEST(ClipFolderUpkeep, OldLayout_NoStore_NothingMoves)
{
    const Install install;
    for (const LayoutFile &file : layout()) write(install.from() + u'/' + QLatin1String(file.relative), contentOf(file.relative));
    const OldLayoutMoveReport report = runTask(moveOldLayout({install.from(), install.to(), false, {}}));
    EXPECT_EQ(report.moved, 0);
    EXPECT_EQ(report.left, 0);
    for (const LayoutFile &file : layout()) {
        EXPECT_EQ(read(install.from() + u'/' + QLatin1String(file.relative)), contentOf(file.relative)) << file.relative;
        EXPECT_FALSE(QFileInfo::exists(install.to() + u'/' + QLatin1String(file.relative))) << file.relative;
    }
    EXPECT_FALSE(QFileInfo::exists(AppDatabase::path()));
}

// The sweeps take only what the app wrote in its recordings folder since its first start there
// (an unnamed clip also only when written well before this process): a file of the user's by
// such a name, placed before the app ran, stays; without a record nothing unnamed is taken.
TEST(ClipFolderUpkeep, OrphanSweeps_OnlyUnnamedFilesWrittenSinceTheFirstStart)
{
    const Install install;
    const QString recordings = install.to() + QStringLiteral("/recordings");
    const auto given = [&](const char *name, time_t written) {
        const QString path = recordings + u'/' + QLatin1String(name);
        write(path, "clip");
        const utimbuf times{.actime = written, .modtime = written};
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    };
    constexpr time_t kBeforeTheApp = 1600000000;  // 2020
    constexpr time_t kOld = 1700000000;           // 2023, after the first start below
    const time_t twoMinutesAgo = ::time(nullptr) - 120;
    // Written shortly before this process by another one whose row is not stored yet.
    const QString saving = given("conv_1700000000006.opus", twoMinutesAgo);
    const QString orphan = given("conv_1700000000001.opus", kOld);
    const QString named = given("conv_1700000000002.opus", kOld);
    const QString namedElsewhere = given("conv_1700000000003.opus", kOld);
    const QString fresh = given("conv_1700000000004.opus", ::time(nullptr));
    const QString user = given("holiday.opus", kOld);
    const QString raw = given("conv_1700000000005.pcm", kOld);
    const QString usersClip = given("conv_1600000000001.opus", kBeforeTheApp);
    const QString usersRaw = given("conv_1600000000002.pcm", kBeforeTheApp);
    addRow(named);
    // A row restored from another machine names the same clip under that machine's folder.
    addRow(QStringLiteral("/Users/someone/Documents/recordings/conv_1700000000003.opus"));
    const QDateTime processStart = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QStringList all{saving, orphan, named, namedElsewhere, fresh, user, raw, usersClip, usersRaw};

    // No record of a first start: nothing here is known to be the app's.
    EXPECT_EQ(runTask(removeOrphanedClips(processStart)), 0);
    EXPECT_EQ(AudioRecordingService::removeOrphanedRawCaptures(), 0);
    for (const QString &kept : all) EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    write(install.to() + QStringLiteral("/.first_start"), "2023-01-01T00:00:00.000Z\n");
    EXPECT_EQ(runTask(removeOrphanedClips(processStart)), 1);
    EXPECT_EQ(AudioRecordingService::removeOrphanedRawCaptures(), 1);
    for (const QString &path : all)
        EXPECT_EQ(QFileInfo::exists(path), path != orphan && path != raw) << path.toStdString();
}

// Earlier builds cached decoded clips under a fixed name in the shared temporary folder: the
// user's own folder there is emptied of its decoded clips and removed; anything else stays.
TEST(ClipFolderUpkeep, EarlierPlaybackCache_OwnDecodedClipsRemoved_OtherNamesAndLinksStay)
{
    const Install install;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QString shared = install.dirs.root() + QStringLiteral("/shared_tmp");
    QDir().mkpath(shared);
    qputenv("TMPDIR", shared.toUtf8());
    qputenv("XDG_CACHE_HOME", (install.dirs.root() + QStringLiteral("/cache")).toUtf8());
    qunsetenv("VELSA_TEMP_DIR");
    const QString cache = shared + QStringLiteral("/opus_playback_cache");

    write(cache + QStringLiteral("/conv_1700000000001.opus.wav"), "pcm");
    write(cache + QStringLiteral("/0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.opus.wav"), "pcm");
    EXPECT_EQ(removeEarlierPlaybackCache(), 2);
    EXPECT_FALSE(QFileInfo::exists(cache));

    // A name the app never made keeps the folder; a link in its place is never entered.
    write(cache + QStringLiteral("/conv_1700000000002.opus.wav"), "pcm");
    write(cache + QStringLiteral("/notes.txt"), "mine");
    EXPECT_EQ(removeEarlierPlaybackCache(), 1);
    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/notes.txt")));
    const QString elsewhere = install.dirs.root() + QStringLiteral("/elsewhere");
    write(elsewhere + QStringLiteral("/conv_1700000000003.opus.wav"), "pcm");
    ASSERT_TRUE(QFile::remove(cache + QStringLiteral("/notes.txt")) && QDir().rmdir(cache));
    ASSERT_TRUE(QFile::link(elsewhere, cache));
    EXPECT_EQ(removeEarlierPlaybackCache(), 0);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/conv_1700000000003.opus.wav")));

    qunsetenv("XDG_CACHE_HOME");
    if (savedTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTmp);
}
