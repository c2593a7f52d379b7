// SPDX-License-Identifier: MIT
// Speech played into the null sink comes back through the Qt capture path (needs the private
// sound server that scripts/test.sh starts; skipped without it).
#include "platform/audio/audio_capture_qt.h"
#include "support/sound_device_lock.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {
bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// RMS of each 30-ms frame of 16-bit little-endian PCM, in full-scale units.
std::vector<double> frameRms(const QByteArray &pcm)
{
    constexpr int kFrame = 480;
    std::vector<double> out;
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    for (qsizetype start = 0; start + kFrame <= n; start += kFrame) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i) sum += double(s[start + i]) * s[start + i];
        out.push_back(std::sqrt(sum / kFrame) / 32768.0);
    }
    return out;
}
} // namespace

TEST(QtAudioCaptureLoopback, Capture_SpeechPlayedIntoNullSink_ComesBackAsSpeech)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
        VELSA_SKIP_WITHOUT_INSTALL("espeak-ng, sox or paplay missing");
    SoundDeviceLock sound;
    QtAudioCapture capture;
    const auto devices = runTask(capture.listInputDevices());
    const auto loop = std::find_if(devices.begin(), devices.end(), [](const MicDevice &d) { return d.id.contains(QStringLiteral("loopmic")); });
    if (loop == devices.end()) GTEST_SKIP() << "no sound server with the loopmic source";

    // GIVEN two seconds of speech
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("raw.wav")), speech = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, QStringLiteral("Checking in from the null sink today.")}));
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                                QStringLiteral("-b"), QStringLiteral("16"), speech}));

    // WHEN it plays into the sink while the Qt capture records its monitor
    CaptureConfig config;
    config.deviceId = loop->id;
    QByteArray captured;
    runTask(capture.start(
        config, [&](const QByteArray &c) { captured += c; }, nullptr));
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=vsink"), speech});
    QElapsedTimer t;
    t.start();
    while ((player.state() != QProcess::NotRunning || t.elapsed() < 500) && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let the last buffered audio arrive: 300 ms more of the capture (16-bit mono, 16 kHz).
    const qsizetype atEnd = captured.size();
    ASSERT_TRUE(pumpUntil([&] { return captured.size() >= atEnd + 9600; }));
    runTask(capture.stop());

    // THEN the capture holds loud speech frames and quiet ones, not a flat signal
    ASSERT_EQ(player.exitCode(), 0);
    const auto rms = frameRms(captured);
    ASSERT_GT(rms.size(), 30u);
    const auto loud = std::count_if(rms.begin(), rms.end(), [](double r) { return r > 0.02; });
    const auto quiet = std::count_if(rms.begin(), rms.end(), [](double r) { return r < 0.002; });
    EXPECT_GE(loud, 15) << "frames of speech came back";
    EXPECT_GE(quiet, 3) << "silence around the speech came back too";
}
