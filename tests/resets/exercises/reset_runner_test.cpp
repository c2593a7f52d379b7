// SPDX-License-Identifier: MIT
#include "resets/exercises/reset_runner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using std::chrono::microseconds;

// Steps a ResetRunner through time by hand and checks what it announces and which frame it shows.
// begin() enters the intro, and each seek() gives the time since then, not a step; a line is
// spoken when a seek lands in a new segment, and reaching the end speaks the closing line and
// finishes. GivenRunner collects these reports, and take() empties the list between steps. Tests
// that look only at frames use a bare runner. Seconds are rounded to whole microseconds, so
// decimal times are not cut short.
microseconds seconds(double s) { return microseconds(std::llround(s * 1e6)); }

// A runner over a catalogue exercise that records what it says and how often it finished.
struct GivenRunner {
    // The id must exist in the catalogue, since the lookup is dereferenced unchecked. The
    // callbacks capture this, so an instance must not be copied or moved.
    explicit GivenRunner(const char *id) : runner(*resetById(QString::fromLatin1(id)))
    {
        runner.onCue = [this](const QString &line) { spoken << line; };
        runner.onFinished = [this] { ++finished; };
        runner.addListener([this] { ++told; });
    }
    // Swaps the list out and leaves it empty, so each check sees only what was said since the last
    // one.
    QStringList take()
    {
        QStringList out;
        out.swap(spoken);
        return out;
    }
    ResetRunner runner;
    QStringList spoken;
    int finished = 0;
    int told = 0;
};

const QString kClosing = QString::fromLatin1(ResetRunner::kClosingLine);

} // namespace

TEST(ResetRunner, Box_AnnouncesEachPhaseWhenReachedAndFinishesOnce)
{
    GivenRunner g("box");
    g.runner.begin();
    EXPECT_EQ(g.take(), QStringList{g.runner.exercise().intro->voiceLine});
    g.runner.seek(seconds(5.9));
    EXPECT_TRUE(g.take().isEmpty());
    // The intro lasts 6 s, and a boundary belongs to the segment that starts there: 5.9 is silent,
    // 6.0 speaks.
    g.runner.seek(seconds(6.0));
    EXPECT_EQ(g.take(), QStringList{"Breathe in"});
    g.runner.seek(seconds(10.0));
    EXPECT_EQ(g.take(), QStringList{"Hold"});
    // Exactly the total, 102 s, already counts as done. The phases jumped over are not spoken.
    g.runner.seek(seconds(102));
    EXPECT_EQ(g.runner.status(), ResetStatus::done);
    EXPECT_EQ(g.take(), QStringList{kClosing});
    g.runner.seek(seconds(150));
    EXPECT_TRUE(g.take().isEmpty());
    EXPECT_EQ(g.finished, 1);
    EXPECT_EQ(g.told, 5); // begin and four seeks that ran; the one after done did not
}

TEST(ResetRunner, Frames_AtGivenTimes)
{
    // Progress is counted in segments, without the intro. Box at 7.5 s is 1.5 s into a 4 s phase:
    // 1.5 / 4 = 0.375 of the first of 6 × 4 = 24 segments. The countdown rounds the 2.5 s left up
    // to 3.
    const struct {
        const char *id;
        double at;
        const char *label;
        const char *countdown;
        const char *round;
        double level;
        double progress;
        int phase;
    } cases[] = {
        {"box", 3.0, "Get ready", "3", "Starting soon", 0, 0, -1},
        {"box", 7.5, "Breathe in", "3", "Round 1 of 6", ResetRunner::ease(0.375), 0.375 / 24, 0},
        {"box", 101.999, "Hold", "1", "Round 6 of 6", 0, (23 + 0.99975) / 24, 3},
        {"sigh", 8.0, "Sip more air", "2", "Round 1 of 6", 0.8, 1.0 / 24, 1},
        {"sigh", 8.5, "Sip more air", "1", "Round 1 of 6", 0.8 + 0.2 * ResetRunner::ease(1.0 / 3), (1 + 1.0 / 3) / 24, 1},
        {"pmr", 6.0, "Hands & forearms", "5", "Round 1 of 1", 1, 0, 0},
        {"coh", 99.5, "Breathe out", "6", "Round 9 of 9", 1, 17.0 / 18, 1},
        {"coh", 104.5, "Breathe out", "1", "Round 9 of 9", 1 - ResetRunner::ease(5.0 / 5.5), (17 + 5.0 / 5.5) / 18, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.at));
        ResetRunner runner(*resetById(QString::fromLatin1(c.id)));
        runner.begin();
        runner.seek(seconds(c.at));
        const ResetFrame f = runner.frame();
        EXPECT_EQ(f.status, ResetStatus::running);
        EXPECT_EQ(f.label, QString::fromUtf8(c.label));
        EXPECT_EQ(f.countdown, c.countdown);
        EXPECT_EQ(f.roundText, c.round);
        EXPECT_NEAR(f.level, c.level, 1e-9);
        EXPECT_NEAR(f.progress, c.progress, 1e-9);
        EXPECT_EQ(f.phaseIndex, c.phase);
    }
    // The cases above use ease() for their expected values too, so this pins it to a fixed number.
    EXPECT_NEAR(ResetRunner::ease(0.375), 0.3087, 1e-4);
}

TEST(ResetRunner, Ease_ClampsAndEasesInOut)
{
    // Inputs outside 0 to 1 are clamped. In between the curve matches (1 - cos(πx)) / 2, which
    // gives 0.1464466 at 0.25.
    const std::pair<double, double> cases[] = {{-1, 0}, {0, 0}, {0.25, 0.1464466}, {0.5, 0.5}, {1, 1}, {3, 1}};
    for (const auto &[x, y] : cases) EXPECT_NEAR(ResetRunner::ease(x), y, 1e-6) << x;
}

TEST(ResetRunner, Jump_AnnouncesOnlyWhereItLands)
{
    GivenRunner g("box");
    g.runner.begin();
    g.runner.seek(seconds(5));
    g.take();
    g.runner.seek(seconds(30)); // round 2, third phase
    // 30 - 6 = 24 s into the rounds; a round of 16 s leaves 8, the start of the third phase. The
    // six segments in between stay silent.
    EXPECT_EQ(g.take(), QStringList{"Breathe out"});
    EXPECT_EQ(g.runner.frame().roundText, "Round 2 of 6");
    g.runner.seek(seconds(31)); // same segment
    EXPECT_TRUE(g.take().isEmpty());
}

TEST(ResetRunner, StopThenBegin_IdleWithHintThenIntroAgain)
{
    GivenRunner g("box");
    g.runner.begin();
    g.runner.seek(seconds(40));
    const int announced = g.runner.segmentIndex();
    g.take();
    const int toldBefore = g.told;

    g.runner.stop();
    const ResetFrame idle = g.runner.frame();
    // The whole frame is compared: the idle instruction is the exercise's hint, and a phase index
    // of -1 means no phase.
    EXPECT_EQ(idle, (ResetFrame{ResetStatus::idle, "Ready", "in, hold, out, hold, 4 seconds each", "", "", 0, 0, -1}));
    EXPECT_EQ(g.runner.segmentIndex(), announced); // kept until the next begin
    EXPECT_TRUE(g.take().isEmpty());
    g.runner.seek(seconds(50)); // ignored while idle
    g.runner.stop();            // so is a second stop
    // Only the first stop notifies the listener; the seek and the second stop do not.
    EXPECT_EQ(g.told, toldBefore + 1);
    EXPECT_EQ(g.runner.frame(), idle);

    g.runner.begin();
    // The index kept from the stopped run must not make the runner take the intro as already
    // announced.
    EXPECT_EQ(g.take(), QStringList{g.runner.exercise().intro->voiceLine});
    EXPECT_EQ(g.finished, 0);
}

TEST(ResetRunner, ExerciseWithoutPhases_BeginFinishesAtOnce)
{
    GivenRunner g("exc");
    // With no segments there is nothing to wait for: begin() goes straight to done, yet still
    // speaks the closing line and reports the finish.
    g.runner.begin();
    EXPECT_EQ(g.runner.status(), ResetStatus::done);
    EXPECT_EQ(g.take(), QStringList{kClosing});
    EXPECT_EQ(g.finished, 1);
    EXPECT_EQ(g.runner.frame(), (ResetFrame{ResetStatus::done, "Ready", "", "", "", 0, 1, -1}));
}

TEST(ResetRunner, WholePassAt60Fps_EverySegmentOnceThenClosingOnce)
{
    for (const ResetExercise &exercise : kResetCatalog) {
        // Grounding has no timeline to play, and locked exercises are left out.
        if (exercise.grounding || !exercise.available) continue;
        SCOPED_TRACE(exercise.id.toStdString());
        GivenRunner g(exercise.id.toLatin1().constData());
        QStringList expected;
        // The segments include the intro and every round, so this is the full script in order.
        for (const auto &segment : g.runner.segments()) expected << segment.phase.voiceLine;
        expected << kClosing;

        g.runner.begin();
        for (int frame = 1; g.runner.status() == ResetStatus::running; ++frame) {
            // Computed from the frame number, so rounding does not add up over the pass. The
            // 64-bit cast comes before the multiplication, which would overflow a 32-bit int after
            // 2147 frames, about 36 s.
            g.runner.seek(microseconds(std::int64_t(frame) * 1000000 / 60));
            g.runner.seek(microseconds(std::int64_t(frame) * 1000000 / 60)); // a repeated tick says nothing new
            // Ends the loop at 200 s if a runner never finishes; the longest timeline is 118 s.
            ASSERT_LT(frame, 60 * 200);
        }
        EXPECT_EQ(g.spoken, expected);
        EXPECT_EQ(g.finished, 1);
        EXPECT_EQ(g.runner.elapsed(), g.runner.total());
    }
}
