// SPDX-License-Identifier: MIT
// The coach mark inside the real main shell: shown 600 ms after start when the marker exists,
// inert on its card, removed with its marker by "Got it" or a tap on the scrim; whole, with
// "Got it" focused, after the priming sheet that came up over it closes.
#include "devtools/checkin_seed.h"
#include "devtools/ui_inspector.h"
#include "pages/shell/main_shell_state.h"
#include "ui/ui_prompts.h"
#include "utils/files/marker_files.h"
#include "utils/async/timer_source.h"
#include "utils/text/time.h"

#include "support/case_names.h"
#include "support/earlier_today.h"
#include "support/key_walk.h"
#include "support/page_harness.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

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

struct PrimingCloseCase {
    const char *name;
    const char *button;  // "Maybe later" or "Enable"; none: Esc
    bool mouse;
};

VELSA_PRINT_CASE_NAME(PrimingCloseCase)

class CoachmarkAfterPrimingTest : public ::testing::TestWithParam<PrimingCloseCase>
{
};

// A first start with six check-ins: the priming sheet comes up over the shell and the coach mark
// opens under it; however the sheet is closed, by key or by mouse, the coach mark then shows
// whole, "Got it" focused and read.
TEST_P(CoachmarkAfterPrimingTest, SheetClosed_CoachmarkWhole_GotItFocused)
{
    const PrimingCloseCase &c = GetParam();
    PageHarness h(420, 760);
    Json rows = Json::array();
    for (int i = 0; i < 6; ++i) rows.push_back(Json{{"reported_at", formatUtc(earlierToday(600 - 60 * i)).toStdString()}, {"frames", Json::array()}});
    runTask(seedCheckIns(Json{{"checkins", rows}}, h.dirs().root()));
    runTask(markOnboardingDone());
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    h.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window()));
    auto *shell = qobject_cast<MainShellState *>(h.pageState());
    ASSERT_NE(shell, nullptr);

    // GIVEN the priming sheet up, the coach mark opened under it, and a moment to read the sheet
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("One quiet reminder a day.")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return shell->coachmarkShown(); }));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Enable"); }));
    PageHarness::pumpUntil([] { return false; }, 800);
    EXPECT_FALSE(heard(h).contains(QStringLiteral("This is the whole app"))) << "the coach mark is read under the sheet";

    // WHEN the sheet is closed
    if (!c.button) {
        key(h, Qt::Key_Escape);
    } else if (c.mouse) {
        ASSERT_TRUE(h.click(QString::fromUtf8(c.button)));
    } else {
        for (int i = 0; i < 10 && focusedName(h) != QLatin1String(c.button); ++i) key(h, Qt::Key_Tab);
        ASSERT_EQ(focusedName(h), QLatin1String(c.button));
        key(h, Qt::Key_Return);
    }
    ASSERT_TRUE(PageHarness::pumpUntil([] { return UiPrompts::instance().pending() == 0; }));

    // THEN the coach mark shows whole, "Got it" focused
    const QStringList card = {"This is the whole app",
                              "Tap the mic any time you want to check in — morning, night, whenever something's on your mind. I'll take it from there.",
                              "Got it"};
    EXPECT_TRUE(PageHarness::pumpUntil([&] {
        const QStringList now = heard(h);
        return std::all_of(card.begin(), card.end(), [&](const QString &t) { return now.contains(t); });
    })) << heard(h).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Got it"); })) << "focus on " << focusedName(h).toStdString();
    QQuickItem *cardItem = h.find(QStringLiteral("coachmarkCard"));
    ASSERT_NE(cardItem, nullptr);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return cardItem->opacity() == 1.0; })) << "the card did not come in";
    key(h, Qt::Key_Return);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return !shell->coachmarkShown(); })) << "Return on \"Got it\" dismisses it";
}

INSTANTIATE_TEST_SUITE_P(Close, CoachmarkAfterPrimingTest,
                         ::testing::Values(PrimingCloseCase{"Esc", nullptr, false},
                                           PrimingCloseCase{"MaybeLaterByKey", "Maybe later", false},
                                           PrimingCloseCase{"MaybeLaterByMouse", "Maybe later", true},
                                           PrimingCloseCase{"EnableByKey", "Enable", false},
                                           PrimingCloseCase{"EnableByMouse", "Enable", true}),
                         CaseName());

} // namespace
