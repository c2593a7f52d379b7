// SPDX-License-Identifier: MIT
// The clip controls over a controller with a fake player: the snapshot page's player, the small
// play button of the cards, and a dimension card's tap-to-play sync.
#include "platform/audio/audio_player_fake.h"
#include "services/clips/clip_test_support.h"
#include "services/clips/voice_clip_playback_controller.h"
#include "support/test_env.h"
#include "ui/ui_prompts.h"
#include "utils/async/timer_source.h"
#include "widgets/clip_playback.h"
#include "widgets/log_snapshot/log_audio_player_state.h"
#include "widgets/log_snapshot/marker_gauge_state.h"
#include "widgets/voice_clip_play_button_state.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Drives the state objects of the clip controls against one playback controller whose audio player
// is a fake. The fixture registers that controller globally and the state objects find it there,
// since no test hands it to them. Playback commands finish asynchronously, so tests wait with
// settles until a state is reached and only then check texts and positions. The destructor body
// clears the global pointer, and it runs before the controller member is destroyed.
class ClipControlsTest : public ::testing::Test
{
protected:
    // The raw pointer is taken before the move, because the controller owns the fake from then on;
    // player is valid only as long as controller lives.
    ClipControlsTest()
    {
        auto fake = std::make_unique<FakeAudioPlayer>();
        player = fake.get();
        controller = std::make_unique<VoiceClipPlaybackController>(std::move(fake));
        setClipPlaybackForTest(controller.get());
    }
    ~ClipControlsTest() override { setClipPlaybackForTest(nullptr); }

    QString givenWav(const char *name, int ms)
    {
        return clip_test::givenWavClip(dirs.documents() + QStringLiteral("/recordings/") + QLatin1String(name), ms);
    }
    // Runs the event loop until the condition holds or 5000 ms have passed; the result tells
    // whether it held in time.
    bool settles(const std::function<bool()> &condition) { return pumpUntil(condition, 5000); }

    // Declared first and so destroyed last: the temporary directories outlast the controller that
    // plays files from them.
    TempAppDirs dirs;
    FakeAudioPlayer *player = nullptr;
    std::unique_ptr<VoiceClipPlaybackController> controller;
};

} // namespace

TEST(WaveformPattern, DeterministicPerPath_HumpWithinBounds)
{
    const auto a = waveformPatternFor(QStringLiteral("/docs/recordings/conv_1.opus"));
    EXPECT_EQ(a, waveformPatternFor(QStringLiteral("/docs/recordings/conv_1.opus")));
    EXPECT_NE(a, waveformPatternFor(QStringLiteral("/docs/recordings/conv_2.opus")));
    // The pattern adds 0.22 to a share of 0.78, so a bar can reach 0.22 + 0.78 = 1.0 at most.
    for (const double bar : a) {
        EXPECT_GE(bar, 0.22);
        EXPECT_LE(bar, 1.0);
    }
    // Empty text: h starts the bar loop at 0, so bar 0 = (7 / 9973) · 0.78 · 0.45 + 0.22.
    EXPECT_NEAR(waveformPatternFor(QString())[0], 7.0 / 9973 * 0.78 * 0.45 + 0.22, 1e-12);
    // "A" (65): h = 65, then (65 · 16807 + 7) mod 9973.
    EXPECT_NEAR(waveformPatternFor(QStringLiteral("A"))[0], double((65 * 16807 + 7) % 9973) / 9973 * 0.78 * 0.45 + 0.22, 1e-12);
}

TEST(WaveformPattern, ClipTimeFormat)
{
    // Part seconds are dropped, not rounded, and minutes run past 59 without an hours field: 3725
    // = 62 · 60 + 5.
    EXPECT_EQ(fmtClipTime(7500ms), "0:07");
    EXPECT_EQ(fmtClipTime(65s), "1:05");
    EXPECT_EQ(fmtClipTime(3725s), "62:05");
    EXPECT_EQ(fmtClipTime(0ms), "0:00");
}

TEST_F(ClipControlsTest, Player_BeforePlay_DashAndNoSeek_ThenPlaysSeeksAndStops)
{
    const QString a = givenWav("a.wav", 4000);
    LogAudioPlayerState state;
    state.setPath(a);
    EXPECT_FALSE(state.current());
    EXPECT_EQ(state.positionText(), "0:00");
    EXPECT_EQ(state.durationText(), "—");
    EXPECT_EQ(state.progress(), 0.0);
    EXPECT_EQ(state.bars().size(), 38);

    state.seekAt(50, 100);
    EXPECT_TRUE(player->playedPaths().isEmpty()) << "a waveform tap never starts a clip";

    state.toggle();
    // The wait for the duration matters, because a seek takes the tap's share of the width from
    // it: 75 / 100 · 4000 ms = 3000 ms.
    ASSERT_TRUE(settles([&] { return state.current() && state.durationText() == "0:04"; }));
    state.seekAt(75, 100);
    ASSERT_TRUE(settles([&] { return controller->position() == 3000ms; }));
    EXPECT_EQ(state.positionText(), "0:03");
    EXPECT_DOUBLE_EQ(state.progress(), 0.75);
    state.seekAt(500, 100); // clamped to the end
    ASSERT_TRUE(settles([&] { return controller->position() == 4000ms; }));

    state.toggle();
    ASSERT_TRUE(settles([&] { return !state.current(); }));
    EXPECT_EQ(state.positionText(), "0:00");
    EXPECT_EQ(state.progress(), 0.0);
}

TEST_F(ClipControlsTest, Player_AnotherClipsDurationIsNeverShown)
{
    const QString a = givenWav("a.wav", 4000), b = givenWav("b.wav", 2000);
    LogAudioPlayerState pa, pb;
    pa.setPath(a);
    pb.setPath(b);
    runTask(controller->play(b));
    ASSERT_TRUE(settles([&] { return pb.durationText() == "0:02"; }));
    // The controller holds one duration, that of the last clip, so a state may show it only while
    // its own path is current.
    EXPECT_EQ(pa.durationText(), "—");
    runTask(controller->stop());
    EXPECT_EQ(controller->duration(), 2000ms) << "the controller keeps the last length after a stop";
    EXPECT_EQ(pb.durationText(), "—");
}

TEST_F(ClipControlsTest, PlayButton_StartTracksOnce_StopTracksNothing)
{
    const QString a = givenWav("a.wav", 1000), b = givenWav("b.wav", 1000);
    // Played straight on the controller before the capture begins, so the press has a clip to
    // replace and only the button's own events are counted.
    runTask(controller->play(b));
    VoiceClipPlayButtonState button;
    button.setPath(a);
    EXPECT_EQ(button.tooltip(), "Play recording");

    testing::internal::CaptureStderr();
    button.press();
    ASSERT_TRUE(settles([&] { return button.current(); }));
    EXPECT_EQ(button.tooltip(), "Stop");
    EXPECT_EQ(player->playedPaths(), (QStringList{b, a})) << "B stopped, A started";
    button.press();
    ASSERT_TRUE(settles([&] { return !controller->currentPath(); }));
    const std::string log = testing::internal::GetCapturedStderr();
    std::size_t events = 0;
    for (auto at = log.find("voice_clip_played"); at != std::string::npos; at = log.find("voice_clip_played", at + 1)) ++events;
    EXPECT_EQ(events, 1u);
}

TEST_F(ClipControlsTest, NoSoundDevice_BothControlsSayTheClipCannotBePlayed)
{
    const QString a = givenWav("a.wav", 1000), b = givenWav("b.wav", 1000);
    player->setHasOutputDevice(false);
    // The destructor detaches even when an ASSERT leaves the test early.
    struct Host {
        Host() { UiPrompts::instance().attachHost(); }
        ~Host() { UiPrompts::instance().detachHost(); }
    } host;  // snackbars are sent only while a host is attached
    std::vector<QString> snackbars;
    const auto connection = QObject::connect(&UiPrompts::instance(), &UiPrompts::snackbarRequested,
                                             [&](const QString &text, int) { snackbars.push_back(text); });
    VoiceClipPlayButtonState button, other;
    button.setPath(a);
    other.setPath(b);
    LogAudioPlayerState snapshot;
    snapshot.setPath(a);
    EXPECT_FALSE(button.unplayable());
    EXPECT_TRUE(snapshot.notice().isEmpty());

    button.press();
    ASSERT_TRUE(settles([&] { return !snackbars.empty(); }));
    EXPECT_EQ(snackbars, std::vector<QString>{kClipNoSoundDeviceText});
    EXPECT_TRUE(button.unplayable());
    EXPECT_FALSE(button.current());
    EXPECT_EQ(button.tooltip(), kClipNoSoundDeviceText);
    EXPECT_FALSE(other.unplayable()) << "only the clip that was pressed";
    EXPECT_EQ(other.tooltip(), "Play recording");
    // This state was never pressed; it shows the notice because it has the same path as the
    // button.
    EXPECT_TRUE(snapshot.unplayable());
    EXPECT_EQ(snapshot.notice(), kClipNoSoundDeviceText);
    EXPECT_EQ(snapshot.positionText(), "0:00");
    EXPECT_EQ(snapshot.durationText(), "—");

    other.press();  // another clip: the notice moves to it
    ASSERT_TRUE(settles([&] { return other.unplayable(); }));
    EXPECT_FALSE(button.unplayable());
    EXPECT_TRUE(snapshot.notice().isEmpty());
    // The lambda refers to the local vector while the sender is a singleton that outlives it, so
    // the connection must end here.
    QObject::disconnect(connection);
}

TEST_F(ClipControlsTest, GaugeTap_PlaysFromBeforeTheMoment_TapWhilePlayingPauses)
{
    ManualTimerSource timers;
    TimerSource::setCurrentForTest(&timers);
    const QString clip = givenWav("c.wav", 10000);
    MarkerGaugeState gauge;
    auto segments = std::make_shared<const std::vector<TrendSegment>>(
        std::vector<TrendSegment>{{0.5, 1.0, 10000}, {0.6, 1.0, 30000}, {0.4, 1.0, 60000}});
    gauge.setGauge({{"key", "energy"}, {"name", "Energy"}, {"value", 0.5}, {"segments", QVariant::fromValue(TrendSeries(segments))}});
    // The session is longer than the 10 s clip, so a tap late on the axis can fall past the clip's
    // end.
    gauge.setSessionLengthMs(60000);
    gauge.setClipPath(clip);
    ASSERT_TRUE(gauge.synced());
    EXPECT_FALSE(gauge.playheadActive());

    // The clip and the frames share one clock: 5 500 ms − 1 500 lead-in = clip 4 000 ms, and the
    // playhead stands at that moment on the axis (not at the first kept frame's 10 s).
    gauge.tapSegment(5500);
    ASSERT_TRUE(settles([&] { return controller->position() == 4000ms && !controller->paused(); }));
    EXPECT_EQ(controller->currentPath(), clip);
    EXPECT_TRUE(gauge.playheadActive());
    EXPECT_EQ(gauge.playheadMs().toLongLong(), 4000);

    // The tapped time is ignored here because the clip is playing. The same tap on the paused clip
    // below seeks: 60 000 − 1 500 = 58 500 ms, clamped to 10 000.
    gauge.tapSegment(60000);
    ASSERT_TRUE(settles([&] { return controller->paused(); }));
    EXPECT_EQ(controller->position(), 4000ms) << "a tap while playing only pauses";
    gauge.tapSegment(60000);
    ASSERT_TRUE(settles([&] { return !controller->paused(); }));
    EXPECT_EQ(controller->position(), 10000ms) << "past the clip's end: its end";
    // timers is a local object, so the global pointer to it must be cleared before it goes out of
    // scope.
    TimerSource::setCurrentForTest(nullptr);
}

TEST_F(ClipControlsTest, GaugeTap_DurationNeverKnown_LeavesTheClipPausedAtItsStart)
{
    ManualTimerSource timers;
    TimerSource::setCurrentForTest(&timers);
    const QString clip = givenWav("c.wav", 10000);
    // With a duration that stays 0, the wait inside _playMoment can end only by giving up.
    player->setDurationOverride(0ms);
    MarkerGaugeState gauge;
    gauge.setGauge({{"key", "energy"}, {"name", "Energy"}, {"value", 0.5}});
    gauge.setClipPath(clip);
    bool done = false;
    // The coroutine uses the lambda's captures after it suspends, so the lambda is kept in a named
    // variable that outlives the task.
    auto run = [&]() -> QCoro::Task<> {
        co_await gauge._playMoment(0);
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(settles([&] { return timers.sleepers() == 1; }));
    // Allows at most 30 · 50 ms = 1 500 ms of manual time. Each step waits until the coroutine
    // sleeps or is done, since an advance with nobody asleep would wake nothing.
    for (int i = 0; i < 30 && !done; ++i) {
        timers.advance(50ms);
        settles([&] { return done || timers.sleepers() == 1; });
    }
    ASSERT_TRUE(settles([&] { return done; }));
    EXPECT_EQ(controller->currentPath(), clip);
    EXPECT_TRUE(controller->paused());
    EXPECT_EQ(controller->position(), 0ms);
    TimerSource::setCurrentForTest(nullptr);
}
