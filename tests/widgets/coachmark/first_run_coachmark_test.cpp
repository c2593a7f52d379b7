// SPDX-License-Identifier: MIT
// The coach mark inside the real main shell: shown 600 ms after start when the marker exists,
// inert on its card, removed with its marker by "Got it" or a tap on the scrim.
#include "utils/files/marker_files.h"
#include "utils/async/timer_source.h"

#include "support/case_names.h"
#include "support/page_harness.h"

#include <QFile>
#include <QQuickItem>

using namespace std::chrono_literals;

namespace {

QQuickItem *visibleCard(PageHarness &h)
{
    QQuickItem *card = h.find("coachmarkCard");
    return card && card->isVisible() ? card : nullptr;
}

struct CoachmarkCase {
    const char *name;
    const char *dismissWith;  // objectName tapped to dismiss
};

VELSA_PRINT_CASE_NAME(CoachmarkCase)

class FirstRunCoachmarkTest : public ::testing::TestWithParam<CoachmarkCase>
{
};

TEST_P(FirstRunCoachmarkTest, ShownAfter600ms_CardInert_DismissRemovesTheMarker)
{
    ManualTimerSource timer;
    TimerSource::setCurrentForTest(&timer);
    {
        PageHarness h;
        runTask(markOnboardingDone());  // creates ".coachmark_pending"
        ASSERT_TRUE(runTask(isCoachmarkPending()));
        ASSERT_TRUE(h.load("MainShell"));
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return timer.sleepers() >= 1; }));
        timer.advance(599ms);
        PageHarness::pumpUntil([] { return false; }, 30);
        EXPECT_EQ(visibleCard(h), nullptr);
        timer.advance(1ms);
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return visibleCard(h) != nullptr; }));
        // The card fades and slides in over 450 ms after a 100 ms pause.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return visibleCard(h)->property("progress").toDouble() >= 1.0; }));
        EXPECT_TRUE(h.hasText("This is the whole app"));
        EXPECT_TRUE(h.hasText("Got it"));

        ASSERT_TRUE(h.click("coachmarkCard"));  // the card itself does nothing
        PageHarness::pumpUntil([] { return false; }, 50);
        EXPECT_NE(visibleCard(h), nullptr);
        EXPECT_TRUE(runTask(isCoachmarkPending()));

        ASSERT_TRUE(h.click(GetParam().dismissWith));
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return visibleCard(h) == nullptr; }));
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return !runTask(isCoachmarkPending()); }));
    }
    TimerSource::setCurrentForTest(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Dismiss, FirstRunCoachmarkTest,
                         ::testing::Values(CoachmarkCase{"GotIt", "coachmarkGotIt"}, CoachmarkCase{"Halo", "coachmarkHalo"},
                                           CoachmarkCase{"Arrow", "coachmarkArrow"}),
                         CaseName());

TEST(FirstRunCoachmark, NoMarker_NoCoachmark)
{
    ManualTimerSource timer;
    TimerSource::setCurrentForTest(&timer);
    {
        PageHarness h;
        runTask(markOnboardingDone({.coachmark = false}));
        ASSERT_TRUE(h.load("MainShell"));
        ASSERT_TRUE(h.waitForText("Resets"));
        timer.advance(1000ms);
        PageHarness::pumpUntil([] { return false; }, 50);
        EXPECT_EQ(visibleCard(h), nullptr);
        EXPECT_EQ(timer.sleepers(), 0);
    }
    TimerSource::setCurrentForTest(nullptr);
}

} // namespace
