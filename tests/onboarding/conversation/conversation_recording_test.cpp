// SPDX-License-Identifier: MIT
// The conversation over the real voice capture (controller and recorder) on a fake microphone.
#include "onboarding/conversation/conversation_scene_state.h"

#include "onboarding/persona/kivo_voice.h"
#include "platform/audio/audio_player_fake.h"
#include "services/voice/audio_recording_service.h"
#include "support/fake_audio_capture.h"
#include "support/fake_voice_ports.h"
#include "support/test_env.h"
#include "utils/async/timer_source.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Phase = ConversationSceneState::Phase;

namespace {

// Drives the conversation scene through the real recording service and answer capture, with a fake
// microphone, voice and speech services around them. Two kinds of time are involved: the script of
// the scene moves on a manual clock that reach steps forward, while recording and file work run on
// the real event loop and are awaited with pumpUntil. A test brings the scene to a waiting
// question, taps, pushes sound into the shared microphone script, and then checks the stored
// answers and the files on disk.
class ConversationRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock and the voice are installed before the scene is built and started, so its
        // first timers and lines already use them.
        TimerSource::setCurrentForTest(&clock);
        KivoVoice::setInstanceForTest(&voice);
        recorder = std::make_shared<AudioRecordingService>(std::make_unique<FakeAudioCapture>(mic));
        VoiceInputDeps deps;
        deps.vad = std::make_shared<ScriptedVad>(); // hears no speech
        deps.engine.speaker = std::make_shared<UnenrolledGate>();
        deps.engine.affect = std::make_shared<NoAffect>();
        deps.engine.canonical = [](std::span<const float> s) { return std::vector<float>(s.begin(), s.end()); };
        deps.engine.segmentFeatures = [](std::vector<std::uint8_t>) { return VoiceSignals{}; };
        deps.clipAffect = nullptr;
        scene = std::make_unique<ConversationSceneState>();
        scene->setRecorder(recorder);
        // The lambda holds its own copy of deps, so it stays usable after SetUp has returned.
        scene->setCaptureFactory([deps](std::shared_ptr<AudioRecordingService> r) {
            return std::make_shared<ControllerAnswerCapture>(std::move(r), deps);
        });
        scene->setOnboardingState(&answers);
        scene->start();
    }
    void TearDown() override
    {
        // The scene goes first, while the clock and voice it uses are still installed. The pump
        // then lets pending clean-up run before both are withdrawn.
        scene.reset();
        pumpUntil([] { return false; }, 0);
        KivoVoice::setInstanceForTest(nullptr);
        TimerSource::setCurrentForTest(nullptr);
    }
    bool reach(Phase phase)
    {
        // The phase is checked before time moves, so a phase already reached costs no virtual
        // time. The limit is 60 virtual seconds.
        for (int ms = 0; ms < 60000; ++ms) {
            pumpUntil([] { return false; }, 0);
            if (scene->phase() == phase) return true;
            clock.advance(1ms);
        }
        return false;
    }
    // Taps and waits, on the real loop, until the microphone streams.
    bool startAnswer()
    {
        if (!reach(Phase::AwaitUser)) return false;
        scene->tapMic();
        // Both conditions matter: the scene must count the answer as recording, and the microphone
        // must have a receiver for the chunks that a test pushes next.
        return pumpUntil([&] { return scene->answerRecording() && mic->onChunk; }, 10000);
    }
    QStringList recordings() const
    {
        return QDir(dirs.documents() + QStringLiteral("/recordings")).entryList(QDir::Files);
    }

    TempAppDirs dirs;
    ManualTimerSource clock;
    ClipKivoVoice voice{[] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString())};
    // Shared with the fake capture inside the recorder, so a test can set the permission, push
    // sound and read the counters from outside.
    std::shared_ptr<FakeAudioCapture::Script> mic = std::make_shared<FakeAudioCapture::Script>();
    std::shared_ptr<AudioRecordingService> recorder;
    // The scene holds a plain pointer to this object, so it is declared earlier and thereby
    // destroyed later.
    OnboardingState answers;
    std::unique_ptr<ConversationSceneState> scene;
};

TEST_F(ConversationRecordingTest, SilentAnswerStillStoresAClipAndShowsCaptured)
{
    ASSERT_TRUE(startAnswer());
    for (int i = 0; i < 8; ++i) pushChunk(*mic, constantPcm(2048, 0)); // 1 s of silence
    drainEvents();
    scene->tapMic();
    ASSERT_TRUE(pumpUntil([&] { return answers.count() == 1; }, 10000));
    // The clip path is dereferenced on the next line, so an empty one has to end the test here.
    ASSERT_TRUE(answers.captures()[0].clipPath);
    EXPECT_TRUE(QFile::exists(*answers.captures()[0].clipPath));
    EXPECT_EQ(scene->turns().back().text, QStringLiteral("Got it — captured ✓"));
    EXPECT_FALSE(mic->recording);
}

TEST_F(ConversationRecordingTest, RefusedMicrophoneCommitsWithoutClip)
{
    mic->permission = false;
    // startAnswer would wait in vain, because a refused microphone does not begin to stream.
    ASSERT_TRUE(reach(Phase::AwaitUser));
    scene->tapMic();
    ASSERT_TRUE(pumpUntil([&] { return answers.count() == 1; }, 10000));
    EXPECT_FALSE(answers.captures()[0].clipPath);
    EXPECT_EQ(scene->turns().back().text, QStringLiteral("(no speech detected)"));
}

TEST_F(ConversationRecordingTest, LeavingMidAnswerLeavesNoFiles)
{
    ASSERT_TRUE(startAnswer());
    for (int i = 0; i < 4; ++i) pushChunk(*mic, constantPcm(2048, 1200));
    drainEvents();
    // Proves that there is something to remove, as the empty listing expected below would
    // otherwise mean nothing.
    ASSERT_FALSE(recordings().isEmpty()); // the raw capture is being written
    scene.reset();
    // Removal goes on after the scene is gone, on the event loop, so the test waits for both the
    // files and the microphone.
    EXPECT_TRUE(pumpUntil([&] { return recordings().isEmpty() && !mic->recording; }, 10000)) << recordings().join(u',').toStdString();
    EXPECT_EQ(mic->cancels, 1);
    EXPECT_EQ(answers.count(), 0);
}

} // namespace
