// SPDX-License-Identifier: MIT
// The capture seams of the end-to-end runs: a ":"-separated list of WAV files, one per capture
// start (the last one reused), and a refused microphone permission.
#include "platform/audio/audio_capture.h"

#include "utils/audio/pcm_wav.h"
#include "services/voice/audio_recording_service.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString writeWav(const QTemporaryDir &dir, const QString &name, qsizetype samples)
{
    const std::vector<std::uint8_t> pcm(static_cast<size_t>(samples * 2), 1);
    const auto wav = pcm16ToWav(pcm);
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
    return path;
}

// Bytes streamed by one start of the capture, to the end of its file.
qsizetype streamOnce(AudioCapture &capture)
{
    qsizetype bytes = 0;
    runTask(capture.start(
        CaptureConfig{}, [&](const QByteArray &c) { bytes += c.size(); }, nullptr));
    pumpUntil([&] { return !capture.isRecording(); });
    runTask(capture.stop());
    return bytes;
}
} // namespace

TEST(AudioCaptureSeams, FileList_NthStartStreamsNthFile_LaterStartsReuseTheLast)
{
    QTemporaryDir dir;
    const QString a = writeWav(dir, QStringLiteral("a.wav"), 1000);
    const QString b = writeWav(dir, QStringLiteral("b.wav"), 3000);
    qputenv("VELSA_CAPTURE_WAV", (a + u':' + b).toUtf8());
    auto first = AudioCapture::create();
    auto second = AudioCapture::create();  // the count is the process's, not the instance's
    qunsetenv("VELSA_CAPTURE_WAV");
    EXPECT_EQ(streamOnce(*first), 2000);
    EXPECT_EQ(streamOnce(*second), 6000);
    EXPECT_EQ(streamOnce(*first), 6000);
    EXPECT_TRUE(runTask(first->hasPermission()));
}

TEST(AudioCaptureSeams, PermissionDenied_RefusesEveryCapture)
{
    QTemporaryDir dir;
    qputenv("VELSA_CAPTURE_WAV", writeWav(dir, QStringLiteral("a.wav"), 1000).toUtf8());
    qputenv("VELSA_MIC_PERMISSION", "denied");
    auto capture = AudioCapture::create();
    AudioRecordingService recorder(AudioCapture::create());
    qunsetenv("VELSA_MIC_PERMISSION");
    qunsetenv("VELSA_CAPTURE_WAV");
    EXPECT_FALSE(runTask(capture->hasPermission()));
    EXPECT_THROW(runTask(capture->start(
                     CaptureConfig{}, [](const QByteArray &) {}, nullptr)),
                 std::runtime_error);
    EXPECT_FALSE(capture->isRecording());
    EXPECT_FALSE(runTask(recorder.ensureMicrophonePermission()));
}
