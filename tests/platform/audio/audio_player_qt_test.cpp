// SPDX-License-Identifier: MIT
// The Qt Multimedia player against a real sound server. Skipped without an output device; run
// under a PulseAudio null sink for the full check (see the platform notes on null sinks).
#include "platform/audio/audio_player_qt.h"

#include "platform/audio/audio_capture_qt.h"

#include "services/clips/clip_test_support.h"
#include "support/sound_device_lock.h"
#include "support/test_env.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QTest>
#include <gtest/gtest.h>

using State = AudioPlayer::State;

namespace {

struct Recorded {
    std::vector<std::pair<quint64, State>> states;
    bool saw(quint64 tag, State s) const
    {
        return std::find(states.begin(), states.end(), std::make_pair(tag, s)) != states.end();
    }
};

} // namespace

TEST(QtAudioPlayer, Construct_NoBackendChosen_SelectsGStreamer)
{
    qunsetenv("QT_MEDIA_BACKEND");
    QtAudioPlayer player;
    EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), QByteArray("gstreamer"));
}

TEST(QtAudioPlayer, Play_ShortWav_CompletesWithItsTagAndOldTagSilent)
{
    SoundDeviceLock sound;
    QtAudioPlayer player; // selects the backend before Qt Multimedia's first use
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
    TempAppDirs dirs;
    const QString first = clip_test::givenWavClip(dirs.documents() + QStringLiteral("/a.wav"), 2000);
    const QString second = clip_test::givenWavClip(dirs.documents() + QStringLiteral("/b.wav"), 300);
    Recorded rec;
    QObject::connect(&player, &AudioPlayer::stateChanged, [&](quint64 tag, State s) { rec.states.emplace_back(tag, s); });

    player.play(first, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.saw(1, State::Playing); }, 20000));
    player.stop();
    EXPECT_TRUE(rec.saw(1, State::Stopped));
    player.play(second, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.saw(2, State::Completed); }, 30000));
    EXPECT_EQ(player.currentDuration().value_or(std::chrono::milliseconds(0)).count() / 100, 3);

    // Nothing more arrives for the first clip once it has been replaced.
    const auto firstEvents = std::count_if(rec.states.begin(), rec.states.end(), [](auto &e) { return e.first == 1; });
    QTest::qWait(200);
    EXPECT_EQ(std::count_if(rec.states.begin(), rec.states.end(), [](auto &e) { return e.first == 1; }), firstEvents);
    EXPECT_FALSE(rec.saw(2, State::Stopped)) << "the end of a clip reads as Completed alone";
}

// A reset cue and the looping ambience through the real player.
#include "resets/player/reset_voice.h"
#include "utils/async/timer_source.h"

TEST(QtAudioPlayer, ResetCueAndLoopingAmbiencePlay)
{
    SoundDeviceLock sound;
    QtAudioPlayer probe;
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
    TempAppDirs dirs;
    const QString root = dirs.documents() + QStringLiteral("/assets");
    const QString line = QStringLiteral("Breathe in");
    QDir().mkpath(root + QStringLiteral("/audio/resets"));
    clip_test::givenWavClip(root + u'/' + ResetVoice::clipAssetKey(line), 600);
    clip_test::givenWavClip(root + u'/' + QString::fromLatin1(ResetAmbience::kAsset), 300);

    QtAudioPlayer *voicePlayer = nullptr, *ambiencePlayer = nullptr;
    Recorded voiceStates;
    ResetVoice voice([&] {
        auto p = std::make_unique<QtAudioPlayer>();
        voicePlayer = p.get();
        QObject::connect(p.get(), &AudioPlayer::stateChanged, [&](quint64 tag, State s) { voiceStates.states.emplace_back(tag, s); });
        return std::unique_ptr<AudioPlayer>(std::move(p));
    },
                     AssetBundle(root));
    voice.cue(line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return voicePlayer && voiceStates.saw(voice.generation(), State::Playing); }, 20000));

    bool completed = false;
    qint64 lastPosition = -1;
    bool wrapped = false;
    ResetAmbience ambience([&] {
        auto p = std::make_unique<QtAudioPlayer>();
        ambiencePlayer = p.get();
        QObject::connect(p.get(), &AudioPlayer::stateChanged, [&](quint64, State s) { completed |= s == State::Completed; });
        QObject::connect(p.get(), &AudioPlayer::positionChanged, [&](quint64, qint64 ms) {
            if (ms < lastPosition) wrapped = true;
            lastPosition = ms;
        });
        return std::unique_ptr<AudioPlayer>(std::move(p));
    },
                           AssetBundle(root), &voice);
    runTask(ambience.start());
    ASSERT_TRUE(ambience.playing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapped; }, 20000)) << "the 300-ms loop starts again";
    EXPECT_FALSE(completed);
    runTask(ambience.stop());
    EXPECT_FALSE(ambience.playing());
}

// Seeks heard where the position says: a rising tone whose pitch tells the clip second it came
// from, played into the suite's null sink and captured back from its monitor (loopmic).

namespace {

// 200 Hz at 0 s rising 20 Hz a second: a zero-crossing count tells the second.
constexpr double kChirpBaseHz = 200, kChirpHzPerSecond = 20;

QString givenChirpWav(const QString &path, int seconds)
{
    std::vector<std::int16_t> s(std::size_t(seconds) * 16000);
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        phase += 2 * M_PI * (kChirpBaseHz + kChirpHzPerSecond * double(i) / 16000.0) / 16000.0;
        s[i] = std::int16_t(12000 * std::sin(phase));
    }
    const std::span<const std::uint8_t> pcm(reinterpret_cast<const std::uint8_t *>(s.data()), s.size() * 2);
    return clip_test::writeFile(path, pcm16ToWav(pcm));
}

struct Heard {
    double rms = 0;        // full scale 1
    double clipSecond = 0; // from the pitch
};

// The last 500 ms of 16-kHz mono PCM. The pitch comes from the median period between rising zero
// crossings, so a stutter of a loaded machine (short gaps) does not move it.
Heard lastHalfSecond(const QByteArray &pcm)
{
    constexpr qsizetype kWindow = 8000;
    Heard h;
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    if (n < kWindow) return h;
    double sum = 0;
    std::vector<double> periods;
    double lastRise = -1;
    for (qsizetype i = n - kWindow; i < n; ++i) {
        sum += double(s[i]) * s[i];
        if (i > n - kWindow && s[i - 1] < 0 && s[i] >= 0) {
            // Where the line between the two samples crosses zero, in samples.
            const double rise = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (lastRise >= 0) periods.push_back(rise - lastRise);
            lastRise = rise;
        }
    }
    h.rms = std::sqrt(sum / kWindow) / 32768.0;
    if (periods.empty()) return h;
    std::nth_element(periods.begin(), periods.begin() + qsizetype(periods.size() / 2), periods.end());
    const double hz = 16000.0 / periods[periods.size() / 2];
    h.clipSecond = (hz - kChirpBaseHz) / kChirpHzPerSecond;
    return h;
}

} // namespace

TEST(QtAudioPlayer, SeekWhilePlaying_HeardWhereThePositionSays)
{
    SoundDeviceLock sound;
    QtAudioPlayer player;
    QtAudioCapture capture;
    const auto devices = runTask(capture.listInputDevices());
    const auto loop = std::find_if(devices.begin(), devices.end(), [](const MicDevice &d) { return d.id.contains(QStringLiteral("loopmic")); });
    if (loop == devices.end()) GTEST_SKIP() << "no sound server with the loopmic source";
    TempAppDirs dirs;
    const QString chirp = givenChirpWav(dirs.documents() + QStringLiteral("/chirp.wav"), 60);

    // GIVEN the clip playing while the sink's monitor is recorded
    CaptureConfig config;
    config.deviceId = loop->id;
    QByteArray captured;
    runTask(capture.start(config, [&](const QByteArray &c) { captured += c; }, nullptr));
    Recorded rec;
    QObject::connect(&player, &AudioPlayer::stateChanged, [&](quint64 tag, State s) { rec.states.emplace_back(tag, s); });
    player.play(chirp, 1);
    auto positionMs = [&] { return player.currentPosition().value_or(std::chrono::milliseconds(0)).count(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.saw(1, State::Playing) && positionMs() >= 1500; }, 30000));

    // WHEN it seeks, forwards and back, while playing
    for (const qint64 target : {40000, 12000, 50000, 25000}) {
        player.seek(std::chrono::milliseconds(target));
        ASSERT_TRUE(QTest::qWaitFor([&] { return positionMs() >= target + 2000 && positionMs() < target + 10000; }, 20000))
            << "position after the seek to " << target << ": " << positionMs();

        // THEN the last half second heard is the clip where the position stands (less the
        // window's half and the capture's latency)
        const Heard heard = lastHalfSecond(captured);
        const double expected = double(positionMs()) / 1000.0 - 0.4;
        EXPECT_GT(heard.rms, 0.1) << "silent after the seek to " << target;
        EXPECT_NEAR(heard.clipSecond, expected, 1.0) << "after the seek to " << target;
    }
    player.stop();
    runTask(capture.stop());
}
