// SPDX-License-Identifier: MIT
// A voice check-in that the host starts over a playing reset: the reset is held still before
// the microphone opens (no frame, tap or cue moves it on, its voice and ambience are silent,
// keep-awake is off), stands paused where it was after the check-in, and goes on from there on
// Resume. Nothing starts a reset while the check-in is open.
#include "resets/player/reset_player_state.h"

#include "widgets/shell/scripted_voice_session.h"
#include "platform/host/host_channel.h"
#include "services/checkin/check_in_activity.h"
#include "services/host/desktop_session_bridge.h"
#include "support/fake_audio_capture.h"
#include "support/reset_sound_stand_in.h"
#include "support/test_env.h"
#include "widgets/shell/voice_check_in_launcher.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Plays reset pages and a check-in launcher against each other in one process, on fake tickers,
// timers and players, and compares what the page shows before, during and after a recording. A
// test opens a page, feeds it frames with play(), then lets hostStartsCheckIn() bring the overlay
// to listening. The scripted session's start hook fills atCapture at that very moment, so the
// assertions see the state at capture and not a later one. endCheckIn() has to finish before a
// test can resume, because toggleRun() is refused while the check-in records.
std::chrono::microseconds seconds(double s) { return std::chrono::microseconds(std::llround(s * 1e6)); }

// What the microphone would have heard and the reset was doing as the capture started.
struct AtCapture {
    // The flags default to false, which is also the result the tests hope for; the fixture
    // therefore keeps this struct in an optional, so that a capture that never started cannot pass
    // for a silent one.
    bool voicePlaying = false;
    bool ambiencePlaying = false;
    bool tickerRunning = false;
};

// start() is a plain function that hands on the base's task, not a coroutine itself, so the hook
// runs synchronously inside the call.
class WatchedSession : public ScriptedVoiceSession
{
public:
    using ScriptedVoiceSession::ScriptedVoiceSession;
    std::function<void()> onStart;
    QCoro::Task<bool> start(std::optional<BaselineSet> frameBaseline) override
    {
        // The hook goes first: it has to see the sound and the ticker as they are before the
        // scripted session does anything.
        if (onStart) onStart();
        return ScriptedVoiceSession::start(std::move(frameBaseline));
    }
};

// The reset pages over the sound stand-in; the check-in launcher over a scripted voice session,
// started by the host's "start" on the session channel.
class ResetCheckInHoldTest : public ::testing::Test, protected ResetSoundStandIn
{
protected:
    void SetUp() override
    {
        install();
        DesktopSessionBridge::install();
        VoiceCheckInLauncherDeps launcherDeps;
        // The lambdas capture the fixture, so the launcher must not outlive it; TearDown()
        // destroys it explicitly.
        launcherDeps.adjust = [this](VoiceCheckInDeps &d) {
            session->onStart = [this] {
                // front() belongs to the page opened first, the one under test. The empty check
                // covers a check-in started with no page open.
                atCapture = AtCapture{voicePlaying(), ambiencePlaying(), !tickers.empty() && tickers.front()->running()};
            };
            // Each check-in gets the same session object, so its count of starts carries over from
            // one to the next within a test.
            d.session = session;
            d.store = std::make_shared<RecordingCheckInStore>(journal);
            d.save.write = write.asWrite();
            d.save.fireIntervention = [](QString, std::int64_t, std::optional<QString>) -> QCoro::Task<> { co_return; };
            d.save.refreshBaselines = [] {};
            d.save.track = [](const QString &, Json, AnalyticsTier) {};
            // A recorder of its own, so the check-in's keep-awake changes do not mix with those of
            // the reset, which the tests read from keepAwake.
            d.keepAwake = std::make_shared<RecordingKeepAwake>();
            d.unloadModels = [] {};
            d.postNotice = [](const QString &) {};
            // Completes at once, so a wait in the check-in costs no test time.
            d.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        };
        launcher = std::make_unique<VoiceCheckInLauncher>(launcherDeps);
    }
    void TearDown() override
    {
        launcher.reset();
        uninstall();
    }

    // Does by hand what the QML engine would do: the id is set first, and componentComplete() then
    // runs with it in place. A page's ticker is found by the order of opening, tickers.front() for
    // the first and tickers.back() for the latest.
    template<typename State> std::unique_ptr<State> open(const char *id)
    {
        auto state = std::make_unique<State>();
        state->setExerciseId(QString::fromLatin1(id));
        state->popForTest = [](const QVariant &) {};
        state->componentComplete();
        return state;
    }
    // The page's frames from `from` to `to` seconds since its ticker last started, 100 ms apart,
    // with the voice's clips running on.
    void play(FakeFrameTicker *pageTicker, double from, double to)
    {
        // Counts in whole tenths so that no rounding error adds up, and includes both ends:
        // play(ticker, 0, 12.0) gives 121 frames, the last at exactly 12 s.
        for (long tenth = std::lround(from * 10); tenth <= std::lround(to * 10); ++tenth) {
            pageTicker->tick(seconds(double(tenth) / 10));
            // Lets a cue raised by this frame reach the player before the next frame, as it would
            // in a running window.
            drainEvents();
        }
    }

    // The host's "start", as the session channel delivers it; the overlay has been drawn once.
    VoiceCheckInOverlayState *hostStartsCheckIn()
    {
        EXPECT_EQ(runTask(HostChannel::session().call(QStringLiteral("start"), nullptr)), Json(nullptr));
        VoiceCheckInOverlayState *overlay = launcher->overlayState();
        EXPECT_NE(overlay, nullptr);
        // gtest's ASSERT macros need a void function, so this helper returns null instead and the
        // callers assert on it.
        if (!overlay) return nullptr;
        // No window draws in this test, so the overlay is told of its first frame by hand before
        // the wait for listening.
        overlay->firstFrameDrawn();
        EXPECT_TRUE(pumpUntil([&] { return overlay->phase() == VoiceCheckInOverlayState::Phase::listening; }));
        return overlay;
    }
    void endCheckIn(VoiceCheckInOverlayState *overlay)
    {
        // QPointer turns null when the overlay is destroyed, which is the sign that saving and
        // closing are over. The caller's own pointer dangles from then on.
        QPointer<VoiceCheckInOverlayState> watched(overlay);
        overlay->endSession();
        ASSERT_TRUE(pumpUntil([&] { return !watched; }));  // saved, closed, disposed
        ASSERT_FALSE(launcher->recording());
    }

    TempAppDirs dirs;
    // Declared before the session and the write recorder, whose initializers use it; the store
    // gets the same journal.
    std::shared_ptr<CheckInJournal> journal = std::make_shared<CheckInJournal>();
    std::shared_ptr<WatchedSession> session = std::make_shared<WatchedSession>(journal);
    RecordingCheckInWrite write{journal};
    std::unique_ptr<VoiceCheckInLauncher> launcher;
    std::optional<AtCapture> atCapture;
};
} // namespace

TEST_F(ResetCheckInHoldTest, BoxRunning_HostCheckInLongerThanARound_HeldSilentThenPausedWhereItWas_ResumeGoesOn)
{
    // Expected labels and voice lines are read from the exercise itself, so rewording a phase does
    // not break the test.
    const ResetExercise box = *resetById(QStringLiteral("box"));
    auto reset = open<ResetPlayerState>("box");
    reset->toggleRun();
    FakeFrameTicker *ticker = tickers.front();
    play(ticker, 0, 12.0);  // into "Hold" of round 1
    ASSERT_EQ(reset->label(), box.phases[1].label);
    ASSERT_TRUE(voicePlaying()) << "the hold's line is still speaking";
    // Everything the page shows at 12 s is kept here and compared twice, during the check-in and
    // after it.
    const QStringList spokenBefore = spoken();
    const QString labelAt12 = reset->label(), countdownAt12 = reset->countdown(), roundAt12 = reset->roundText();
    const double progressAt12 = reset->progress();

    VoiceCheckInOverlayState *overlay = hostStartsCheckIn();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(atCapture.has_value());
    EXPECT_FALSE(atCapture->voicePlaying) << "the reset's voice was speaking into the microphone";
    EXPECT_FALSE(atCapture->tickerRunning) << "the reset ran on as the capture started";

    // 16 s of check-in, longer than a round: the window's frames go on as before.
    play(ticker, 12.1, 28.0);
    EXPECT_EQ(spoken(), spokenBefore) << "cues were spoken while the check-in recorded";
    EXPECT_FALSE(voicePlaying());
    EXPECT_EQ(reset->label(), labelAt12);
    EXPECT_EQ(reset->countdown(), countdownAt12);
    EXPECT_EQ(reset->roundText(), roundAt12);
    // Neither Resume nor a Begin elsewhere starts anything while it records.
    reset->toggleRun();
    // The first toggleRun() was the refused Resume; a ticker left stopped shows that it had no
    // effect.
    EXPECT_FALSE(ticker->running());
    // A second page covers the other way in: it was never running, so it has nothing to hold and
    // must refuse Begin by itself.
    auto other = open<ResetPlayerState>("sigh");
    other->toggleRun();
    EXPECT_EQ(other->status(), QStringLiteral("idle"));
    EXPECT_FALSE(tickers.back()->running());
    // Gone before the check-in ends, so only the first page is left for the checks that follow.
    other.reset();
    endCheckIn(overlay);

    // A paused reset still reports "running"; the button label and paused() tell the two apart.
    EXPECT_EQ(reset->status(), QStringLiteral("running"));
    EXPECT_EQ(reset->buttonLabel(), QStringLiteral("Resume"));
    EXPECT_EQ(reset->label(), labelAt12);
    EXPECT_EQ(reset->countdown(), countdownAt12);
    EXPECT_EQ(reset->roundText(), roundAt12);
    EXPECT_DOUBLE_EQ(reset->progress(), progressAt12);
    EXPECT_FALSE(keepAwake->changes.empty());
    // The last entry is the state in force. The check for an empty list comes first because back()
    // on an empty list is undefined.
    EXPECT_FALSE(keepAwake->changes.back()) << "keep-awake stays on under a paused reset";
    EXPECT_EQ(spoken(), spokenBefore);

    reset->toggleRun();  // Resume
    EXPECT_EQ(reset->buttonLabel(), QStringLiteral("Stop"));
    EXPECT_TRUE(keepAwake->changes.back());
    // Frame time counts from the ticker's latest start, so after Resume it begins at 0 again and
    // the page adds the 12 s already done: frame 1.0 is 13 s into the reset.
    play(ticker, 0, 1.0);  // 13 s into the reset
    EXPECT_EQ(reset->label(), box.phases[1].label);
    // The hold ends at 14 s, so at 13 s one second is left. A pause that lost or added time would
    // show another number here.
    EXPECT_EQ(reset->countdown(), QStringLiteral("1"));
    EXPECT_EQ(spoken(), spokenBefore) << "nothing is spoken again on Resume";
    play(ticker, 1.1, 2.0);  // 14 s: the out-breath, still round 1
    EXPECT_EQ(reset->label(), box.phases[2].label);
    EXPECT_EQ(reset->roundText(), QStringLiteral("Round 1 of 6"));
    // Exactly one new line: the out-breath is spoken once, and nothing that fell due during the
    // check-in is made up for.
    EXPECT_EQ(spoken(), spokenBefore + QStringList{clipName(box.phases[2].voiceLine)});
}

TEST_F(ResetCheckInHoldTest, NsdrWithAmbience_CheckInSilencesBothBeforeCapture_ResumeBringsTheAmbienceBack)
{
    auto reset = open<ResetPlayerState>("nsdr");
    reset->toggleRun();
    FakeFrameTicker *ticker = tickers.front();
    // 60 steps of 50 ms are 3 s, more than the 2.5 s of the fade-in.
    for (int i = 0; i < 60; ++i) timers.advance(50ms);  // the ambience fully faded in
    play(ticker, 0, 9.0);
    ASSERT_TRUE(ambiencePlaying());

    VoiceCheckInOverlayState *overlay = hostStartsCheckIn();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(atCapture.has_value());
    EXPECT_FALSE(atCapture->ambiencePlaying) << "the ambience was playing into the microphone";
    EXPECT_FALSE(atCapture->voicePlaying);
    // The voice switched off and on while paused brings no ambience back.
    reset->toggleVoice();
    reset->toggleVoice();
    drainEvents();
    EXPECT_FALSE(ambiencePlaying());
    endCheckIn(overlay);
    // Closing the check-in brings nothing back by itself; the ambience returns only with the
    // Resume below.
    EXPECT_FALSE(ambiencePlaying());
    EXPECT_EQ(reset->buttonLabel(), QStringLiteral("Resume"));

    reset->toggleRun();
    // The ambience starts asynchronously, so the event loop has to turn before it can be heard.
    drainEvents();
    EXPECT_TRUE(ambiencePlaying());
}

TEST_F(ResetCheckInHoldTest, FinishedWithTheAmbienceStillFadingOut_SilentBeforeCapture)
{
    auto reset = open<ResetPlayerState>("nsdr");
    reset->toggleRun();
    for (int i = 0; i < 60; ++i) timers.advance(50ms);
    // Jumps close to the end instead of playing the whole reset, then crosses it: with a total of
    // T whole seconds the frames are T-0.2, T-0.1, T and T+0.1.
    play(tickers.front(), reset->runner()->total() - 0.2, reset->runner()->total() + 0.1);
    ASSERT_EQ(reset->status(), QStringLiteral("done"));
    // Two of the fade-out's 50 ms steps, so the ambience is still audible when the check-in
    // starts.
    timers.advance(100ms);
    ASSERT_TRUE(ambiencePlaying()) << "the fade-out runs 1.25 s";
    ASSERT_TRUE(pumpUntil([&] { return voicePlaying(); })) << "the closing line";

    VoiceCheckInOverlayState *overlay = hostStartsCheckIn();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(atCapture.has_value());
    EXPECT_FALSE(atCapture->ambiencePlaying);
    EXPECT_FALSE(atCapture->voicePlaying);
    endCheckIn(overlay);
    // A finished reset has nothing to resume, so the check-in leaves it done and does not turn it
    // into a paused one.
    EXPECT_EQ(reset->status(), QStringLiteral("done"));
}

TEST_F(ResetCheckInHoldTest, GroundingRunning_CheckInCutsTheSpokenStep_TapsCountNothing_ResumeGoesOnFromTheSameSense)
{
    auto reset = open<ResetGroundingState>("ground");
    reset->toggleRun();
    ASSERT_TRUE(pumpUntil([&] { return spoken().size() == 1; }));
    // The first five taps complete step 0, and the other two leave 4 - 2 = 2 on step 1.
    for (int i = 0; i < 7; ++i) reset->tap();  // "4 things you can feel", 2 to name
    // Waits until the second line is really playing; otherwise the check-in would have nothing to
    // cut and the check at capture would prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return voicePlaying() && spoken().size() == 2; }));
    const QStringList spokenBefore = spoken();

    VoiceCheckInOverlayState *overlay = hostStartsCheckIn();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(atCapture.has_value());
    EXPECT_FALSE(atCapture->voicePlaying) << "the spoken step went into the microphone";
    // Three taps are more than the two still open, so if they counted, the step would change as
    // well as the number.
    for (int i = 0; i < 3; ++i) reset->tap();
    reset->toggleRun();  // Resume, refused while recording
    drainEvents();
    EXPECT_EQ(reset->step(), 1);
    EXPECT_EQ(reset->remaining(), 2);
    auto other = open<ResetGroundingState>("ground");
    other->toggleRun();
    EXPECT_EQ(other->status(), QStringLiteral("idle"));
    other.reset();
    endCheckIn(overlay);

    EXPECT_EQ(reset->buttonLabel(), QStringLiteral("Resume"));
    EXPECT_EQ(reset->title(), QStringLiteral("4 things you can feel"));
    reset->tap();
    EXPECT_EQ(reset->remaining(), 2) << "a tap counts while paused";
    reset->toggleRun();  // Resume
    EXPECT_EQ(reset->buttonLabel(), QStringLiteral("Stop"));
    // The two taps left from before the check-in complete the step, so the count survived both the
    // pause and the Resume.
    reset->tap();
    reset->tap();
    EXPECT_EQ(reset->title(), QStringLiteral("3 things you can hear"));
    // Only the next sense's line is added; the line that was cut off is not spoken again.
    ASSERT_TRUE(pumpUntil([&] { return spoken().size() == spokenBefore.size() + 1; }));
    EXPECT_EQ(spoken().last(), clipName(ResetGroundingRunner::senses()[2].voiceLine));
}

TEST_F(ResetCheckInHoldTest, PausedThenStop_BackToIdle_NextBeginStartsFromTheIntro)
{
    const ResetExercise box = *resetById(QStringLiteral("box"));
    auto reset = open<ResetPlayerState>("box");
    reset->toggleRun();
    play(tickers.front(), 0, 8.0);
    VoiceCheckInOverlayState *overlay = hostStartsCheckIn();
    ASSERT_NE(overlay, nullptr);
    endCheckIn(overlay);
    // Confirms the pause first, since stopping a reset that was not paused would pass the checks
    // below too.
    ASSERT_TRUE(reset->paused());

    // toggleRun() would resume here, so leaving a paused reset needs stopRun().
    reset->stopRun();
    EXPECT_FALSE(reset->paused());
    EXPECT_EQ(reset->status(), QStringLiteral("idle"));
    EXPECT_EQ(reset->buttonLabel(), QStringLiteral("Begin"));
    reset->toggleRun();
    // One second from the new start must lie in the intro. Had the 8 s from before the pause been
    // kept, the page would stand at 9 s.
    play(tickers.front(), 0, 1.0);
    EXPECT_EQ(reset->label(), box.intro->label);
    EXPECT_EQ(reset->roundText(), QStringLiteral("Starting soon"));
}

// The microphone waits for every hold, also one that takes its time; a failing hold does not
// keep the check-in from recording.
TEST_F(ResetCheckInHoldTest, Holds_CaptureStartsOnlyOnceEveryHoldHasEnded)
{
    struct Case {
        const char *name;
        bool fails;
    };
    for (const Case c : {Case{"slow", false}, Case{"failing", true}}) {
        SCOPED_TRACE(c.name);
        Waiters gate;
        bool released = false;
        // The hold refers to gate and released, which live for one round of the loop, so it is
        // removed again at the end of that round.
        const int token = CheckInActivity::instance().addHold([&gate, &released, fails = c.fails]() -> QCoro::Task<> {
            co_await gate.wait();
            // Set before the throw, so the failing case also shows that its hold ran to its end.
            released = true;
            if (fails) throw std::runtime_error("player gone");
        });
        // The call returns while the gate is still shut: the host's start does not wait for the
        // holds, only the capture does.
        runTask(HostChannel::session().call(QStringLiteral("start"), nullptr));
        VoiceCheckInOverlayState *overlay = launcher->overlayState();
        ASSERT_NE(overlay, nullptr);
        // The check-in counts as open from here on, before the microphone does, so no reset can
        // start in between.
        EXPECT_TRUE(CheckInActivity::instance().isOpen());
        overlay->firstFrameDrawn();
        // Gives a capture that ignored the hold the chance to start, so that the zero below means
        // something.
        drainEvents();
        EXPECT_EQ(session->starts, 0) << "the microphone opened before the hold ended";
        gate.wakeAll();
        ASSERT_TRUE(pumpUntil([&] { return overlay->phase() == VoiceCheckInOverlayState::Phase::listening; }));
        EXPECT_TRUE(released);
        EXPECT_EQ(session->starts, 1);
        endCheckIn(overlay);
        EXPECT_FALSE(CheckInActivity::instance().isOpen());
        CheckInActivity::instance().removeHold(token);
        // The second case uses the same session and expects a count of 1 again.
        session->starts = 0;
    }
}
