// SPDX-License-Identifier: MIT
// ONNX Runtime's own telemetry stays off: a command that runs the models leaves nothing in a
// fresh home folder (the runtime would write its event database under ~/.cache/Microsoft). Nor
// does the command line read the font configuration, which would write its cache there for a
// user who cannot write the system's: here a configuration of one font folder whose only cache
// folder is in that home shows any use, whoever runs the test.
#include "support/test_env.h"
#include "support/wav_fixture.h"
#include "utils/text/json.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(OrtTelemetry, AnalyzeInAFreshHome_WritesNoFileThere)
{
    TempAppDirs dirs;
    const QString home = dirs.root() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    // Three seconds of a buzzy 130-Hz voice-like tone.
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 130.0 * double(i) / 16000.0) *
                                            (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4.0 * double(i) / 16000.0)));
    const QString wav = dirs.root() + QStringLiteral("/tone.wav");
    {
        const std::vector<std::uint8_t> bytes = wavOf(tone, 16000, 1, WavSampleType::Int16);
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    }

    const QString fontConfig = dirs.root() + QStringLiteral("/fonts.conf");
    {
        QFile file(fontConfig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                       .arg(QStringLiteral(VELSA_ASSETS_DIR "/fonts"), home + QStringLiteral("/.cache/fontconfig"))
                       .toUtf8());
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("FONTCONFIG_FILE"), fontConfig);
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("ORT_DISABLE_TELEMETRY"));  // the child must switch it off itself
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli"), {QStringLiteral("analyze"), wav});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const auto signals = parseJson(process.readAllStandardOutput().toStdString());
    ASSERT_TRUE(signals && signals->contains("av_arousal"));
    EXPECT_TRUE((*signals)["av_arousal"].is_number()) << "the affect model did not run";

    QStringList written;
    for (QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        written << it.next();
    EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();
}
