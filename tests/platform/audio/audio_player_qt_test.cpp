// SPDX-License-Identifier: MIT
// The Qt Multimedia player against a real sound server. Skipped without an output device; run
// under a PulseAudio null sink for the full check (see the platform notes on null sinks).
#include "platform/audio/audio_player_qt.h"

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
