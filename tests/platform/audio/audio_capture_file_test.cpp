// SPDX-License-Identifier: MIT
#include "platform/audio/audio_capture_file.h"
#include "platform/audio/audio_capture_qt.h"

#include "utils/audio/pcm_wav.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Exercises audio capture from WAV files and, where a loopback source exists, from a sound device.
// The helper writes 16-bit samples to a temporary WAV; a capture then streams it in chunks to the
// callback given at start. That callback runs while the event loop is pumped, so the tests wait on
// a condition before they check sizes, contents or the recording flag.
QString writeWav(const QTemporaryDir &dir, qsizetype samples)
{
    std::vector<std::uint8_t> pcm(static_cast<size_t>(samples * 2));
    for (qsizetype i = 0; i < samples; ++i) {
        // Values run from -10000 to 9999, inside the range where the read-back is exact. As 37 and
        // 20000 share no factor, the pattern repeats only after 20000 samples, so a swapped or
        // repeated chunk shows up.
        const auto v = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
        // Low byte first, as WAV stores PCM: -10000 is 0xD8F0 and becomes F0 D8.
        pcm[2 * i] = static_cast<std::uint8_t>(v & 0xff);
        pcm[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
    }
    const auto wav = pcm16ToWav(pcm);
    const QString path = dir.filePath(QStringLiteral("in.wav"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
    return path;
}
} // namespace

TEST(FileAudioCapture, Start_Wav_StreamsSameSamplesIn4096ByteChunksThenEnds)
{
    QTemporaryDir dir;
    const QString path = writeWav(dir, 10000);  // 20000 bytes: four full chunks and a tail
    FileAudioCapture capture(path, 0);
    QList<QByteArray> chunks;
    runTask(capture.start(
        CaptureConfig{}, [&](const QByteArray &c) { chunks.append(c); }, nullptr));
    // Nothing calls stop here: the capture has to leave the recording state by itself at the end
    // of the file.
    ASSERT_TRUE(pumpUntil([&] { return chunks.size() == 5 && !capture.isRecording(); }));
    ASSERT_EQ(chunks.size(), 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chunks[i].size(), 4096);
    // The tail is 20000 - 16384 = 3616 bytes, delivered short and not padded.
    EXPECT_EQ(chunks[4].size(), 20000 - 4 * 4096);
    EXPECT_EQ(chunks.join(), FileAudioCapture::readPcm16(path));
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(FileAudioCapture::readPcm16(path), f.readAll().mid(44));  // exact for samples within ±16384
}

TEST(FileAudioCapture, Stop_MidStream_NoFurtherChunks)
{
    QTemporaryDir dir;
    // 320000 bytes make 79 chunks, about ten seconds at 128 ms each, so the file cannot run out
    // during the quiet wait and hide a stop that did nothing.
    FileAudioCapture capture(writeWav(dir, 160000), 1.0);
    int chunks = 0;
    runTask(capture.start(
        CaptureConfig{}, [&](const QByteArray &) { ++chunks; }, nullptr));
    ASSERT_TRUE(pumpUntil([&] { return chunks >= 1; }));
    runTask(capture.stop());
    // Counted after stop has finished, so a chunk that arrives during the stop is not held against
    // it.
    const int seen = chunks;
    // Over two chunk intervals (128 ms each): a running timer would have delivered again.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(chunks, seen);
    EXPECT_FALSE(capture.isRecording());
}

TEST(FileAudioCapture, Start_MissingOrNotWav_Throws)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.wav")));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a wave file at all, just text");
    // Closing flushes the text to disk before the capture opens the file.
    junk.close();
    for (const QString &path : {dir.filePath(QStringLiteral("missing.wav")), junk.fileName()}) {
        FileAudioCapture capture(path);
        EXPECT_THROW(runTask(capture.start(
                         CaptureConfig{}, [](const QByteArray &) {}, nullptr)),
                     std::runtime_error);
        EXPECT_FALSE(capture.isRecording());
    }
}

TEST(AudioCapture, Create_EnvironmentWav_PicksFileCapture)
{
    QTemporaryDir dir;
    const QString path = writeWav(dir, 100);
    qputenv("VELSA_CAPTURE_WAV", path.toUtf8());
    auto capture = AudioCapture::create();
    // Must come before the second create below, which expects the Qt capture when the variable is
    // unset.
    qunsetenv("VELSA_CAPTURE_WAV");
    EXPECT_NE(dynamic_cast<FileAudioCapture *>(capture.get()), nullptr);
    EXPECT_NE(dynamic_cast<QtAudioCapture *>(AudioCapture::create().get()), nullptr);
}

TEST(QtAudioCapture, Start_LoopbackSource_DeliversPcmChunks)
{
    QtAudioCapture capture;
    const auto devices = runTask(capture.listInputDevices());
    const auto loop = std::find_if(devices.begin(), devices.end(), [](const MicDevice &d) { return d.id.contains(QStringLiteral("loopmic")); });
    if (loop == devices.end()) GTEST_SKIP() << "no sound server with the loopmic source";
    EXPECT_FALSE(loop->label.isEmpty());
    CaptureConfig config;
    config.deviceId = loop->id;
    qint64 bytes = 0;
    runTask(capture.start(
        config, [&](const QByteArray &c) { bytes += c.size(); }, nullptr));
    ASSERT_TRUE(pumpUntil([&] { return bytes >= 8000; }));
    runTask(capture.stop());
    EXPECT_GE(bytes, 8000);
    // A sample takes two bytes, so an odd total would mean one was cut in half.
    EXPECT_EQ(bytes % 2, 0);
    EXPECT_FALSE(capture.isRecording());
}
