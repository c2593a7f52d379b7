// SPDX-License-Identifier: MIT
// The screens as a keyboard and screen-reader user meets them, in the app's real frame: Tab
// follows the reading order, Enter acts and Esc goes back or closes the top layer; nothing under
// a modal layer is read out or reached; every control carries a name.
#include "devtools/checkin_seed.h"
#include "resets/player/reset_player_state.h"
#include "resets/player/reset_voice.h"
#include "services/clips/clip_test_support.h"
#include "support/earlier_today.h"
#include "support/key_walk.h"
#include "support/page_harness.h"
#include "support/silent_resets_fixture.h"
#include "ui/navigator.h"
#include "devtools/ui_inspector.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"
#include "utils/async/timer_source.h"
#include "utils/files/marker_files.h"
#include "utils/text/time.h"

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Gives what is read out, in the order the inspector lists it: the accessible name for a control,
// the shown text for anything else. Tests use it to tell whether a page beneath a layer is hidden.
QStringList listed(PageHarness &h)
{
    QStringList texts;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window())) texts << (a.control ? a.name : a.item.text);
    return texts;
}

// A name of blanks alone counts as missing. Role and objectName are returned so that a failed
// comparison with an empty list shows which control it was.
QStringList unnamedControls(PageHarness &h)
{
    QStringList unnamed;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window()))
        if (a.control && a.name.trimmed().isEmpty()) unnamed << (a.role + u' ' + a.item.objectName);
    return unnamed;
}

QString currentPage()
{
    return Navigator::instance().currentPage();
}

class ScreenKeyboardTest : public SilentResetsTest
{
protected:

    // Check-ins on the last days, each with a clip and frames, so every screen has content.
    std::int64_t seedDays(PageHarness &h, int days)
    {
        const QString base = h.dirs().root() + QStringLiteral("/seed");
        // Written once and shared: each row below names the same clip.wav, and the folder is
        // handed to the seeding along with the rows.
        clip_test::givenWavClip(base + QStringLiteral("/clip.wav"), 3000);
        Json rows = Json::array();
        for (int d = 0; d < days; ++d) {
            const QDateTime at = earlierToday(600, d);
            rows.push_back(Json{{"reported_at", formatUtc(at).toStdString()},
                                {"clip", "clip.wav"},
                                {"frames", Json::parse(R"([{"t": 0, "m": {"stress": 50, "energy": 50}},
                                                           {"t": 10000, "m": {"stress": 70, "energy": 45}}])")}});
        }
        // Runs the seeding to its end and returns the first id, the one for d = 0. The result must
        // not be empty for front(), so days has to be at least 1.
        return runTask(seedCheckIns(Json{{"checkins", rows}}, base)).front();
    }

    // Key presses depend on the window having the focus, so tests that type call this after load
    // and assert it. The wait gives up after a timeout and returns false.
    static bool activate(PageHarness &h)
    {
        h.window()->requestActivate();
        return QTest::qWaitForWindowActive(h.window());
    }
};
} // namespace

TEST_F(ScreenKeyboardTest, Today_TabFollowsTheReadingOrder_EnterOpensAndEscGoesBack)
{
    PageHarness h(420, 900);
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    ASSERT_TRUE(activate(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("You haven't checked in today")));

    // It opens on the microphone; Tab goes on from there in reading order and comes round.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return focusedName(h) == QLatin1String("Check in"); }));
    QStringList order;
    // Seven presses for seven stops: six others and then "Check in" again, which shows that the
    // order closes into a ring with nothing left out.
    for (int i = 0; i < 7; ++i) {
        key(h, Qt::Key_Tab);
        order << focusedName(h);
    }
    EXPECT_EQ(order, (QStringList{"Resets", "Dashboard", "All", "Settings", "Speak now", "Today", "Check in"}));

    ASSERT_TRUE(tabTo(h, QStringLiteral("Settings")));
    key(h, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("SettingsPage"); }));
    ASSERT_TRUE(h.waitSettled());
    key(h, Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));

    // Taken only now that the shell is back on top, since pageState() follows the page on show:
    // while SettingsPage was open it would not have been the shell.
    QObject *shell = h.pageState();
    ASSERT_TRUE(h.waitSettled());
    ASSERT_TRUE(tabTo(h, QStringLiteral("Dashboard")));
    // Key_Enter is the keypad key and Key_Return the main one; using each once in this test covers
    // both.
    key(h, Qt::Key_Enter);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return shell->property("currentTab").toString() == QLatin1String("insight"); }));
    // No route was pushed for the tab, so Esc has to switch back to home inside the shell and not
    // pop anything.
    key(h, Qt::Key_Escape);
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return shell->property("currentTab").toString() == QLatin1String("home"); }));
    key(h, Qt::Key_Escape);
    EXPECT_EQ(shell->property("currentTab").toString(), QStringLiteral("home")) << "Esc on Today does nothing";
    EXPECT_EQ(Navigator::instance().depth(), 1);
}

TEST_F(ScreenKeyboardTest, Snapshot_ReachedFromItsCard_ChipAnsweredByEnter_EscBack)
{
    PageHarness h(420, 900);
    // Seeded before the shell loads, so the check-in is already there when its card is built.
    seedDays(h, 1);
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    ASSERT_TRUE(activate(h));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("openCheckIn")) != nullptr; }));
    // The full name depends on the seeded check-in, so it is read from the accessible tree by
    // objectName. Only its fixed beginning is checked, and the whole of it then serves as the Tab
    // target.
    QString open;
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window()))
        if (a.item.objectName == QLatin1String("openCheckIn")) open = a.name;
    ASSERT_TRUE(open.startsWith(QStringLiteral("Open check-in "))) << open.toStdString();
    ASSERT_TRUE(tabTo(h, open));
    key(h, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("LogSnapshotPage"); }));
    ASSERT_TRUE(h.waitSettled());
    EXPECT_EQ(unnamedControls(h), QStringList());

    // Space on one chip, then Return on another: both keys must act, and the second answer must
    // replace the first, taking sessionFit from 0 to 1.
    ASSERT_TRUE(tabTo(h, QStringLiteral("Kind of")));
    key(h, Qt::Key_Space);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.pageState()->property("sessionFit") == QVariant(0); }));
    ASSERT_TRUE(tabTo(h, QStringLiteral("Yes")));
    key(h, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.pageState()->property("sessionFit") == QVariant(1); }));
    // The answer is read as the chosen one of its group.
    QStringList chosen;
    // Limited to the two chips used here, so other checked controls on the page don't matter. If
    // "Kind of" had stayed checked, the list would hold two names.
    for (const UiAccessibleInfo &a : UiInspector::accessibleItems(h.window()))
        if (a.control && a.checked && (a.name == QLatin1String("Yes") || a.name == QLatin1String("Kind of"))) chosen << a.name;
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Yes")});
    key(h, Qt::Key_Escape);
    EXPECT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));
}

TEST_F(ScreenKeyboardTest, EveryControlOnEveryScreenHasAName)
{
    PageHarness h(420, 900);
    // The id returned is that of the first seeded row and is what LogSnapshotPage opens below.
    const std::int64_t id = seedDays(h, 6);
    struct Screen {
        QString page;
        QVariantMap props;
        QString tab;  // for the shell
    };
    // The shell appears once for each tab. An empty tab means the page is not the shell and setTab
    // is not called on it.
    const std::vector<Screen> screens = {
        {"MainShell", {}, "home"},
        {"MainShell", {}, "insight"},
        {"MainShell", {}, "resets"},
        {"LogSnapshotPage", {{"observationId", QVariant::fromValue(id)}}, {}},
        {"AllRecordingsPage", {}, {}},
        {"SettingsPage", {}, {}},
        {"DimensionDetailPage", {{"dimensionKey", "stress"}}, {}},
        {"ResetPlayerPage", {{"exerciseId", "box"}}, {}},
        {"ResetGroundingPage", {{"exerciseId", "ground"}}, {}},
        {"OnboardingFlow", {}, {}},
    };
    for (const Screen &s : screens) {
        ASSERT_TRUE(h.load(s.page, s.props)) << s.page.toStdString();
        if (!s.tab.isEmpty()) QMetaObject::invokeMethod(h.pageState(), "setTab", Q_ARG(QString, s.tab));
        ASSERT_TRUE(h.waitSettled());
        // The condition is never true, so this simply runs the event loop for the full 300 ms; its
        // false result is expected and dropped.
        PageHarness::pumpUntil([] { return false; }, 300);  // lists and lazy sections fill in
        // EXPECT lets the loop go on, so one run reports the unnamed controls of all the screens.
        EXPECT_EQ(unnamedControls(h), QStringList()) << s.page.toStdString() << ' ' << s.tab.toStdString();
    }
}

TEST_F(ScreenKeyboardTest, ADialogHidesThePageBeneath_TabStaysInIt_EscAnswersNoAndFocusComesBack)
{
    PageHarness h(420, 900);
    ASSERT_TRUE(h.load(QStringLiteral("SettingsPage")));
    ASSERT_TRUE(activate(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Cloud sync")));
    // Puts the focus on a known control before the dialog opens, so the end of the test can tell
    // whether it came back to the same one.
    ASSERT_TRUE(tabTo(h, QStringLiteral("Delete account")));
    std::optional<bool> answer;
    // The request is awaited in a coroutine of its own, leaving the test free to press keys while
    // the dialog is open; answer stays empty until then.
    spawn([](std::optional<bool> *answer) -> QCoro::Task<> {
        *answer = co_await UiPrompts::instance().confirm(ConfirmRequest{.title = "Sure?", .body = "Really.", .confirmText = "Yes"});
    }(&answer),
          "test-confirm");
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("confirmDialog")));
    // Waits for the page to leave the accessible tree first; the loop below reads the list just
    // once and would otherwise trip over texts about to go.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !listed(h).contains(QStringLiteral("Cloud sync")); }));
    // The request sets no cancel text, so "Cancel" is the dialog's own wording. Any text other
    // than these four comes from the page beneath.
    for (const QString &text : listed(h))
        EXPECT_TRUE(QStringList({"Sure?", "Really.", "Yes", "Cancel"}).contains(text)) << text.toStdString() << " is read under the dialog";
    // Four presses for two buttons take the focus round twice, enough to show that it wraps inside
    // the dialog and does not slip out at the end.
    for (int i = 0; i < 4; ++i) {
        key(h, Qt::Key_Tab);
        EXPECT_TRUE(QStringList({"Yes", "Cancel"}).contains(focusedName(h))) << focusedName(h).toStdString();
    }
    key(h, Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return answer.has_value(); }));
    // Esc counts as an answer: the optional holds false, where a dialog still open would leave it
    // empty.
    EXPECT_FALSE(*answer);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return listed(h).contains(QStringLiteral("Cloud sync")); }));
    EXPECT_EQ(focusedName(h), QStringLiteral("Delete account"));
    EXPECT_EQ(Navigator::instance().depth(), 1) << "the Esc that closed the dialog went no further";
}

TEST_F(ScreenKeyboardTest, CoachMarkHidesTheShell_GotItHasTheFocus_EscDismisses)
{
    // Declared outside the block below so that it outlives the harness: pages waiting on it are
    // gone before the source is unset and destroyed.
    ManualTimerSource timer;
    TimerSource::setCurrentForTest(&timer);
    {
        PageHarness h(420, 900);
        // Stored before MainShell loads, so the shell finds onboarding already done when it
        // starts.
        runTask(markOnboardingDone());
        ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
        ASSERT_TRUE(activate(h));
        // Time moves only through advance here. Advancing before the shell has begun its sleep
        // would not count towards it, so the test waits for a sleeper first.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return timer.sleepers() >= 1; }));
        timer.advance(600ms);
        ASSERT_TRUE(h.waitForText(QStringLiteral("This is the whole app")));
        // The tab names drop out of the accessible tree while the card is up; they must be gone
        // before the strict check of each text below.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return !listed(h).contains(QStringLiteral("Resets")); }));
        const QStringList card = {"This is the whole app",
                                  "Tap the mic any time you want to check in — morning, night, whenever something's on your mind. I'll take it from there.",
                                  "Got it"};
        for (const QString &text : listed(h)) EXPECT_TRUE(card.contains(text)) << text.toStdString() << " is read under the coach mark";
        EXPECT_EQ(focusedName(h), QStringLiteral("Got it"));
        // "Got it" is the only stop under the coach mark, so Tab has to land on it again.
        key(h, Qt::Key_Tab);
        EXPECT_EQ(focusedName(h), QStringLiteral("Got it"));
        key(h, Qt::Key_Escape);
        ASSERT_TRUE(h.waitForNoText(QStringLiteral("This is the whole app")));
        // Dismissing must also give the shell back to the screen reader, not just take the card
        // away.
        EXPECT_TRUE(PageHarness::pumpUntil([&] { return listed(h).contains(QStringLiteral("Resets")); }));
    }
    TimerSource::setCurrentForTest(nullptr);
}

TEST_F(ScreenKeyboardTest, Reset_BegunByEnter_DoneOverlayAloneIsRead_EscCloses)
{
    PageHarness h(420, 900);
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    ASSERT_TRUE(activate(h));
    // The tab is set directly, since reaching it by keyboard is not the point here; the keys begin
    // with the choice of a reset.
    QMetaObject::invokeMethod(h.pageState(), "setTab", Q_ARG(QString, QStringLiteral("resets")));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Breathe")));
    // The accessible name is the whole card read as one phrase: title, length and purpose. The Tab
    // target must match all of it.
    ASSERT_TRUE(tabTo(h, QStringLiteral("Box breathing. 1:45, steady focus."))) << focusedName(h).toStdString();
    key(h, Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("ResetPlayerPage"); }));
    ASSERT_TRUE(h.waitSettled());
    // The page's root object is itself the player state. The cast gives null if another page is on
    // show, and the assert stops the test before it is used.
    auto *player = qobject_cast<ResetPlayerState *>(h.pageState());
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(tabTo(h, QStringLiteral("Begin")));
    key(h, Qt::Key_Return);
    ASSERT_TRUE(ticker && ticker->running());
    // total() is in seconds and the ticker takes microseconds. One tick jumps 1 ms past the end:
    // 105 s would give 105,000,000 + 1000 = 105,001,000, so the reset finishes without real
    // waiting.
    ticker->tick(std::chrono::microseconds(qint64(player->runner()->total() * 1e6) + 1000));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Tell me how you feel now")));
    // "Begin again" belongs to the player under the overlay. Once it has left the list, the
    // player's close button must be gone too, so that is checked without another wait.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !listed(h).contains(QStringLiteral("Begin again")); }));
    EXPECT_FALSE(listed(h).contains(QStringLiteral("Close this reset")));
    // The focus moves to the overlay's main action by itself; the test presses no Tab to get
    // there.
    EXPECT_EQ(focusedName(h), QStringLiteral("Tell me how you feel now. Starts a voice check-in."));
    key(h, Qt::Key_Tab);
    EXPECT_EQ(focusedName(h), QStringLiteral("Back to resets"));
    // Esc on the overlay leaves the player route altogether, back to the shell at depth 1.
    key(h, Qt::Key_Escape);
    EXPECT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));
}
