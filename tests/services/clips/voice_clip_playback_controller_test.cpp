// SPDX-License-Identifier: MIT
#include "services/clips/voice_clip_playback_controller.h"

#include "platform/audio/audio_player_fake.h"
#include "platform/audio/audio_player_qt.h"
#include "services/clips/clip_test_support.h"
#include "support/sound_device_lock.h"
#include "support/test_env.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QTest>
#include <gtest/gtest.h>

using namespace clip_test;
using namespace std::chrono;
using State = AudioPlayer::State;

namespace {

// Drives the playback controller over a fake player whose clock moves just when a test calls
// advance(), so positions are exact and nothing sounds. A test writes a clip into temporary
// folders, calls play() and compares the controller's view (path, position, duration, paused,
// polling) with what the player was asked to do. Play acts as a toggle: the loaded path again
// stops it, another path replaces it. The last test runs the same path over Qt's real player.
class VoiceClipPlaybackControllerTest : public ::testing::Test
{
protected:
    // The raw pointer is taken before the move, as the unique_ptr is empty afterwards.
    VoiceClipPlaybackControllerTest()
    {
        auto fake = std::make_unique<FakeAudioPlayer>();
        player = fake.get();
        controller = std::make_unique<VoiceClipPlaybackController>(std::move(fake));
    }

    QString givenWav(const char *name, int ms = 1000)
    {
        return givenWavClip(dirs.documents() + QStringLiteral("/recordings/") + QLatin1String(name), ms);
    }

    // Runs the task to its end, so a test can check the state on the next line.
    void play(const QString &path) { runTask(controller->play(path)); }

    // Declared before the controller and so destroyed after it: the clip files exist for as long
    // as something may play them.
    TempAppDirs dirs;
    FakeAudioPlayer *player = nullptr; // owned by the controller
    std::unique_ptr<VoiceClipPlaybackController> controller;
};

} // namespace

TEST_F(VoiceClipPlaybackControllerTest, Play_WavClip_LoadedAndPlayingTheFileItself)
{
    const QString p = givenWav("conv_1.wav", 1000);
    play(p);
    EXPECT_EQ(controller->currentPath(), p);
    EXPECT_FALSE(controller->paused());
    EXPECT_TRUE(controller->polling());
    EXPECT_EQ(controller->duration(), milliseconds(1000));
    // A WAV clip goes to the player under its own path, with no cache copy.
    EXPECT_EQ(player->playedPaths(), QStringList{p});
    EXPECT_EQ(player->state(), State::Playing);
}

TEST_F(VoiceClipPlaybackControllerTest, Play_SamePathTwice_StartsThenStops)
{
    const QString p = givenWav("conv_1.wav");
    play(p);
    // Moves the position off zero, so the zero expected below shows a reset and not a clip that
    // never advanced.
    player->advance(milliseconds(300));
    play(p);
    EXPECT_EQ(controller->currentPath(), std::nullopt);
    EXPECT_EQ(controller->position(), milliseconds(0));
    EXPECT_EQ(controller->duration(), milliseconds(1000)); // kept by stop
    EXPECT_FALSE(controller->polling());
    EXPECT_FALSE(player->loaded());
    // The second call added no playback; it was taken as a stop.
    EXPECT_EQ(player->playedPaths().size(), 1);
}

TEST_F(VoiceClipPlaybackControllerTest, Play_OtherPathWhileLoaded_StopsFirstAndPlaysSecond)
{
    const QString p = givenWav("conv_1.wav", 1000);
    const QString q = givenWav("conv_2.wav", 2000);
    play(p);
    player->advance(milliseconds(400));
    play(q);
    EXPECT_EQ(controller->currentPath(), q);
    EXPECT_EQ(controller->position(), milliseconds(0));
    // The lengths differ (1000 and 2000 ms), so a duration left over from the first clip would
    // show.
    EXPECT_EQ(controller->duration(), milliseconds(2000));
    EXPECT_EQ(player->playedPaths(), (QStringList{p, q}));
}

TEST_F(VoiceClipPlaybackControllerTest, Play_ContainerClip_PlaysDecodedCacheWav)
{
    const QString clip = givenContainerClip(dirs.documents() + QStringLiteral("/recordings/conv_7.opus"), 500);
    play(clip);
    // The controller keeps naming the clip it was given, while the player gets the decoded file:
    // conv_7.opus is played as conv_7.wav from the cache.
    EXPECT_EQ(controller->currentPath(), clip);
    ASSERT_EQ(player->playedPaths().size(), 1);
    EXPECT_EQ(player->playedPaths()[0], dirs.temp() + QStringLiteral("/opus_playback_cache/conv_7.wav"));
    EXPECT_EQ(controller->duration(), milliseconds(500));
}

TEST_F(VoiceClipPlaybackControllerTest, Play_UnplayableClip_StaysIdle)
{
    const QString loaded = givenWav("conv_1.wav");
    const QString broken = writeFile(dirs.documents() + QStringLiteral("/recordings/bad.opus"), {'V', 'E', 'O', 'P', 0});
    // Two ways to fail: a path with no file, and a file that exists but can't be decoded.
    for (const QString &path : {QStringLiteral("/gone/Documents/recordings/none.wav"), broken}) {
        SCOPED_TRACE(path.toStdString());
        // Each round starts with a loaded clip, so idle is a change the failed play made. The
        // failure leaves the controller idle, so the next round's call starts the clip again and
        // doesn't toggle it off.
        play(loaded);
        play(path);
        EXPECT_EQ(controller->currentPath(), std::nullopt);
        EXPECT_FALSE(controller->polling());
        EXPECT_FALSE(player->loaded());
        // A failed play clears the duration, unlike a stop, which keeps it.
        EXPECT_EQ(controller->duration(), milliseconds(0));
    }
}

TEST_F(VoiceClipPlaybackControllerTest, Play_NoSoundOutput_StaysIdleAndNamesTheClip_UntilTheNextPlayOrStop)
{
    const QString p = givenWav("conv_1.wav"), q = givenWav("conv_2.wav");
    int notices = 0;
    QObject::connect(controller.get(), &VoiceClipPlaybackController::unplayablePathChanged, [&] { ++notices; });
    player->setHasOutputDevice(false);
    play(p);
    EXPECT_EQ(controller->currentPath(), std::nullopt);
    EXPECT_EQ(controller->unplayablePath(), p);
    // The same value read by property name, the way a binding sees it.
    EXPECT_EQ(controller->property("unplayablePath").toString(), p);
    EXPECT_FALSE(controller->polling());
    EXPECT_TRUE(player->playedPaths().isEmpty()) << "nothing runs silently to its end";
    EXPECT_EQ(notices, 1);

    play(p);  // the same clip again: tried again, not taken for a stop
    EXPECT_EQ(controller->unplayablePath(), p);
    play(q);
    EXPECT_EQ(controller->unplayablePath(), q);
    // Nothing is loaded here, yet stop still clears the mark.
    runTask(controller->stop());
    EXPECT_EQ(controller->unplayablePath(), std::nullopt);

    player->setHasOutputDevice(true);
    play(q);
    play(p);
    EXPECT_EQ(controller->unplayablePath(), std::nullopt);
    EXPECT_EQ(controller->currentPath(), p);
    // Holds just the two plays made with an output device; the refused ones never reached the
    // player.
    EXPECT_EQ(player->playedPaths(), (QStringList{q, p}));
}

TEST_F(VoiceClipPlaybackControllerTest, PauseResumeSeek_NothingLoaded_DoNothing)
{
    runTask(controller->pause());
    runTask(controller->resume());
    runTask(controller->seek(milliseconds(500)));
    EXPECT_FALSE(controller->paused());
    EXPECT_EQ(controller->position(), milliseconds(0));
    EXPECT_EQ(controller->currentPath(), std::nullopt);
    EXPECT_TRUE(player->playedPaths().isEmpty());
}

TEST_F(VoiceClipPlaybackControllerTest, PauseResumeSeek_Loaded_DriveThePlayer)
{
    play(givenWav("conv_1.wav", 1000));
    runTask(controller->pause());
    EXPECT_TRUE(controller->paused());
    EXPECT_EQ(player->state(), State::Paused);
    player->advance(milliseconds(200)); // time passes while paused: no progress
    EXPECT_EQ(controller->position(), milliseconds(0));
    // Seeking works while paused and shows at once. After the resume, 100 ms more lead from 600 to
    // 700.
    runTask(controller->seek(milliseconds(600)));
    EXPECT_EQ(controller->position(), milliseconds(600));
    runTask(controller->resume());
    EXPECT_FALSE(controller->paused());
    player->advance(milliseconds(100));
    EXPECT_EQ(controller->position(), milliseconds(700));
}

TEST_F(VoiceClipPlaybackControllerTest, Completion_ClipEnds_IdleAtZero)
{
    play(givenWav("conv_1.wav", 1000));
    player->advance(milliseconds(600));
    EXPECT_EQ(controller->position(), milliseconds(600));
    // 600 + 600 ms runs past the 1000 ms clip, so the player completes. The position goes back to
    // zero and doesn't stay at the end.
    player->advance(milliseconds(600));
    EXPECT_EQ(controller->currentPath(), std::nullopt);
    EXPECT_EQ(controller->position(), milliseconds(0));
    EXPECT_FALSE(controller->polling());
}

TEST_F(VoiceClipPlaybackControllerTest, Completion_WhilePaused_PausedKeptUntilNextPlay)
{
    const QString p = givenWav("conv_1.wav");
    play(p);
    runTask(controller->pause());
    // Sent with the current tag, so it counts as the end of the loaded clip. The path is cleared
    // but the paused flag stays, and the next play resets it.
    player->emitState(player->tag(), State::Completed);
    EXPECT_EQ(controller->currentPath(), std::nullopt);
    EXPECT_TRUE(controller->paused());
    play(p);
    EXPECT_FALSE(controller->paused());
}

TEST_F(VoiceClipPlaybackControllerTest, LateEvents_FromPreviousClip_NeverClearTheNewOne)
{
    const QString p = givenWav("conv_1.wav", 1000);
    const QString q = givenWav("conv_2.wav", 3000);
    play(p);
    // Has to be read before the second play, which gives the player a new tag.
    const quint64 oldTag = player->tag();
    play(q);
    for (State late : {State::Stopped, State::Completed}) player->emitState(oldTag, late);
    // The late values, 900 and 1000, differ from the new clip's 0 and 3000, so an event let
    // through would be visible.
    Q_EMIT player->positionChanged(oldTag, 900);
    Q_EMIT player->durationChanged(oldTag, 1000);
    EXPECT_EQ(controller->currentPath(), q);
    EXPECT_EQ(controller->position(), milliseconds(0));
    EXPECT_EQ(controller->duration(), milliseconds(3000));
    EXPECT_TRUE(controller->polling());
}

TEST_F(VoiceClipPlaybackControllerTest, Poll_NoPositionEvents_PositionStillFollows)
{
    // Without position events the controller can learn of the 480 ms just by polling.
    player->setSendsPositionEvents(false);
    play(givenWav("conv_1.wav", 2000));
    player->advance(milliseconds(480));
    // Waits in the event loop so that the poll timer can fire; 20 s is an upper limit, and the
    // wait ends as soon as the position matches.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->position() == milliseconds(480); }, 20000));
}

TEST_F(VoiceClipPlaybackControllerTest, Observables_Changes_NotifiedOncePerChange)
{
    int pathChanges = 0, pausedChanges = 0;
    QObject::connect(controller.get(), &VoiceClipPlaybackController::currentPathChanged, [&] { ++pathChanges; });
    QObject::connect(controller.get(), &VoiceClipPlaybackController::pausedChanged, [&] { ++pausedChanges; });
    const QString p = givenWav("conv_1.wav");
    play(p);
    runTask(controller->pause());
    // A second pause changes nothing and must not notify.
    runTask(controller->pause());
    runTask(controller->stop());
    EXPECT_EQ(pathChanges, 2);   // none -> p -> none
    // Stop takes the paused flag back to false, unlike a clip that ends while paused.
    EXPECT_EQ(pausedChanges, 2); // false -> true -> false
    EXPECT_TRUE(controller->property("currentPath").isNull());
}

// End to end over Qt Multimedia; skipped without a sound server (a PulseAudio null sink will do).
TEST(VoiceClipPlaybackControllerQt, PlayReplaceComplete_RealPlayer_EndsIdle)
{
    // Declared first and so released last: the sound device stays locked until the controller and
    // its player are gone.
    SoundDeviceLock sound;
    auto qtPlayer = std::make_unique<QtAudioPlayer>();
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
    TempAppDirs dirs;
    VoiceClipPlaybackController controller(std::move(qtPlayer));
    // Three seconds long, so it is still playing when the second clip replaces it after about 300
    // ms.
    const QString p = givenContainerClip(dirs.documents() + QStringLiteral("/recordings/conv_1.opus"), 3000);
    const QString q = givenContainerClip(dirs.documents() + QStringLiteral("/recordings/conv_2.opus"), 400);

    runTask(controller.play(p));
    EXPECT_EQ(controller.currentPath(), p);
    QTest::qWait(300);
    runTask(controller.play(q));
    EXPECT_EQ(controller.currentPath(), q);
    // The real player reports its duration some time after play returns, so wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.duration() > milliseconds(0); }, 20000));
    EXPECT_EQ(controller.currentPath(), q); // nothing from p's pipeline cleared it
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.currentPath(); }, 30000));
    EXPECT_EQ(controller.position(), milliseconds(0));
    // Integer division accepts 400 to 499 ms, so a slightly longer decoded clip passes: 412 / 100
    // is 4. The duration is still there after completion.
    EXPECT_EQ(controller.duration().count() / 100, 4);
}
