// SPDX-License-Identifier: MIT
#include "resets/player/reset_player_state.h"

#include "support/reset_sound_stand_in.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The reset pages over the sound stand-in.
class ResetStatesTest : public ::testing::Test, protected ResetSoundStandIn
{
protected:
    void SetUp() override { install(); }
    void TearDown() override { uninstall(); }

    // Ten passes of the event loop with no condition to wait for. pumpUntil can show that
    // something happened; this gives queued calls a chance to run before a test checks that
    // nothing did.
    static void settle()
    {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    // Sets the id and the pop callback before componentComplete(), the order in which QML would
    // finish an object's setup. The callback keeps both pointers, so popped and didPop must
    // outlive the returned state.
    template<typename State> std::unique_ptr<State> open(const char *id, QVariant *popped, bool *didPop)
    {
        auto state = std::make_unique<State>();
        state->setExerciseId(QString::fromLatin1(id));
        // A separate flag is needed because a close pops an invalid QVariant, which in popped
        // alone looks the same as no pop at all.
        state->popForTest = [popped, didPop](const QVariant &r) {
            *popped = r;
            *didPop = true;
        };
        state->componentComplete();
        return state;
    }
};

// Rounds to the nearest microsecond, so a product that lands just under a whole number is not cut
// to one less.
std::chrono::microseconds seconds(double s) { return std::chrono::microseconds(std::llround(s * 1e6)); }
} // namespace

TEST_F(ResetStatesTest, PlayerOpensIdleAndBeginStopBeginStartsOverFromTheIntro)
{
    QVariant popped;
    bool didPop = false;
    auto state = open<ResetPlayerState>("sigh", &popped, &didPop);
    const ResetExercise sigh = *resetById(QStringLiteral("sigh"));
    EXPECT_EQ(state->label(), QStringLiteral("Ready"));
    EXPECT_EQ(state->instruction(), sigh.hint);
    EXPECT_EQ(state->buttonLabel(), QStringLiteral("Begin"));
    EXPECT_FALSE(ticker->running());
    EXPECT_TRUE(awakeCalls.empty());
    settle();
    EXPECT_TRUE(spoken().isEmpty()) << "nothing is spoken before Begin";

    state->toggleRun();
    EXPECT_EQ(state->buttonLabel(), QStringLiteral("Stop"));
    ASSERT_TRUE(pumpUntil([&] { return spoken().count(clipName(sigh.intro->voiceLine)) == 1; }, 5000));
    // Ticks carry the time since Begin, not a step. Half a second past the intro therefore falls
    // inside the first phase.
    ticker->tick(seconds(sigh.intro->seconds + 0.5));
    EXPECT_EQ(state->label(), sigh.phases[0].label);
    state->toggleRun();
    EXPECT_EQ(state->status(), QStringLiteral("idle"));
    EXPECT_FALSE(ticker->running());

    // Begin alone, with no tick after it, must bring back the intro label, so the second run does
    // not resume where the first stopped.
    state->toggleRun();
    EXPECT_EQ(ticker->starts, 2);
    EXPECT_EQ(state->label(), sigh.intro->label);
    // A stopped run leaves no completion time behind.
    EXPECT_FALSE(state->completedAt());
    EXPECT_EQ(awakeCalls, (std::vector<bool>{true, false, true}));
    // Counts the intro line instead of looking at the last one: the first run already spoke it
    // once, so only a count of 2 proves that it was said again.
    ASSERT_TRUE(pumpUntil([&] { return spoken().count(clipName(sigh.intro->voiceLine)) == 2; }, 5000));
}

TEST_F(ResetStatesTest, PlayerCompletionRecordsTheFinishAndCheckInHandsItOver)
{
    QVariant popped;
    bool didPop = false;
    auto state = open<ResetPlayerState>("sigh", &popped, &didPop);
    state->toggleRun();
    // Read before the tick and compared for equality further down, so the test clock must stand
    // still until the run has finished.
    const QDateTime finish = Clock::now();
    ticker->tick(seconds(state->runner()->total() + 0.01));
    EXPECT_EQ(state->status(), QStringLiteral("done"));
    EXPECT_EQ(state->buttonLabel(), QStringLiteral("Begin again"));
    EXPECT_FALSE(ticker->running());
    EXPECT_FALSE(state->awake());
    ASSERT_TRUE(pumpUntil([&] { return spoken().endsWith(clipName(QString::fromLatin1(ResetRunner::kClosingLine))); }, 5000));
    EXPECT_TRUE(voicePlaying());

    Clock::setNowForTest(finish.addSecs(40)); // the tap comes later
    state->checkIn();
    ASSERT_TRUE(pumpUntil([&] { return didPop; }, 5000));
    EXPECT_FALSE(voicePlaying()) << "the closing line is cut short";
    // Checked before value(), which would return a default ResetHandoff for any type it cannot
    // convert.
    ASSERT_EQ(popped.metaType(), QMetaType::fromType<ResetHandoff>());
    const ResetHandoff handoff = popped.value<ResetHandoff>();
    EXPECT_EQ(handoff.exerciseId, QStringLiteral("sigh"));
    // Still the moment of the finishing tick and not 40 seconds later, so the time is taken when
    // the run ends and not at the check-in.
    EXPECT_EQ(handoff.completedAt, finish.toLocalTime());
    // QDateTime equality compares the instant and ignores the time spec, so local time needs a
    // check of its own.
    EXPECT_EQ(handoff.completedAt.timeSpec(), Qt::LocalTime);
}

TEST_F(ResetStatesTest, PlayerCloseDuringARunReturnsNothingAndReleasesEverything)
{
    // Starts out valid, so the isValid() check below passes only if the pop really wrote an
    // invalid value.
    QVariant popped = QStringLiteral("unset");
    bool didPop = false;
    auto state = open<ResetPlayerState>("nsdr", &popped, &didPop);
    state->toggleRun();
    settle();
    ASSERT_TRUE(ambience->playing());
    ticker->tick(5s);
    state->close();
    ASSERT_TRUE(pumpUntil([&] { return didPop; }, 5000));
    EXPECT_FALSE(popped.isValid());
    EXPECT_FALSE(voicePlaying());
    EXPECT_FALSE(ambience->playing());
    state.reset(); // tear-down
    // Read after both close() and the destructor: keep-awake is released exactly once between the
    // two of them.
    EXPECT_EQ(awakeCalls, (std::vector<bool>{true, false}));
}

TEST_F(ResetStatesTest, PlayerVoicePillDrivesTheAmbienceOnlyWhileRunning)
{
    QVariant popped;
    bool didPop = false;
    // Voice starts off, so the four toggles below read on, off, on, off, and Begin falls after the
    // second one.
    voice->setEnabled(false);
    auto state = open<ResetPlayerState>("nsdr", &popped, &didPop);
    state->toggleVoice(); // on while idle: no ambience
    EXPECT_FALSE(ambience->playing());
    state->toggleVoice();
    state->toggleRun(); // voice off at Begin: no ambience
    EXPECT_FALSE(ambience->playing());
    // No player has even been created, which is stronger than none playing.
    EXPECT_TRUE(ambiencePlayers.empty());

    state->toggleVoice(); // on during the run: starts with its fade-in
    ASSERT_TRUE(ambience->playing());
    timers.advance(50ms);
    // The player starts at volume 0, and the first 50 ms raise it by one step of 0.6 / 50 = 0.012.
    EXPECT_EQ(ambiencePlayers[0]->volumes(), (QList<double>{0, 0.6 / 50}));

    state->toggleVoice(); // off: fades out and the cues fall silent
    EXPECT_FALSE(ambience->playing());
    const qsizetype before = spoken().size();
    // Jumps to 59 s of the 118 s run. The spoken list must stay as long as it was when the voice
    // went off.
    ticker->tick(seconds(state->runner()->total() / 2));
    settle();
    EXPECT_EQ(spoken().size(), before);
}

TEST_F(ResetStatesTest, PlayerFigureInputs)
{
    QVariant popped;
    bool didPop = false;
    auto coherent = open<ResetPlayerState>("coh", &popped, &didPop);
    EXPECT_FALSE(coherent->showCounter());
    EXPECT_EQ(coherent->visual(), QStringLiteral("rings"));

    // The box dot moves in quarter steps on a 4-second side; idle and intro sit at side −1.
    auto box = open<ResetPlayerState>("box", &popped, &didPop);
    EXPECT_EQ(box->side(), -1);
    EXPECT_DOUBLE_EQ(box->level(), 0);
    box->toggleRun();
    const ResetExercise e = *resetById(QStringLiteral("box"));
    // The intro is optional; without one the first side would start at 0.
    const double start = e.intro ? e.intro->seconds : 0;
    // The run has begun but is still in the intro, so there is no side yet.
    EXPECT_EQ(box->side(), -1);
    const double expected[] = {0, 0.25, 0.5, 0.75};
    for (int s = 0; s < 4; ++s) {
        // Samples the middle of each second, clear of the step edges: 0.5 s gives 0, 1.5 s gives
        // 0.25, 2.5 s gives 0.5 and 3.5 s gives 0.75.
        ticker->tick(seconds(start + s + 0.5));
        EXPECT_EQ(box->side(), 0);
        EXPECT_DOUBLE_EQ(box->edgeProgress(), expected[s]) << s;
    }

    struct Case {
        double progress;
        const char *text;
    };
    // The percentage is rounded and capped: 0.4 becomes 0, 99.6 becomes 100, and 170 becomes 100.
    for (const Case &c : {Case{0.004, "0 percent through this reset"}, Case{0.996, "100 percent through this reset"},
                          Case{0.4, "40 percent through this reset"}, Case{1.7, "100 percent through this reset"}})
        EXPECT_EQ(resetProgressText(c.progress), QString::fromLatin1(c.text));
}

TEST_F(ResetStatesTest, GroundingCountsFifteenTapsAndHandsOverTheLastTap)
{
    QVariant popped;
    bool didPop = false;
    auto state = open<ResetGroundingState>("ground", &popped, &didPop);
    EXPECT_EQ(state->title(), QStringLiteral("Ready"));
    state->tap(); // before Begin
    EXPECT_DOUBLE_EQ(state->progress(), 0);

    state->toggleRun();
    EXPECT_EQ(state->title(), QStringLiteral("5 things you can see"));
    EXPECT_EQ(state->remaining(), 5);
    QDateTime lastTap;
    // The senses take 5 + 4 + 3 + 2 + 1 = 15 taps, and each tap adds one fifteenth to the
    // progress.
    for (int i = 1; i <= 15; ++i) {
        // Gives every tap a time of its own, so the handoff can be matched to the fifteenth and to
        // no earlier one.
        Clock::setNowForTest(Clock::now().addSecs(3));
        lastTap = Clock::now();
        state->tap();
        EXPECT_NEAR(state->progress(), i / 15.0, 1e-9) << i;
    }
    EXPECT_EQ(state->status(), QStringLiteral("done"));
    state->tap(); // under the overlay
    EXPECT_EQ(state->status(), QStringLiteral("done"));
    ASSERT_TRUE(pumpUntil(
        [&] { return spoken().endsWith(clipName(QString::fromLatin1(ResetGroundingRunner::kClosingLine))); }, 5000));

    // A minute passes before the check-in, so a completion time taken there would differ from
    // lastTap.
    Clock::setNowForTest(lastTap.addSecs(60));
    state->checkIn();
    ASSERT_TRUE(pumpUntil([&] { return didPop; }, 5000));
    EXPECT_FALSE(voicePlaying());
    EXPECT_EQ(popped.value<ResetHandoff>().completedAt, lastTap.toLocalTime());
    EXPECT_TRUE(awakeCalls.empty()) << "the grounding page never holds keep-awake";
}

TEST_F(ResetStatesTest, GroundingStopStartsOverAndVoiceOffSpeaksNothing)
{
    QVariant popped;
    bool didPop = false;
    auto state = open<ResetGroundingState>("ground", &popped, &didPop);
    state->toggleVoice();
    state->toggleRun();
    // Five taps finish the first sense, four the second, and the tenth is the first of the three
    // for hearing, so that title is still up.
    for (int i = 0; i < 5 + 4 + 1; ++i) state->tap();
    EXPECT_EQ(state->title(), QStringLiteral("3 things you can hear"));
    state->toggleRun();
    EXPECT_EQ(state->title(), QStringLiteral("Ready"));
    state->toggleRun();
    EXPECT_EQ(state->title(), QStringLiteral("5 things you can see"));
    EXPECT_EQ(state->remaining(), 5);
    settle();
    EXPECT_TRUE(spoken().isEmpty());
    voice->setEnabled(true);

    state->close();
    ASSERT_TRUE(pumpUntil([&] { return didPop; }, 5000));
    // Closing in the middle of a run hands nothing over, as on the player page.
    EXPECT_FALSE(popped.isValid());
}
