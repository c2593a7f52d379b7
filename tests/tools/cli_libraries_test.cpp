// SPDX-License-Identifier: MIT
// velsa-cli starts without the screens' libraries: what the dynamic loader maps for a command
// that draws nothing (the program's own dependencies and anything loaded on the way) holds none
// of Qt Gui, Qml, Quick, Quick Controls, Multimedia or OpenGL, in the developer build and in the
// one installed; a command that draws runs in the helper program velsa-cli-ui, which has them,
// and a velsa-cli whose helper is missing says so.
#include "support/cli_process.h"
#include "support/test_env.h"
#include "support/wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const QString kDevCli = QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");
const QString kInstalledCli = QStringLiteral(VELSA_BINARY_DIR "/dist/velsa-cli");

struct LoadedRun {
    CliRun run;
    QSet<QString> objects;  // the file names the loader mapped
};

// Runs `program` with the loader reporting every object it maps (LD_DEBUG=files).
LoadedRun runReportingLoads(const QString &program, const QStringList &args, const TempAppDirs &dirs)
{
    LoadedRun loaded{runProgramOver(program, args, dirs,
                                    [](QProcessEnvironment &env) {
                                        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
                                        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
                                    }),
                     {}};
    static const QRegularExpression mapped(QStringLiteral("file=(\\S+) \\[\\d+\\];  generating link map"));
    for (auto it = mapped.globalMatch(loaded.run.err); it.hasNext();)
        loaded.objects.insert(QFileInfo(it.next().captured(1)).fileName());
    return loaded;
}

QStringList screenLibraries(const QSet<QString> &objects)
{
    static const QRegularExpression screen(
        QStringLiteral("^lib(Qt6(Gui|Qml|QmlModels|Quick|QuickControls2|QuickTemplates2|Multimedia|OpenGL)|QCoro6Qml|GL|GLX|OpenGL|EGL)\\.so"));
    QStringList found;
    for (const QString &name : objects)
        if (screen.match(name).hasMatch()) found << name;
    found.sort();
    return found;
}

QString givenTone(const TempAppDirs &dirs)
{
    std::vector<float> tone(32000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2.0 * M_PI * 150.0 * double(i) / 16000.0);
    const std::vector<std::uint8_t> wav = wavOf(tone, 16000, 1, WavSampleType::Int16);
    const QString path = dirs.root() + QStringLiteral("/tone.wav");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(wav.data()), qint64(wav.size()));
    return path;
}

} // namespace

TEST(CliLibraries, CommandsThatDrawNothing_LoadNoScreenLibrary)
{
    TempAppDirs dirs;
    const QString tone = givenTone(dirs);
    const QStringList commands[] = {
        {QStringLiteral("--version")},
        {QStringLiteral("--help")},
        {QStringLiteral("db"), QStringLiteral("open")},
        {QStringLiteral("analyze"), tone},
    };
    for (const QString &cli : {kDevCli, kInstalledCli}) {
        for (const QStringList &args : commands) {
            SCOPED_TRACE((cli + u' ' + args.join(u' ')).toStdString());
            const LoadedRun loaded = runReportingLoads(cli, args, dirs);
            EXPECT_EQ(loaded.run.exitCode, 0) << loaded.run.err.toStdString();
            ASSERT_TRUE(loaded.objects.contains(QStringLiteral("libQt6Core.so.6"))) << loaded.run.err.toStdString();
            EXPECT_EQ(screenLibraries(loaded.objects).join(u' ').toStdString(), "");
        }
    }
}

TEST(CliLibraries, CommandThatDraws_RunsInTheHelperWithTheScreensLibraries)
{
    TempAppDirs dirs;
    for (const QString &cli : {kDevCli, kInstalledCli}) {
        SCOPED_TRACE(cli.toStdString());
        const QString png = dirs.root() + QStringLiteral("/orb.png");
        QFile::remove(png);
        const LoadedRun loaded = runReportingLoads(
            cli, {QStringLiteral("reset-visual"), QStringLiteral("orb"), QStringLiteral("--level"), QStringLiteral("0.5"), QStringLiteral("--out"), png},
            dirs);
        EXPECT_EQ(loaded.run.exitCode, 0) << loaded.run.err.toStdString();
        EXPECT_TRUE(QFile::exists(png));
        EXPECT_TRUE(screenLibraries(loaded.objects).contains(QStringLiteral("libQt6Gui.so.6"))) << loaded.run.err.toStdString();
    }
}

TEST(CliLibraries, HelperMissing_TheCommandFailsNamingIt)
{
    // GIVEN an installed velsa-cli without its helper beside it
    TempAppDirs dirs;
    const QString bin = dirs.root() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(kInstalledCli, bin + QStringLiteral("/velsa-cli")));
    // WHEN a command of the helper runs
    const LoadedRun loaded = runReportingLoads(bin + QStringLiteral("/velsa-cli"), {QStringLiteral("persona"), QStringLiteral("lines")}, dirs);
    // THEN it fails, naming the program it could not run
    EXPECT_EQ(loaded.run.exitCode, 1);
    EXPECT_EQ(loaded.run.out.toStdString(), "");
    const QString helper = QDir::cleanPath(dirs.root() + QStringLiteral("/libexec/velsa/velsa-cli-ui"));
    EXPECT_TRUE(loaded.run.err.contains(QStringLiteral("velsa-cli: cannot run %1: No such file or directory\n").arg(helper)))
        << loaded.run.err.toStdString();
}
