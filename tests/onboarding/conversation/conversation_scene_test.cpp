// SPDX-License-Identifier: MIT
#include "onboarding/conversation/conversation_scene_state.h"

#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"
#include "onboarding/conversation/scripted_answer_capture.h"
#include "platform/audio/audio_player_fake.h"
#include "support/test_env.h"
#include "utils/async/timer_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace std::chrono_literals;
using Phase = ConversationSceneState::Phase;
using TurnKind = ConversationSceneState::TurnKind;

namespace {

// Tests the conversation scene step by step on a manual clock, with a scripted capture in place of
// the microphone. startScene wires the scene to the script, the answers and a log of phase
// changes. The helpers then tap or move virtual time, letting the event loop run between steps, so
// the moment of a change is exact to the millisecond. Tests compare that log, the calls made to
// the capture, the visible turns and the stored answers, also when the scene is released in the
// middle of a step.
const QString kGot = QStringLiteral("Got it — captured ✓");
const QString kNoSpeech = QStringLiteral("(no speech detected)");

// Takes the length of a spoken line from the function of the voice class itself, so expected times
// follow if that rule changes.
std::int64_t beat(const char *line)
{
    return ClipKivoVoice::_silentBeat(QString::fromUtf8(line)).count();
}

class ConversationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TimerSource::setCurrentForTest(&clock);
        KivoVoice::setInstanceForTest(&voice);
    }
    void TearDown() override
    {
        // The scene is destroyed while the clock and voice are still installed, since its release
        // stops the persona. One pump lets the remaining steps finish before the two are
        // withdrawn.
        scene.reset();
        pumpUntil([] { return false; }, 0);
        KivoVoice::setInstanceForTest(nullptr);
        TimerSource::setCurrentForTest(nullptr);
    }

    void startScene()
    {
        // Reads the current script and answers, so a test that wants other ones must replace them
        // before this call.
        scene = std::make_unique<ConversationSceneState>();
        scene->setCaptureFactory(ScriptedAnswerCapture::factory(script));
        scene->setOnboardingState(answers.get());
        // The signal reports changes, not the phase the scene begins in, so the first entry is
        // written by hand.
        phases = {{clock.elapsedMs(), scene->phase()}};
        QObject::connect(scene.get(), &ConversationSceneState::phaseChanged, [this] {
            phases.emplace_back(clock.elapsedMs(), scene->phase());
        });
        scene->start();
        // The clip probes take loop turns; the typing wait begins once they are done.
        pumpUntil([&] { return clock.sleepers() > 0; }, 10000);
    }
    // Lets loop turns (the clip probes) run, then moves the virtual clock 1 ms, until `done`.
    bool runUntil(const std::function<bool()> &done, std::int64_t ceilingMs = 200000)
    {
        // The condition is checked before the limit, so one that comes true in the last allowed
        // millisecond still counts. Moving 1 ms at a time lets each timer's follow-up work run
        // before the next one is due.
        const std::int64_t end = clock.elapsedMs() + ceilingMs;
        for (;;) {
            pumpUntil([] { return false; }, 0);
            if (done()) return true;
            if (clock.elapsedMs() >= end) return false;
            clock.advance(1ms);
        }
    }
    void advanceBy(std::int64_t ms)
    {
        const std::int64_t end = clock.elapsedMs() + ms;
        // The result is dropped, so a request must stay within the 200000 ms limit of runUntil to
        // be carried out in full.
        runUntil([&] { return clock.elapsedMs() >= end; });
    }
    void tap()
    {
        scene->tapMic();
        // Runs the steps that follow the tap without moving the clock, so a tap with no scripted
        // delay finishes at the same virtual time.
        pumpUntil([] { return false; }, 0);
    }
    bool reach(Phase phase)
    {
        return runUntil([&] { return scene->phase() == phase; });
    }
    QStringList turnTexts(TurnKind kind) const
    {
        QStringList out;
        for (const auto &t : scene->turns())
            if (t.kind == kind) out << t.text;
        return out;
    }

    ManualTimerSource clock;
    ClipKivoVoice voice{[] { return std::unique_ptr<AudioPlayer>(new FakeAudioPlayer); }, AssetBundle(QString())};
    // Held by shared pointer, because the release tests read its calls after the scene has gone.
    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    // Declared before the scene, which keeps a plain pointer to it, so it is destroyed after the
    // scene.
    std::unique_ptr<OnboardingState> answers = std::make_unique<OnboardingState>();
    std::vector<std::pair<std::int64_t, Phase>> phases;
    std::unique_ptr<ConversationSceneState> scene;
};

TEST_F(ConversationTest, FullCourse_SpeaksTheScriptRecordsThreeAnswersAndEndsDone)
{
    script->stopDelay = 300ms;
    // One entry is used up by each stop, in order.
    script->clips = {QStringLiteral("/c/1.opus"), QStringLiteral("/c/2.opus"), QStringLiteral("/c/3.opus")};
    using Look = std::tuple<QString, QString, bool, KivoOrbState::Value>;
    std::map<Phase, Look> looks;
    startScene();
    // Connected after the scene has started, so the first Typing phase is not seen. It comes again
    // before every question, and a repeated phase overwrites its earlier entry.
    QObject::connect(scene.get(), &ConversationSceneState::phaseChanged, [&] {
        looks[scene->phase()] = {scene->statusLine(), scene->hint(), scene->micTappable(), scene->orbState()};
    });
    for (int answer = 0; answer < 3; ++answer) {
        ASSERT_TRUE(reach(Phase::AwaitUser));
        EXPECT_EQ(scene->answerCount(), answer);
        tap();
        ASSERT_EQ(scene->phase(), Phase::Listening);
        // Makes the answer last 2000 virtual milliseconds, the figure used in the expected times
        // below.
        advanceBy(2000);
        tap();
    }
    ASSERT_TRUE(reach(Phase::Done));

    // typing 450 ms, bridge, typing, question, tap, 2 s answer, 300 ms stop, 350 ms, typing, …
    std::vector<std::pair<std::int64_t, Phase>> expected{{0, Phase::Typing}};
    std::int64_t t = 450;
    expected.emplace_back(t, Phase::Speaking);
    t += beat(persona::kBridgeLine);
    expected.emplace_back(t, Phase::Typing);
    // The fourth line is spoken but gets no answer, so the loop leaves after its speaking time and
    // the conversation is done at that moment.
    for (int q = 0; q < 4; ++q) {
        t += 450;
        expected.emplace_back(t, Phase::Speaking);
        t += beat(persona::kScriptLines[std::size_t(q)]);
        if (q == 3) break;
        expected.emplace_back(t, Phase::AwaitUser);
        // Shares its time with AwaitUser, because the test taps as soon as the question ends and
        // the tap takes no virtual time.
        expected.emplace_back(t, Phase::Listening);
        t += 2000;
        expected.emplace_back(t, Phase::Transcribing);
        // The stop takes the 300 ms set above, then 350 ms pass between the commit and the next
        // typing.
        t += 300 + 350;
        expected.emplace_back(t, Phase::Typing);
    }
    expected.emplace_back(t, Phase::Done);
    // Compares the whole log, so an extra, missing or late change fails even if the scene ends
    // correctly.
    EXPECT_EQ(phases, expected);

    // Typing and Speaking look alike to the user, and the microphone can be tapped in AwaitUser
    // and Listening alone. The orb keeps its listening state through Transcribing.
    const std::map<Phase, Look> expectedLooks{
        {Phase::Typing, {QStringLiteral("speaking…"), QStringLiteral("Kivo is speaking…"), false, KivoOrbState::Speaking}},
        {Phase::Speaking, {QStringLiteral("speaking…"), QStringLiteral("Kivo is speaking…"), false, KivoOrbState::Speaking}},
        {Phase::AwaitUser, {QStringLiteral("understands you over time"), QStringLiteral("Tap and answer out loud"), true, KivoOrbState::Idle}},
        {Phase::Listening, {QStringLiteral("listening…"), QStringLiteral("Listening… tap when you're done"), true, KivoOrbState::Listening}},
        {Phase::Transcribing, {QStringLiteral("thinking…"), QStringLiteral("One sec…"), false, KivoOrbState::Listening}},
        {Phase::Done, {QStringLiteral("understands you over time"), QString(), false, KivoOrbState::Idle}},
    };
    EXPECT_EQ(looks, expectedLooks);

    std::vector<ConversationSceneState::Turn> turns{{TurnKind::Kivo, QString::fromUtf8(persona::kBridgeLine)}};
    // Gives eight turns in all: the bridge, four questions and three answers. No listening turn is
    // left, as each one has become a captured text.
    for (int q = 0; q < 4; ++q) {
        turns.push_back({TurnKind::Kivo, QString::fromUtf8(persona::kScriptLines[std::size_t(q)])});
        if (q < 3) turns.push_back({TurnKind::User, kGot});
    }
    EXPECT_EQ(scene->turns(), turns);
    EXPECT_EQ(script->calls, (QStringList{"start", "stop", "start", "stop", "start", "stop"}));
    ASSERT_EQ(answers->count(), 3);
    EXPECT_EQ(answers->captures()[2].clipPath, QStringLiteral("/c/3.opus"));
    // The index stays on the last line, 3, and does not run past the end of the script.
    EXPECT_EQ(scene->scriptIndex(), 3);
    EXPECT_FALSE(scene->finishing());
}

TEST_F(ConversationTest, TapsWhileKivoTypesSpeaksOrTranscribesDoNothing)
{
    script->stopDelay = 500ms;
    script->clips = {QStringLiteral("/c/1.opus")};
    startScene();
    // Takes the state before two taps and compares it afterwards. Taps do not move the clock, so
    // the phase cannot have changed by itself in between.
    const auto ignored = [&](Phase phase) {
        const auto turnsBefore = scene->turns().size();
        const int answersBefore = answers->count();
        const QStringList callsBefore = script->calls;
        tap();
        tap();
        EXPECT_EQ(scene->phase(), phase);
        EXPECT_EQ(script->calls, callsBefore);
        EXPECT_EQ(scene->turns().size(), turnsBefore);
        EXPECT_EQ(answers->count(), answersBefore);
    };
    ignored(Phase::Typing);
    ASSERT_TRUE(reach(Phase::Speaking));
    ignored(Phase::Speaking);
    ASSERT_TRUE(reach(Phase::AwaitUser));
    tap();
    advanceBy(1000);
    tap();
    ASSERT_EQ(scene->phase(), Phase::Transcribing);
    ignored(Phase::Transcribing); // the stop is running
    // Exactly the scripted stop delay, so the answer is committed but the 350 ms pause is still to
    // come. Transcribing covers both stretches, and taps must be ignored in each.
    advanceBy(500);
    ASSERT_EQ(answers->count(), 1);
    ignored(Phase::Transcribing); // the pause after the commit
    ASSERT_TRUE(reach(Phase::Typing));
    EXPECT_EQ(script->calls, (QStringList{"start", "stop"}));
}

// A persona whose stop takes a while, as a player stopping a clip may.
class SlowStopVoice : public KivoVoice
{
public:
    // Keeps a reference and does not own the inner voice, which must outlive this object.
    explicit SlowStopVoice(KivoVoice &inner) : _inner(inner) {}
    QCoro::Task<> speak(QString text) override { co_await _inner.speak(std::move(text)); }
    QCoro::Task<> stop() override
    {
        // Counted before the wait, so a second stop would show at once, even while the first is
        // still running.
        ++stops;
        co_await SceneClock::sleep(100ms);
        co_await _inner.stop();
    }
    QCoro::Task<> speakSequence(QStringList lines, std::chrono::milliseconds gap, std::function<void(int)> onLine) override
    {
        co_await _inner.speakSequence(std::move(lines), gap, std::move(onLine));
    }
    QCoro::Task<> prewarmSequence(QStringList lines) override { co_await _inner.prewarmSequence(std::move(lines)); }
    int stops = 0;

private:
    KivoVoice &_inner;
};

TEST_F(ConversationTest, TapsDuringTheTapsOwnStepsAreIgnored)
{
    SlowStopVoice slow(voice);
    // Must be in place before the scene starts, as must the delay on the capture, so that the tap
    // has two slow steps to pass through.
    KivoVoice::setInstanceForTest(&slow);
    script->startDelay = 200ms;
    script->clips = {QStringLiteral("/c/1.opus")};
    startScene();
    ASSERT_TRUE(reach(Phase::AwaitUser));
    tap();
    tap(); // while the persona stops: no second capture
    // Passes the 100 ms stop of the persona. The scene then shows Listening, although the capture
    // needs another 200 ms to start.
    advanceBy(100);
    ASSERT_EQ(scene->phase(), Phase::Listening);
    tap(); // while the capture starts: not a stop
    // One millisecond short of the start delay, so recording must still be false here and turn
    // true with the next step.
    advanceBy(199);
    EXPECT_FALSE(scene->answerRecording());
    advanceBy(1);
    EXPECT_TRUE(scene->answerRecording());
    EXPECT_EQ(script->calls, QStringList{"start"});
    // The extra taps must not have added a second listening turn.
    EXPECT_EQ(turnTexts(TurnKind::UserListening).size(), 1);
    EXPECT_EQ(slow.stops, 1);
    tap();
    ASSERT_TRUE(reach(Phase::Typing));
    EXPECT_EQ(script->calls, (QStringList{"start", "stop"}));
    EXPECT_EQ(answers->count(), 1);
    // The scene is released in TearDown, when the local voice no longer exists, and that release
    // stops the installed persona, so the fixture's voice has to be back by then.
    KivoVoice::setInstanceForTest(&voice);
}

TEST_F(ConversationTest, FalseStartCommitsOnceWithoutClip)
{
    script->startResults = {false};
    startScene();
    ASSERT_TRUE(reach(Phase::AwaitUser));
    tap();
    // No time has passed since the tap, so a start that gives false commits the answer at once,
    // without a clip.
    ASSERT_EQ(answers->count(), 1);
    EXPECT_FALSE(answers->captures()[0].clipPath);
    EXPECT_EQ(scene->turns().back().text, kNoSpeech);
    EXPECT_TRUE(turnTexts(TurnKind::UserListening).isEmpty());
    const std::int64_t committedAt = clock.elapsedMs();
    // Taps at 100, 200 and 300 ms after the commit, all within the pause.
    for (int i = 0; i < 3; ++i) {
        advanceBy(100);
        tap(); // inside the commit's 350 ms
    }
    ASSERT_TRUE(reach(Phase::Typing));
    // The pause is neither cut short nor restarted by those taps.
    EXPECT_EQ(clock.elapsedMs(), committedAt + 350);
    EXPECT_EQ(answers->count(), 1);
    EXPECT_EQ(scene->answerCount(), 1);
    // A capture that did not start is not stopped either.
    EXPECT_EQ(script->calls, QStringList{"start"});
}

TEST_F(ConversationTest, AnswerLeftRunningStopsAtExactly45sAndCommitsOnce)
{
    // The two passes put the tap 1 ms before the limit and right after it, where a tap and the
    // automatic stop could both end the same answer.
    for (const bool tapJustBefore : {false, true}) {
        SCOPED_TRACE(tapJustBefore ? "tap at 44 999 ms" : "tap at 45 000 ms, after the auto-stop");
        script = std::make_shared<CaptureScript>();
        script->clips = {QStringLiteral("/c/long.opus")};
        answers = std::make_unique<OnboardingState>();
        startScene();
        ASSERT_TRUE(reach(Phase::AwaitUser));
        tap();
        ASSERT_TRUE(scene->answerRecording());
        // The clock runs on from one pass to the next, so times are taken relative to this start.
        const std::int64_t startedAt = clock.elapsedMs();
        advanceBy(44999);
        EXPECT_EQ(scene->phase(), Phase::Listening);
        EXPECT_EQ(script->stops(), 0);
        if (tapJustBefore) tap();
        // Moves the clock without a pump, and the phase is already Transcribing in the next check.
        // The automatic stop therefore acts within the timer itself, before the late tap arrives.
        clock.advance(1ms);
        if (!tapJustBefore) {
            EXPECT_EQ(phases.back(), std::make_pair(startedAt + 45000, Phase::Transcribing));
            tap();
        }
        ASSERT_TRUE(reach(Phase::Typing));
        // Gives a second stop or commit time to appear before they are counted.
        advanceBy(1000);
        EXPECT_EQ(script->stops(), 1);
        EXPECT_EQ(answers->count(), 1);
        EXPECT_EQ(answers->captures()[0].clipPath, QStringLiteral("/c/long.opus"));
        // Released before the next pass replaces the answers that the scene points to.
        scene.reset();
    }
}

TEST_F(ConversationTest, ThreeLabelledCapturesWithAndWithoutClips)
{
    // Start results are used up by starts and clips by stops. The second answer fails to start and
    // has no stop, so the failing stop in second place belongs to the third answer.
    script->startResults = {true, false, true};
    script->clips = {QStringLiteral("/c/1.opus"), CaptureScript::kStopFails};
    startScene();
    std::vector<int> dots;
    QObject::connect(scene.get(), &ConversationSceneState::answerCountChanged, [&] { dots.push_back(scene->answerCount()); });
    for (int answer = 0; answer < 3; ++answer) {
        ASSERT_TRUE(reach(Phase::AwaitUser));
        tap();
        // After a false start the phase is no longer Listening, so that answer needs no second
        // tap.
        if (scene->phase() == Phase::Listening) tap();
    }
    ASSERT_TRUE(reach(Phase::Done));
    ASSERT_EQ(answers->count(), 3);
    const struct {
        const char *label;
        std::optional<QString> clip;
    } expected[] = {{"Something good lately", QStringLiteral("/c/1.opus")}, {"Why voice", std::nullopt}, {"First check-in", std::nullopt}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answers->captures()[std::size_t(i)].label, QString::fromUtf8(expected[i].label));
        // A failed start and a failed stop end the same way: the answer is kept under its label,
        // with no clip.
        EXPECT_EQ(answers->captures()[std::size_t(i)].clipPath, expected[i].clip);
        EXPECT_TRUE(answers->captures()[std::size_t(i)].transcript.isEmpty());
    }
    EXPECT_EQ(turnTexts(TurnKind::User), (QStringList{kGot, kNoSpeech, kNoSpeech}));
    // The signal is emitted once per answer, with the count already raised.
    EXPECT_EQ(dots, (std::vector<int>{1, 2, 3}));
    // Index 3 is the last script line, which takes no answer, so it has no label, and neither does
    // a negative index.
    EXPECT_EQ(ConversationSceneState::_captureLabel(3), QString());
    EXPECT_EQ(ConversationSceneState::_captureLabel(-1), QString());
}

TEST_F(ConversationTest, SeeMyResultsTwiceFinishesOnce)
{
    // Every start gives false, so a single tap completes each answer and the test gets to the end
    // quickly.
    script->startResult = false;
    startScene();
    QSignalSpy finish(scene.get(), &ConversationSceneState::finishRequested);
    for (int answer = 0; answer < 3; ++answer) {
        ASSERT_TRUE(reach(Phase::AwaitUser));
        tap();
    }
    ASSERT_TRUE(reach(Phase::Done));
    scene->seeResults();
    // The first call sets the finishing state, and the second must not emit the signal again.
    scene->seeResults();
    EXPECT_TRUE(scene->finishing());
    EXPECT_EQ(finish.count(), 1);
}

TEST_F(ConversationTest, ReleasedWhileTheCaptureStartsCancelsThenDisposesIt)
{
    script->startDelay = 200ms;
    startScene();
    ASSERT_TRUE(reach(Phase::AwaitUser));
    tap();
    // Half of the 200 ms start delay, so the scene is released while the start is still running.
    advanceBy(100);
    const quint64 personaBefore = voice.generation();
    const auto phasesBefore = phases.size();
    scene.reset();
    advanceBy(100); // the start gives true after the release
    // The start reports success after the release, yet the recording is cancelled first and
    // disposed of after that, so nothing goes on recording.
    EXPECT_EQ(script->calls, (QStringList{"start", "cancel", "dispose"}));
    EXPECT_GT(voice.generation(), personaBefore); // the persona was stopped
    // Longer than the 45 s limit of an answer, so a timer that was left running would have fired
    // by now.
    advanceBy(60000);
    EXPECT_EQ(phases.size(), phasesBefore);
}

TEST_F(ConversationTest, ReleasedWhileStoppingDropsTheAnswerAndItsClip)
{
    TempAppDirs dirs;
    const QString clip = dirs.documents() + QStringLiteral("/recordings/conv_1772355000000.opus");
    QDir().mkpath(QFileInfo(clip).absolutePath());
    {
        // The inner block closes the file, so it is complete on disk before the scene deals with
        // it.
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("opus");
    }
    script->stopDelay = 300ms;
    script->clips = {clip};
    startScene();
    ASSERT_TRUE(reach(Phase::AwaitUser));
    tap();
    advanceBy(500);
    tap();
    // Releases the scene 100 ms into the 300 ms stop, when the clip exists but no answer refers to
    // it yet.
    advanceBy(100);
    scene.reset();
    advanceBy(300);
    // The stop still hands over its clip, and with no answer to own it the file has to be deleted
    // or it would stay behind.
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_EQ(answers->count(), 0);
    // The cancel comes after the stop that was already running, and the dispose comes last.
    EXPECT_EQ(script->calls, (QStringList{"start", "stop", "cancel", "dispose"}));
}

TEST_F(ConversationTest, ReleasedBetweenStepsCancelsTimersCaptureAndPersona)
{
    startScene();
    ASSERT_TRUE(reach(Phase::Speaking));
    const auto phasesBefore = phases.size();
    scene.reset();
    // Waits on the event loop without moving virtual time, so the clean-up must not depend on a
    // timer.
    pumpUntil([&] { return script->calls.size() == 2; }, 5000);
    // The capture is cancelled and disposed of even though no answer was started.
    EXPECT_EQ(script->calls, (QStringList{"cancel", "dispose"}));
    advanceBy(60000);
    EXPECT_EQ(phases.size(), phasesBefore);
}

} // namespace
