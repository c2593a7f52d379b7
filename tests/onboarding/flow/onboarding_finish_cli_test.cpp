// SPDX-License-Identifier: MIT
// velsa-cli onboarding finish: the answers saved over the storage roots and the markers
// written, as the first run does; a malformed argument fails; "onboarding orb" still answers.
#include "support/cli_process.h"
#include "support/test_env.h"
#include "support/wav_fixture.h"
#include "utils/text/json.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
// Drives the command line tool through three runs over one set of temporary folders and judges
// each by its exit code, its output and the files it leaves. The first run turns label=path
// arguments into saved answers, reported as JSON with a total and one entry per saved answer. The
// later runs cover an argument that cannot be split and a neighbouring subcommand.
CliRun runCli(const QStringList &args, const TempAppDirs &dirs) { return runVelsaCli(args, dirs); }
} // namespace

TEST(OnboardingFinishCli, SavesEachAnswerWithAPath_PassesOverEmpty_WritesMarkers)
{
    TempAppDirs dirs;
    const QString wav = dirs.root() + QStringLiteral("/answer.wav");
    {
        // Two seconds of tone are enough for the analysis to give signals. The enclosing scope
        // destroys the QFile, which flushes and closes it before the tool opens the clip.
        const auto bytes = wavOf(sineAt(170.0, 2.0, 16000, 0.4), 16000, 1, WavSampleType::Int16);
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // Three kinds of answer go in: a path to a real file, a label with nothing after the equals
    // sign, and a path to a file that does not exist.
    const CliRun run = runCli({QStringLiteral("onboarding"), QStringLiteral("finish"), QStringLiteral("good thing=") + wav,
                               QStringLiteral("on your mind="), QStringLiteral("now=") + dirs.root() + QStringLiteral("/gone.opus")},
                              dirs);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json out = Json::parse(run.out.toStdString());
    // Of the three arguments, "on your mind=" has no path and is not counted, while the missing
    // file still is, so the total is 2.
    EXPECT_EQ(out["saved"], 2);
    ASSERT_EQ(out["captures"].size(), 2u) << out.dump();
    const Json &first = out["captures"][0];
    EXPECT_EQ(first["label"], "good thing");
    ASSERT_TRUE(first["clip"].is_string());
    EXPECT_TRUE(QString::fromStdString(first["clip"]).startsWith(dirs.documents() + QStringLiteral("/voice_clips/onboarding_")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(first["clip"])));
    EXPECT_TRUE(first["id"].is_number());
    EXPECT_TRUE(first["signals"].is_object());
    const Json &gone = out["captures"][1];
    EXPECT_EQ(gone["label"], "now");
    EXPECT_TRUE(gone["clip"].is_null()) << "a missing clip gives a row without one";
    EXPECT_TRUE(gone["id"].is_number());
    EXPECT_TRUE(gone["signals"].is_null());
    EXPECT_TRUE(QFileInfo::exists(dirs.appSupport() + QStringLiteral("/.onboarding_done")));
    EXPECT_TRUE(QFileInfo::exists(dirs.appSupport() + QStringLiteral("/.coachmark_pending")));

    // Without an equals sign there is no label to split off, so the command ends with exit code 1
    // and prints its usage on the error stream.
    const CliRun bad = runCli({QStringLiteral("onboarding"), QStringLiteral("finish"), QStringLiteral("no-equals-sign")}, dirs);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.indexOf(QStringLiteral("usage: onboarding finish")), -1) << bad.err.toStdString();

    const CliRun orb = runCli({QStringLiteral("onboarding"), QStringLiteral("orb"), QStringLiteral("88")}, dirs);
    EXPECT_EQ(orb.exitCode, 0) << orb.err.toStdString();
    EXPECT_EQ(Json::parse(orb.out.toStdString())["barCount"], 8);
}
