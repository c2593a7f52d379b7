// SPDX-License-Identifier: MIT
// The app's own files: new files never open a name already taken (a file, a link), folders of
// the app that are links or another user's are refused, removals touch only the names the app
// makes inside its own folders and never follow a link.
#include "utils/files/app_files.h"

#include "support/test_env.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Runs the file helpers against real files, links and folder modes, and then looks at the disk to
// see what was touched. Except for the plain table of names, each test builds its own tree under a
// TempAppDirs. The small helpers below set up and read back that tree, and the ones that judge
// modes and links look at the name itself, not at what a link points to. The tests go from judging
// names, through creating files and folders, to removing them.
constexpr const char *kUuid = "0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f";

// Creates missing parent folders and replaces earlier content. The ASSERT returns from this helper
// only, so a failed open marks the test as failed but lets the caller run on.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that can't be opened apart from an empty one, which reads as no
    // bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

unsigned modeOf(const QString &path)
{
    struct stat info {};
    // lstat reports on a link itself, not on its target. The mask drops the file type bits, and a
    // failed call gives 0, which matches none of the modes expected here.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

TEST(AppFiles, NamesTheAppMakes_PerFolder)
{
    struct Case {
        AppFolder folder;
        QString name;
        bool app;
    };
    const QString uuid = QLatin1String(kUuid);
    // The folder is part of the rule: conv_1772355000123.opus belongs in recordings but not in the
    // playback cache. The whole name has to match, so "conv_.opus" fails for want of digits and
    // "conv_12.opus.bak" for its extra ending.
    const Case cases[] = {
        {AppFolder::recordings, QStringLiteral("conv_1772355000123.opus"), true},
        {AppFolder::recordings, QStringLiteral("conv_1772355000123.pcm"), true},
        {AppFolder::recordings, QStringLiteral("conv_1772355000123.wav"), true},
        {AppFolder::recordings, QStringLiteral("holiday.wav"), false},
        {AppFolder::recordings, QStringLiteral("my_interview.pcm"), false},
        {AppFolder::recordings, QStringLiteral("conv_.opus"), false},
        {AppFolder::recordings, QStringLiteral("conv_12.opus.bak"), false},
        {AppFolder::recordings, QStringLiteral("onboarding_1.opus"), false},
        {AppFolder::voiceClips, QStringLiteral("onboarding_1772355000123.opus"), true},
        {AppFolder::voiceClips, QStringLiteral("onboarding_1772355000123.wav"), true},
        {AppFolder::voiceClips, uuid + QStringLiteral(".opus"), true},
        {AppFolder::voiceClips, uuid + QStringLiteral(".wav"), true},
        {AppFolder::voiceClips, uuid + QStringLiteral(".part"), true},
        {AppFolder::voiceClips, QStringLiteral("notes.txt"), false},
        {AppFolder::voiceClips, QStringLiteral("notes.wav"), false},
        {AppFolder::voiceClips, uuid + QStringLiteral(".txt"), false},
        {AppFolder::voiceClips, QStringLiteral("conv_1.opus"), false},
        {AppFolder::playbackCache, QStringLiteral("conv_1772355000123.wav"), true},
        {AppFolder::playbackCache, QStringLiteral("conv_1772355000123.wav.tmp-123-0"), true},
        {AppFolder::playbackCache, QStringLiteral("conv_1772355000123.opus"), false},
        {AppFolder::playbackCache, QStringLiteral(".hidden.wav"), false},
    };
    for (const Case &c : cases) EXPECT_EQ(isAppFileName(c.folder, c.name), c.app) << c.name.toStdString();
}

TEST(AppFiles, MayRemove_OnlyAppNamesDirectlyInTheAppFolders)
{
    TempAppDirs dirs;
    const QString recordings = appFolderPath(AppFolder::recordings);
    EXPECT_EQ(recordings, dirs.documents() + QStringLiteral("/recordings"));
    struct Case {
        QString path;
        bool allowed;
    };
    // A good name isn't enough, the parent must be the app folder itself: a subfolder, a step up
    // through "..", a look-alike "recordings" elsewhere and a relative path are all refused.
    const Case cases[] = {
        {recordings + QStringLiteral("/conv_1.opus"), true},
        {appFolderPath(AppFolder::voiceClips) + u'/' + QLatin1String(kUuid) + QStringLiteral(".part"), true},
        {appFolderPath(AppFolder::playbackCache) + QStringLiteral("/conv_1.wav"), true},
        {recordings + QStringLiteral("/holiday.wav"), false},
        {recordings + QStringLiteral("/sub/conv_1.opus"), false},
        {recordings + QStringLiteral("/../conv_1.opus"), false},
        {dirs.documents() + QStringLiteral("/elsewhere/recordings/conv_1.opus"), false},
        {dirs.root() + QStringLiteral("/conv_1.opus"), false},
        {QStringLiteral("/root/Documents/recordings/conv_1.opus"), false},
        {QStringLiteral("recordings/conv_1.opus"), false},
        {QString(), false},
    };
    for (const Case &c : cases) EXPECT_EQ(mayRemoveAppFile(c.path), c.allowed) << c.path.toStdString();

    // Refused paths are left as they are.
    const QString user = dirs.root() + QStringLiteral("/conv_1.opus");
    write(user, "mine");
    EXPECT_EQ(removeAppFile(user), AppFileRemoval::refused);
    EXPECT_EQ(read(user), QByteArray("mine"));
    // An allowed path with no file behind it reports missing, which callers can tell from refused.
    EXPECT_EQ(removeAppFile(recordings + QStringLiteral("/conv_2.opus")), AppFileRemoval::missing);
}

TEST(AppFiles, NewFile_NeverOpensATakenName_OwnerOnlyUnderUmask000)
{
    TempAppDirs dirs;
    QDir().mkpath(dirs.root() + QStringLiteral("/d"));
    const QString target = dirs.root() + QStringLiteral("/target.txt");
    write(target, "keep");
    const QString existing = dirs.root() + QStringLiteral("/d/existing");
    write(existing, "old");
    const QString link = dirs.root() + QStringLiteral("/d/link");
    const QString dangling = dirs.root() + QStringLiteral("/d/dangling");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QFile::link(dirs.root() + QStringLiteral("/nowhere"), dangling));
    // The dangling link is the subtle case: its target doesn't exist, so an open that followed the
    // link could create a file there.
    for (const QString &taken : {existing, link, dangling}) {
        SCOPED_TRACE(taken.toStdString());
        EXPECT_EQ(openNewOwnerOnlyFile(taken), -1);
        // errno has to be read right after the failed open, before another call can overwrite it.
        // EEXIST is what POSIX gives for exclusive creation on a taken name, dangling links
        // included.
        EXPECT_EQ(errno, EEXIST);
        EXPECT_FALSE(copyToNewFile(target, taken));
    }
    EXPECT_EQ(read(target), QByteArray("keep"));
    EXPECT_EQ(read(existing), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(dirs.root() + QStringLiteral("/nowhere"))) << "a dangling link is not followed to create its target";

    // With no umask the requested mode reaches the file unfiltered. Under 077 even a file opened
    // with 0666 would end up as 0600 and hide a wrong mode. The mask is restored before the ASSERT
    // below, which could leave the test early.
    const mode_t before = ::umask(0);
    const int fd = openNewOwnerOnlyFile(dirs.root() + QStringLiteral("/d/new"));
    ::umask(before);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(modeOf(dirs.root() + QStringLiteral("/d/new")), 0600u);
}

// A folder of the app in place: made 0700 (also from 0777), refused when it is a link or
// another user's, or a file.
TEST(AppFiles, OwnFolder_NarrowedOrRefused)
{
    TempAppDirs dirs;
    const QString wide = dirs.root() + QStringLiteral("/wide");
    ASSERT_TRUE(QDir().mkpath(wide));
    // Set by chmod because the mode mkpath gives depends on the umask of the process.
    ASSERT_EQ(::chmod(QFile::encodeName(wide).constData(), 0777), 0);
    EXPECT_EQ(ensureOwnFolder(wide), wide);
    EXPECT_EQ(modeOf(wide), 0700u);
    EXPECT_EQ(ensureOwnFolder(dirs.root() + QStringLiteral("/new/deeper")), dirs.root() + QStringLiteral("/new/deeper"));
    // The parent made on the way is checked too: both new levels must be closed to others, not
    // just the last.
    EXPECT_EQ(modeOf(dirs.root() + QStringLiteral("/new")), 0700u);

    const QString elsewhere = dirs.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // 0755 differs from the 0700 a narrowing would leave, so a chmod that went through the link
    // would show up below.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
    const QString link = dirs.root() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString file = dirs.root() + QStringLiteral("/file");
    write(file, "x");
    EXPECT_THROW(ensureOwnFolder(link), UnsafeFolderError);
    EXPECT_THROW(ensureOwnFolder(file), UnsafeFolderError);
    EXPECT_EQ(modeOf(elsewhere), 0755u) << "a linked folder is not narrowed through the link";
    // This call reports refusal by a negative descriptor, where ensureOwnFolder throws.
    EXPECT_LT(openOwnFolder(link), 0);

    // Placed after the link and file checks so that those run for every user; what follows is left
    // out unless the process is root.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs chown (root)";
    const QString foreign = dirs.root() + QStringLiteral("/foreign");
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    // Open to everyone, so the refusal below can come only from the owner, not from a lack of
    // access.
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0777), 0);
    EXPECT_THROW(ensureOwnFolder(foreign), UnsafeFolderError);
    // An unchanged mode shows that the owner is checked before anything is narrowed.
    EXPECT_EQ(modeOf(foreign), 0777u);
    EXPECT_LT(openOwnFolder(foreign), 0);
}

// The wipe's walk: only the app's names, never through a link; the folder goes when empty.
TEST(AppFiles, RemoveAppNamesIn_KeepsOtherNamesAndLinkTargets)
{
    TempAppDirs dirs;
    const QString folder = dirs.root() + QStringLiteral("/recordings");
    const QString outside = dirs.root() + QStringLiteral("/outside");
    write(outside + QStringLiteral("/conv_9.opus"), "theirs");
    write(folder + QStringLiteral("/conv_1.opus"), "clip");
    write(folder + QStringLiteral("/holiday.wav"), "mine");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/conv_3.opus")));  // a folder by an app name stays
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/conv_9.opus"), folder + QStringLiteral("/conv_2.opus")));
    const auto isApp = [](const QString &name, const struct stat &) { return isAppFileName(AppFolder::recordings, name); };

    // Two names go: the file conv_1.opus and the link conv_2.opus. conv_3.opus matches by name but
    // is a folder, and holiday.wav doesn't match, so the folder isn't empty and stays despite the
    // last argument.
    EXPECT_EQ(removeAppNamesIn(folder, isApp, true), 2);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"conv_3.opus", "holiday.wav"}));
    EXPECT_EQ(read(outside + QStringLiteral("/conv_9.opus")), QByteArray("theirs")) << "the link went, not its target";

    // A folder that is a link is not entered.
    const QString linked = dirs.root() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(outside, linked));
    // The folder behind the link holds conv_9.opus, a name isApp accepts, so a count of 0 means
    // the walk stopped at the link.
    EXPECT_EQ(removeAppNamesIn(linked, isApp, true), 0);
    EXPECT_TRUE(isLink(linked));
    EXPECT_EQ(read(outside + QStringLiteral("/conv_9.opus")), QByteArray("theirs"));

    // Emptied: the folder goes too.
    QDir(folder + QStringLiteral("/conv_3.opus")).removeRecursively();
    QFile::remove(folder + QStringLiteral("/holiday.wav"));
    write(folder + QStringLiteral("/conv_4.pcm"), "raw");
    // The count covers the removed entries alone: conv_4.pcm makes 1, and the folder that goes
    // with it adds nothing.
    EXPECT_EQ(removeAppNamesIn(folder, isApp, true), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The record of the first start: made once, before the first clip folder, and what it says of
// the files in those folders.
TEST(AppFiles, FirstStartRecord_MadeOnceBeforeTheClipFolders_OlderFilesAreNotTheApps)
{
    TempAppDirs dirs;
    const QString record = dirs.documents() + QStringLiteral("/.first_start");
    const auto statOf = [](const QString &path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info;
    };
    const QString before = dirs.documents() + QStringLiteral("/recordings/conv_1.opus");
    // Creates the recordings folder by hand, so ensureAppFolder later finds it in place and must
    // still make the record.
    write(before, "the user's");
    // Dated 30 days back (30 * 86400 = 2592000 seconds), well clear of the record's time;
    // otherwise both files would be only moments old and hard to tell apart.
    const utimbuf lastMonth{.actime = ::time(nullptr) - 30 * 86400, .modtime = ::time(nullptr) - 30 * 86400};
    ::utime(QFile::encodeName(before).constData(), &lastMonth);
    EXPECT_FALSE(recordedFirstStart());
    EXPECT_FALSE(writtenSince(statOf(before), recordedFirstStart())) << "no record: nothing unnamed is the app's";

    const QDateTime start = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(ensureAppFolder(AppFolder::recordings), dirs.documents() + QStringLiteral("/recordings"));
    const std::optional<QDateTime> since = recordedFirstStart();
    ASSERT_TRUE(since);
    // The difference is taken either way round, so a stored time slightly before `start`, as when
    // fractions of a second are cut off, passes as well.
    EXPECT_LE(std::abs(since->msecsTo(start)), 2000);
    EXPECT_EQ(modeOf(record), 0600u);
    const QByteArray text = read(record);
    // Neither a direct call nor the creation of a second clip folder may touch the record: a later
    // time would turn files the app had already made into the user's.
    recordFirstStart();
    ensureAppFolder(AppFolder::voiceClips);
    EXPECT_EQ(read(record), text) << "made once";

    // A file made at once after the record is the app's; the user's older one is not.
    const QString after = dirs.documents() + QStringLiteral("/recordings/conv_2.opus");
    // Written straight after the record, with no pause, so the comparison must accept a file from
    // practically the same moment.
    write(after, "the app's");
    EXPECT_TRUE(writtenSince(statOf(after), since));
    EXPECT_FALSE(writtenSince(statOf(before), since));

    // A record that holds no time, or a link in its place, says nothing is the app's.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "no time");
        // Frees the name first, as QFile::link fails on one that exists. In the second round this
        // removes the text file left by the first.
        QFile::remove(record);
        if (link) ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), record));
        else write(record, "yesterday");
        EXPECT_FALSE(recordedFirstStart());
        // An unusable record still counts as a taken name: making a fresh one would set a new
        // start time, and older files would be judged by it.
        recordFirstStart();
        EXPECT_EQ(isLink(record), link) << "never replaced";
    }
}

TEST(AppFiles, RemoveTree_RemovesLinksInsideNeverTheirTargets)
{
    TempAppDirs dirs;
    const QString outside = dirs.root() + QStringLiteral("/outside");
    write(outside + QStringLiteral("/weights.bin"), "theirs");
    const QString tree = dirs.root() + QStringLiteral("/docs/qwen_onnx");
    write(tree + QStringLiteral("/sub/w.bin"), "ours");
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/to-outside")));
    // Removal works by name relative to this open descriptor, so it must stay open until the last
    // removeNameAt call.
    const int docs = openOwnFolder(dirs.root() + QStringLiteral("/docs"));
    ASSERT_GE(docs, 0);
    EXPECT_EQ(removeNameAt(docs, QStringLiteral("qwen_onnx"), true), NameRemoval::removed);
    EXPECT_EQ(removeNameAt(docs, QStringLiteral("qwen_onnx"), true), NameRemoval::missing);
    // Seen from docs, "../outside" does exist, so failed here means the name itself was rejected;
    // an absent name gives missing, as above.
    EXPECT_EQ(removeNameAt(docs, QStringLiteral("../outside"), true), NameRemoval::failed);
    ::close(docs);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(read(outside + QStringLiteral("/weights.bin")), QByteArray("theirs"));
}
