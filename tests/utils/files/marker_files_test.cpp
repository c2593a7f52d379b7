// SPDX-License-Identifier: MIT
#include "utils/files/marker_files.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

// Exercises the marker files through the app's own functions and compares the answers with what
// lies on disk: the onboarding and coachmark markers, the saved e-mail address and the removal of
// old model files. Each test makes its TempAppDirs first, so the paths resolve to fresh folders.
TEST(MarkerFiles, MarkOnboardingDone_DefaultAndWithoutCoachmark)
{
    TempAppDirs dirs;
    EXPECT_TRUE(runTask(isFirstRun()));
    EXPECT_FALSE(runTask(isCoachmarkPending()));

    runTask(markOnboardingDone({.coachmark = false}));
    EXPECT_FALSE(runTask(isFirstRun()));
    EXPECT_FALSE(runTask(isCoachmarkPending()));

    const QString done = dirs.appSupport() + QStringLiteral("/.onboarding_done");
    const QDateTime installTime = QFileInfo(done).lastModified();
    // Lets the clock move on, so that a rewrite of the marker would show as a later modification
    // time.
    QThread::msleep(20);
    runTask(markOnboardingDone());
    EXPECT_TRUE(runTask(isCoachmarkPending()));
    EXPECT_EQ(QFileInfo(done).lastModified(), installTime);

    runTask(clearCoachmarkPending());
    EXPECT_FALSE(runTask(isCoachmarkPending()));
    // Clearing when nothing is pending must be harmless.
    EXPECT_NO_THROW(runTask(clearCoachmarkPending()));
}

TEST(MarkerFiles, SaveUserEmail_TrimsAndReplaces)
{
    TempAppDirs dirs;
    runTask(saveUserEmail(QStringLiteral("  a@example.com \n")));
    QFile f(dirs.appSupport() + QStringLiteral("/.user_email"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a@example.com"));
    f.close();
    // The file is opened anew after this save, so the check reads the replacement even if it is a
    // different file under the same name.
    runTask(saveUserEmail(QStringLiteral("b@example.com")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("b@example.com"));
}

TEST(MarkerFiles, DeleteLegacyModelArtifacts_RemovesFilesAndTrees)
{
    TempAppDirs dirs;
    // With nothing there to delete, the call must still not throw.
    EXPECT_NO_THROW(runTask(deleteLegacyModelArtifacts()));
    QDir().mkpath(dirs.documents() + QStringLiteral("/qwen_onnx/sub"));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(dirs.documents() + QStringLiteral("/qwen_onnx/sub/w.bin")).open(QIODevice::WriteOnly);
    QDir().mkpath(dirs.appSupport());
    QFile(dirs.appSupport() + QStringLiteral("/moonshine_dl.tar.gz")).open(QIODevice::WriteOnly);
    // A file that is not a model artifact must survive, which rules out emptying the whole folder.
    QFile(dirs.appSupport() + QStringLiteral("/keep.json")).open(QIODevice::WriteOnly);
    runTask(deleteLegacyModelArtifacts());
    EXPECT_FALSE(QFileInfo::exists(dirs.documents() + QStringLiteral("/qwen_onnx")));
    EXPECT_FALSE(QFileInfo::exists(dirs.appSupport() + QStringLiteral("/moonshine_dl.tar.gz")));
    EXPECT_TRUE(QFileInfo::exists(dirs.appSupport() + QStringLiteral("/keep.json")));
}
