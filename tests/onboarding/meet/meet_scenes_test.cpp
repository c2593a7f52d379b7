// SPDX-License-Identifier: MIT
#include "onboarding/persona/kivo_voice.h"
#include "onboarding/meet/meet_scene_states.h"
#include "onboarding/microphone/mic_prime_scene_state.h"

#include "platform/audio/audio_player_fake.h"
#include "services/voice/audio_recording_service.h"
#include "support/fake_audio_capture.h"
#include "support/test_env.h"
#include "utils/async/async.h"
#include "utils/async/timer_source.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Tests the spoken meet lines and the microphone step on a manual clock, so that pauses and beats
// can be checked to the millisecond. The fixture installs the clock and a voice with fake players,
// and takes both out before they are destroyed. Tests start a scene, move the clock to an absolute
// time and compare the signals sent by then. Real time matters only for letting the event loop run
// between clock steps.
class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TimerSource::setCurrentForTest(&clock);
        KivoVoice::setInstanceForTest(&voice);
    }
    void TearDown() override
    {
        KivoVoice::setInstanceForTest(nullptr);
        TimerSource::setCurrentForTest(nullptr);
    }
    // Moves the virtual clock on in 1-ms steps, letting the clip probes (one loop turn) run between.
    void advanceTo(std::int64_t ms)
    {
        // The target is an absolute time, not a distance; a time already reached only runs the
        // pending events. The small steps let work woken at one millisecond start its next sleep
        // before the clock goes on, so delays do not slip.
        while (clock.elapsedMs() < ms) {
            pumpUntil([] { return false; }, 0);
            QCoreApplication::processEvents();
            clock.advance(1ms);
        }
        QCoreApplication::processEvents();
    }
    // Lets probes settle until the virtual clock has someone waiting on it.
    void settle()
    {
        // Time must not move before the first sleep is registered, or the expected times would be
        // off.
        ASSERT_TRUE(pumpUntil([&] { return clock.sleepers() > 0; }, 10000));
    }

    ManualTimerSource clock;
    ClipKivoVoice voice{[] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString())};
};

// Silent beats of the five meet lines with 480 ms between them, after the 350-ms start delay.
constexpr std::int64_t kMeetDoneMs = 350 + 1538 + 480 + 6000 + 480 + 6000 + 480 + 4231 + 480 + 6000;

TEST_F(SceneTest, MeetLinesFinishExactlyAfterDelayBeatsAndGaps)
{
    SpeakingLinesState lines;
    MeetKivoSceneState meet;
    // Wires the scene to the lines, so readiness follows from the end of the last line.
    QObject::connect(&lines, &SpeakingLinesState::finished, &meet, &MeetKivoSceneState::markReady);
    QSignalSpy finished(&lines, &SpeakingLinesState::finished);
    std::vector<std::pair<int, std::int64_t>> reveals;
    QObject::connect(&lines, &SpeakingLinesState::revealedChanged, [&] { reveals.emplace_back(lines.revealed(), clock.elapsedMs()); });
    lines.setLines(MeetKivoSceneState::lines());
    lines.start();
    settle();
    // The sum is 26039 ms, so this stops at 26038: the fifth line, revealed at 20039, is still in
    // its 6000 ms beat.
    advanceTo(kMeetDoneMs - 1);
    EXPECT_FALSE(meet.ready());
    EXPECT_EQ(lines.revealed(), 5);
    advanceTo(kMeetDoneMs);
    EXPECT_TRUE(meet.ready());
    EXPECT_EQ(finished.count(), 1);
    // Each reveal comes one beat and one gap after the one before: 350, then 350 + 1538 + 480 =
    // 2368, then 8848, 15328 and 20039.
    const std::vector<std::pair<int, std::int64_t>> expected = {
        {1, 350}, {2, 350 + 1538 + 480}, {3, 350 + 1538 + 480 + 6480}, {4, 350 + 1538 + 480 + 2 * 6480}, {5, 350 + 1538 + 480 + 2 * 6480 + 4231 + 480}};
    EXPECT_EQ(reveals, expected);
    advanceTo(kMeetDoneMs + 20000);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(SceneTest, ReleasedLinesNeverFinishAndStopThePersona)
{
    auto lines = std::make_unique<SpeakingLinesState>();
    bool finished = false;
    QObject::connect(lines.get(), &SpeakingLinesState::finished, [&] { finished = true; });
    lines->setLines(MeetKivoSceneState::lines());
    lines->start();
    settle();
    // At 3000 ms the second line, which runs from 2368 to 8368, is in progress, so the release
    // interrupts a line being spoken.
    advanceTo(3000);
    // A higher generation after the release is the sign that the persona was stopped.
    const quint64 before = voice.generation();
    lines.reset();
    pumpUntil([&] { return voice.generation() > before; }, 5000);
    EXPECT_GT(voice.generation(), before);
    advanceTo(kMeetDoneMs + 5000);
    EXPECT_FALSE(finished);
}

// A permission request the test answers when it wants.
struct PendingPermission {
    Waiters waiters;
    int calls = 0;
    enum {
        Granted,
        Refused,
        Failed
    } answer = Granted;
    MicPrimeSceneState::PermissionRequest request()
    {
        // The task refers back to this object, which must therefore outlive the request. The
        // answer is read only after the wake, so calls is already 1 while the scene still waits.
        return [this]() -> QCoro::Task<bool> {
            ++calls;
            co_await waiters.wait();
            if (answer == Failed) throw std::runtime_error("no capture device");
            co_return answer == Granted;
        };
    }
};

TEST_F(SceneTest, EnableMicrophoneMovesOnOnce400msAfterAnyAnswer)
{
    for (auto answer : {PendingPermission::Granted, PendingPermission::Refused, PendingPermission::Failed}) {
        PendingPermission permission;
        permission.answer = answer;
        MicPrimeSceneState mic;
        mic.setPermissionRequest(permission.request());
        QSignalSpy done(&mic, &MicPrimeSceneState::done);
        // The second call comes while the first request is open and must not ask again.
        mic.grant();
        mic.grant();
        EXPECT_TRUE(mic.busy());
        EXPECT_EQ(permission.calls, 1);
        // The clock runs on through the three rounds of the loop, so times are taken relative to
        // now.
        const std::int64_t answeredAt = clock.elapsedMs() + 1000;
        advanceTo(answeredAt);
        permission.waiters.wakeAll();
        // The 400 ms count from the answer, not from the tap 1000 ms earlier: at 399 nothing has
        // been sent, at 400 exactly one signal.
        advanceTo(answeredAt + 399);
        EXPECT_EQ(done.count(), 0) << int(answer);
        advanceTo(answeredAt + 400);
        EXPECT_EQ(done.count(), 1) << int(answer);
        mic.grant();
        advanceTo(answeredAt + 2000);
        EXPECT_EQ(done.count(), 1) << int(answer);
        EXPECT_EQ(permission.calls, 1);
    }
}

// The flow hands its recorder over as a RecorderSource.
class OneRecorder : public QObject, public RecorderSource
{
public:
    std::shared_ptr<AudioRecordingService> recorder;
    std::shared_ptr<AudioRecordingService> sharedRecorder() const override { return recorder; }
};

TEST_F(SceneTest, MicrophoneSceneAsksThroughTheGivenRecorder)
{
    // The script is shared with the fake capture, so the test can still read its counters after
    // the capture has moved into the recorder.
    auto mic = std::make_shared<FakeAudioCapture::Script>();
    OneRecorder source;
    source.recorder = std::make_shared<AudioRecordingService>(std::make_unique<FakeAudioCapture>(mic));
    MicPrimeSceneState scene;
    scene.setRecorderSource(&source);
    QSignalSpy done(&scene, &MicPrimeSceneState::done);
    scene.grant();
    advanceTo(clock.elapsedMs() + 400);
    EXPECT_EQ(mic->permissionChecks, 1);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(SceneTest, MicrophoneSceneReleasedWhileAskingCallsNothing)
{
    PendingPermission permission;
    auto mic = std::make_unique<MicPrimeSceneState>();
    mic->setPermissionRequest(permission.request());
    bool done = false;
    QObject::connect(mic.get(), &MicPrimeSceneState::done, [&] { done = true; });
    mic->grant();
    // The scene goes away while its request is still waiting; the wake that follows must not reach
    // it.
    mic.reset();
    permission.waiters.wakeAll();
    // Well past the 400 ms after which a living scene would have sent its signal.
    advanceTo(1000);
    EXPECT_FALSE(done);
}

} // namespace
