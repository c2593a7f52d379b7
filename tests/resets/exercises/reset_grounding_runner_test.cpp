// SPDX-License-Identifier: MIT
#include "resets/exercises/reset_grounding_runner.h"

#include <gtest/gtest.h>

namespace {
// Walks a ResetGroundingRunner, which advances by taps and not by time, through its senses and
// records what it reports. The constructor hooks up the callbacks before begin(), so the first
// line is caught as well. They capture this, so an instance must not be copied or moved. The
// counter told shows whether a call changed anything: ignored taps leave it as it was.
struct GivenGrounding {
    GivenGrounding()
    {
        runner.onCue = [this](const QString &line) { spoken << line; };
        runner.onFinished = [this] { ++finished; };
        runner.addListener([this] { ++told; });
    }
    void tap(int n)
    {
        for (int i = 0; i < n; ++i) runner.tap();
    }
    ResetGroundingRunner runner;
    QStringList spoken;
    int finished = 0;
    int told = 0;
};
} // namespace

TEST(ResetGroundingRunner, FifteenTaps_WalkTheSensesAndFinishOnce)
{
    GivenGrounding g;
    g.tap(3); // ignored while idle
    EXPECT_EQ(g.told, 0);
    g.runner.begin();
    EXPECT_EQ(g.spoken, QStringList{"Look around you. Name five things you can see."});

    // The tap that completes a sense moves straight on: after the fifth, step is already 1 with
    // all 4 of the next sense remaining.
    const struct {
        int taps; // cumulative
        int step;
        int remaining;
        const char *title;
    } path[] = {
        {1, 0, 4, "5 things you can see"},
        {5, 1, 4, "4 things you can feel"},
        {9, 2, 3, "3 things you can hear"},
        {12, 3, 2, "2 things you can smell"},
        {14, 4, 1, "1 thing you can taste"},
    };
    int taps = 0;
    for (const auto &p : path) {
        // Taps only the difference to the previous row, for example 5 - 1 = 4.
        g.tap(p.taps - taps);
        taps = p.taps;
        SCOPED_TRACE(taps);
        EXPECT_EQ(g.runner.status(), GroundingStatus::running);
        EXPECT_EQ(g.runner.step(), p.step);
        EXPECT_EQ(g.runner.remaining(), p.remaining);
        EXPECT_EQ(g.runner.sense().title, p.title);
        EXPECT_DOUBLE_EQ(g.runner.progress(), taps / 15.0);
    }
    // The first line comes from begin(), the other four from taps 5, 9, 12 and 14.
    EXPECT_EQ(g.spoken, (QStringList{"Look around you. Name five things you can see.", "Now four things you can feel.",
                                     "Three things you can hear.", "Two things you can smell.", "And one thing you can taste."}));

    g.runner.tap(); // the 15th
    EXPECT_EQ(g.runner.status(), GroundingStatus::done);
    // The step stays on the last sense when done and does not run past it, so sense() still has a
    // valid entry.
    EXPECT_EQ(g.runner.step(), 4);
    EXPECT_EQ(g.runner.remaining(), 0);
    EXPECT_EQ(g.runner.progress(), 1.0);
    EXPECT_EQ(g.spoken.last(), ResetGroundingRunner::kClosingLine);
    EXPECT_EQ(g.finished, 1);
    const int told = g.told;
    EXPECT_EQ(told, 16); // begin and 15 taps

    g.tap(4);
    EXPECT_EQ(g.told, told);
    EXPECT_EQ(g.spoken.size(), 6);
    EXPECT_EQ(g.finished, 1);
}

TEST(ResetGroundingRunner, StopAfterSevenTaps_IdleThenBeginStartsOver)
{
    GivenGrounding g;
    g.runner.begin();
    // Five taps finish the first sense and two go into the second, so two lines have been spoken
    // by now.
    g.tap(7);
    g.runner.stop();
    EXPECT_EQ(g.runner.status(), GroundingStatus::idle);
    EXPECT_EQ(g.runner.progress(), 0.0);
    EXPECT_EQ(g.spoken.size(), 2); // nothing said on stop

    g.runner.begin();
    // Nothing of the seven earlier taps is carried into the new run.
    EXPECT_EQ(g.runner.step(), 0);
    EXPECT_EQ(g.runner.remaining(), 5);
    EXPECT_EQ(g.runner.sense().title, "5 things you can see");
    EXPECT_EQ(g.spoken.last(), "Look around you. Name five things you can see.");
}
