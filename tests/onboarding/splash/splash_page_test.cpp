// SPDX-License-Identifier: MIT
// The splash moves on 2400 ms after creation, to onboarding or the shell by the marker file.
#include "ui/app_routes.h"
#include "onboarding/splash/splash_page_state.h"
#include "support/page_harness.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "utils/files/marker_files.h"
#include "utils/async/timer_source.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SplashPageState, ReplacesAllAt2400msFromCreation_RouteByMarker)
{
    for (const bool onboardingDone : {false, true}) {
        TempAppDirs dirs;
        // Runs after the temporary folders are in place, so the marker belongs to this pass alone.
        if (onboardingDone) runTask(markOnboardingDone());
        ManualTimerSource timers;
        Navigator &nav = Navigator::instance();
        // The navigator is one shared instance, so each pass detaches the host and resets the
        // stack that earlier tests may have left.
        nav.detachHost();
        nav.replaceAll(QStringLiteral("SplashPage"));

        SplashPageState state(timers);
        // This second comes before start() and is no part of the wait. The wait ends after 1399 +
        // 1000 + 1 = 2400 ms from start(), which is 3400 ms after construction.
        timers.advance(1000ms);  // time before the page starts does not count twice
        state.start();
        timers.advance(1399ms);
        EXPECT_FALSE(state.navigated());
        EXPECT_EQ(nav.currentPage(), QStringLiteral("SplashPage"));
        // Brings the time since start() to 2399 ms. A wait counted from construction would have
        // ended during this step.
        timers.advance(1000ms);
        EXPECT_FALSE(state.navigated()) << "the wait starts at start(), 2400 ms in all";
        timers.advance(1ms);
        // The timer has fired, but the move to the next page may still need turns of the event
        // loop.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return state.navigated(); }));
        EXPECT_EQ(nav.currentPage(), onboardingDone ? AppRoutes::mainShell() : AppRoutes::onboarding());
        EXPECT_EQ(nav.depth(), 1) << "the splash is gone from the stack";
    }
}

TEST(SplashPageState, DestroyedBeforeTheWaitEnds_DoesNotNavigate)
{
    TempAppDirs dirs;
    ManualTimerSource timers;
    Navigator &nav = Navigator::instance();
    nav.detachHost();
    nav.replaceAll(QStringLiteral("SplashPage"));
    {
        // The inner scope destroys the state 1000 ms into its wait while the timer source lives
        // on.
        SplashPageState state(timers);
        state.start();
        timers.advance(1000ms);
    }
    // Passes the 2400 ms mark with the state gone; a wait that outlived it would now replace the
    // page.
    timers.advance(5000ms);
    EXPECT_EQ(nav.currentPage(), QStringLiteral("SplashPage"));
}

// The first-run path in the real frame: splash, then the onboarding flow as the only route.
TEST(SplashFlow, FreshInstall_SplashThenOnboardingFlowAlone)
{
    // Declared before the harness, so it outlives the page that waits on it, and installed before
    // loading so the page's wait runs on it.
    ManualTimerSource timers;
    TimerSource::setCurrentForTest(&timers);
    PageHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("SplashPage")));
    for (const char *text : {"Velsa", "Notices what you don't.", "Understand yourself · on-device"})
        EXPECT_TRUE(harness.waitForText(QString::fromUtf8(text))) << text;

    // Manual time stood still during the text checks above, so the whole wait is still ahead.
    timers.advance(2400ms);
    ASSERT_TRUE(harness.waitForText(QStringLiteral("Nice to meet you")));
    ASSERT_TRUE(harness.waitSettled());
    EXPECT_FALSE(harness.hasText(QStringLiteral("Velsa")));
    EXPECT_EQ(Navigator::instance().currentPage(), QStringLiteral("OnboardingFlow"));
    EXPECT_EQ(Navigator::instance().depth(), 1);
    // Showing the onboarding flow does not mark it as done.
    EXPECT_FALSE(QFileInfo::exists(harness.dirs().appSupport() + QStringLiteral("/.onboarding_done")));
    TimerSource::setCurrentForTest(nullptr);
}
