// SPDX-License-Identifier: MIT
// A new user with the standard folders (no VELSA_*_DIR variables): the app and the command line
// keep everything in their own folders under the XDG data and cache homes, and the user's own
// files, in ~/Documents and in the app's own clip folders before it first ran, some named as the
// app names its clips, are left exactly as they were by app starts, a check-in and an account
// deletion. An install that still has its clips in ~/Documents gets them moved, with its rows, at
// the next start, and its deletion removes them there.
#include "support/cloud_standin_fixture.h"
#include "support/spoken_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

const QString kCli = QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");
const QString kApp = QStringLiteral(VELSA_BINARY_DIR "/src/velsa");

class OwnFoldersTest : public CloudStandinTest
{
protected:
    QString home() const { return dirs.root() + QStringLiteral("/home"); }
    QString userDocuments() const { return home() + QStringLiteral("/Documents"); }
    QString support() const { return home() + QStringLiteral("/.local/share/Velsa/Velsa"); }

    // The user's environment: their HOME, the XDG defaults, no storage variables.
    QProcessEnvironment userEnvironment(const QList<QPair<QString, QString>> &extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"VELSA_APP_SUPPORT_DIR", "VELSA_DOCUMENTS_DIR", "VELSA_TEMP_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const auto &[key, value] : extra) env.insert(key, value);
        return env;
    }
    QString run(const QString &program, const QStringList &args, const QList<QPair<QString, QString>> &extra = {}) const
    {
        QProcess p;
        p.setProcessEnvironment(userEnvironment(extra));
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(u' ').toStdString() << "\n"
                                   << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

    // The user's files of the issue, in ~/Documents, a month old, some named as the app names
    // its clips; "recordings" is 755 as the user made it.
    void givenUsersDocuments()
    {
        for (const char *name : {"recordings/holiday.wav", "recordings/my_interview.pcm", "voice_clips/notes.txt", "qwen_onnx/model.onnx",
                                 "moonshine_onnx/x.bin", "Qwen3-0.6B-UD-Q4_K_XL.gguf", "recordings/conv_1797490800074.opus",
                                 "recordings/conv_1797490800076.pcm", "voice_clips/0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.opus",
                                 "voice_clips/onboarding_1797490800077.m4a"})
            givenUsersFile(userDocuments() + u'/' + QLatin1String(name));
        for (const char *folder : {"", "/recordings", "/voice_clips", "/qwen_onnx", "/moonshine_onnx"})
            ::chmod(QFile::encodeName(userDocuments() + QLatin1String(folder)).constData(), 0755);
    }
    // The same kind of files the user put in the app's own clip folders before it first ran.
    QStringList givenUsersFilesInTheAppsFolders()
    {
        QStringList paths;
        for (const char *name : {"recordings/conv_1797490800084.opus", "recordings/conv_1797490800086.pcm",
                                 "voice_clips/1c9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.opus", "voice_clips/onboarding_1797490800087.m4a"}) {
            paths << support() + QStringLiteral("/Documents/") + QLatin1String(name);
            givenUsersFile(paths.back());
        }
        return paths;
    }
    static void givenUsersFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("the user's ") + QFileInfo(path).fileName().toUtf8());
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
        const utimbuf lastMonth{.actime = ::time(nullptr) - 30 * 86400, .modtime = ::time(nullptr) - 30 * 86400};
        ::utime(QFile::encodeName(path).constData(), &lastMonth);
    }

    // "path mode size sha256" of everything under ~/Documents, and of the given files (as find
    // -printf '%p %m %s\n' plus a checksum).
    QStringList listing(const QStringList &alsoFiles = {}) const
    {
        QStringList lines;
        QDirIterator it(userDocuments(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList paths = alsoFiles;
        while (it.hasNext()) paths << it.next();
        for (const QString &path : paths) {
            struct stat info {};
            ::lstat(QFile::encodeName(path).constData(), &info);
            QFile file(path);
            const QByteArray sum = S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly)
                                       ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                       : QByteArray("-");
            lines << QStringLiteral("%1 %2 %3 %4").arg(path.mid(home().size())).arg(info.st_mode & 07777, 0, 8).arg(info.st_size).arg(QString::fromLatin1(sum));
        }
        lines.sort();
        return lines;
    }

    QStringList storedClipPaths() const
    {
        SQLite::Database db(QFile::encodeName(support() + QStringLiteral("/quorvane_poc.db")).toStdString());
        SQLite::Statement q(db, "SELECT voice_clip_path FROM health_observations WHERE voice_clip_path IS NOT NULL");
        QStringList paths;
        while (q.executeStep()) paths << QString::fromStdString(q.getColumn(0).getString());
        return paths;
    }
};

} // namespace

TEST_F(OwnFoldersTest, FreshHome_AppStartsCheckinDeletion_LeaveTheUsersFilesAsTheyWere)
{
    const auto speech = makeSpokenFixture(dirs.root());
    if (!speech) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    givenUsersDocuments();
    const QStringList inTheAppsFolders = givenUsersFilesInTheAppsFolders();
    const QStringList before = listing(inTheAppsFolders);
    const auto startApp = [&] {
        const QString app = run(kApp, {}, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("2500")}});
        EXPECT_TRUE(app.contains(QStringLiteral("window shown"))) << app.toStdString();
        for (const char *said : {"of an earlier build", "[documents]", "no check-in names", "raw capture file(s)"})
            EXPECT_FALSE(app.contains(QLatin1String(said))) << said << "\n" << app.toStdString();
    };

    startApp();
    EXPECT_EQ(listing(inTheAppsFolders), before);

    const QString checkin = run(kCli, {QStringLiteral("checkin"), *speech, QStringLiteral("--speed"), QStringLiteral("0")});
    const QStringList clips = storedClipPaths();
    ASSERT_EQ(clips.size(), 1) << checkin.toStdString();
    EXPECT_TRUE(clips[0].startsWith(support() + QStringLiteral("/Documents/recordings/conv_"))) << clips[0].toStdString();
    EXPECT_EQ(listing(inTheAppsFolders), before);

    QFile(support() + QStringLiteral("/.onboarding_done")).open(QIODevice::WriteOnly);
    startApp();
    EXPECT_EQ(listing(inTheAppsFolders), before);
    for (const QString &root : {support(), support() + QStringLiteral("/Documents"), home() + QStringLiteral("/.cache/Velsa/Velsa")}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &info), 0) << root.toStdString();
        EXPECT_EQ(info.st_mode & 07777, 0700u) << root.toStdString();
    }

    run(kCli, {QStringLiteral("delete-account")});
    EXPECT_FALSE(QFileInfo::exists(clips[0]));
    EXPECT_EQ(listing(inTheAppsFolders), before);
}

// Clips an earlier build kept in ~/Documents (VELSA_DOCUMENTS_DIR pointed there, as its default
// did) move at the next start, their rows with them; the user's files stay.
TEST_F(OwnFoldersTest, EarlierLayout_MovedAtTheNextStart_WithItsRows)
{
    const auto speech = makeSpokenFixture(dirs.root());
    if (!speech) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    givenUsersDocuments();
    const QStringList before = listing();
    run(kCli, {QStringLiteral("checkin"), *speech, QStringLiteral("--speed"), QStringLiteral("0")}, {{QStringLiteral("VELSA_DOCUMENTS_DIR"), userDocuments()}});
    // That build narrowed the user's folders, and kept no record of its first start there.
    for (const char *folder : {"", "/recordings"}) ::chmod(QFile::encodeName(userDocuments() + QLatin1String(folder)).constData(), 0755);
    ASSERT_TRUE(QFile::remove(userDocuments() + QStringLiteral("/.first_start")));
    const QStringList old = storedClipPaths();
    ASSERT_EQ(old.size(), 1);
    ASSERT_TRUE(old[0].startsWith(userDocuments() + QStringLiteral("/recordings/conv_")));
    QFile clip(old[0]);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    clip.close();

    QFile(support() + QStringLiteral("/.onboarding_done")).open(QIODevice::WriteOnly);
    const QString app = run(kApp, {}, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("2500")}});
    const QString moved = support() + QStringLiteral("/Documents/recordings/") + QFileInfo(old[0]).fileName();
    EXPECT_EQ(storedClipPaths(), QStringList{moved});
    QFile now(moved);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), bytes);
    EXPECT_TRUE(app.contains(QStringLiteral("moved recordings/") + QFileInfo(old[0]).fileName())) << app.toStdString();
    // ~/Documents holds the user's files again, and only them (the folder kept its mode).
    EXPECT_EQ(listing(), before);

    // The moved clip kept its time, older than this start: the deletion takes it as a row's.
    run(kCli, {QStringLiteral("delete-account")});
    EXPECT_FALSE(QFileInfo::exists(moved));
    EXPECT_EQ(listing(), before);
}
