// SPDX-License-Identifier: MIT
// Whole flows by keyboard alone, in the app's real frame, with the keys each step takes: a
// timed reset and the grounding reset from the resets tab to their finished screens and back,
// and the compare page's picker. Keys are real key events into the window; what is focused is
// read from the accessible dump, as a screen reader hears it.
#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "data/repository_test_support.h"
#include "devtools/checkin_seed.h"
#include "devtools/ui_inspector.h"
#include "insights/compare/compare_page_state.h"
#include "resets/player/reset_player_state.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "support/key_walk.h"
#include "support/page_harness.h"
#include "support/silent_resets_fixture.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/text/json.h"
#include "utils/text/time.h"

#include <QFile>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

namespace {
// Walks the real MainShell with key events and holds the number of keys per step to a fixed list,
// so a lost starting focus shows up as extra Tabs. KeyWalk sends the keys and tallies them,
// PageHarness loads the shell and waits on it, and the Navigator singleton tells which page is on
// top and how deep the stack is. A step runs in a set order: Tab to a control by its accessible
// name, press, wait for the page to change and settle, then close the step. Focus is read after
// the settling, because it moves while pages open and close.
QString currentPage() { return Navigator::instance().currentPage(); }

// Sends keys and counts them per step of a flow.
class KeyWalk
{
public:
    // Keeps a reference, so the harness must outlive the walk.
    explicit KeyWalk(PageHarness &h) : _h(h) {}

    // A key with its modifier counts as one, so Shift+Tab costs the same as Tab. Posted events are
    // processed before returning, which lets the caller read the new focus straight away.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(_h.window(), key, mods);
        QCoreApplication::processEvents();
        ++_keys;
    }
    // Tab (or Shift+Tab, `back`) until the control named `name` has the focus, counting the
    // keys; false when it never comes within `most`.
    bool tabTo(const QString &name, int most = 40, bool back = false)
    {
        // The name is compared before each key, so a control that already has the focus costs
        // nothing. `most` ends the loop when Tab goes round and round without meeting the name.
        for (int i = 0; i < most && focusedName(_h) != name; ++i)
            back ? press(Qt::Key_Backtab, Qt::ShiftModifier) : press(Qt::Key_Tab);
        return focusedName(_h) == name;
    }
    bool backTo(const QString &name, int most = 40) { return tabTo(name, most, true); }
    // Ends a step: the keys it took. A step on another team's screen (Today, the tab bar) is
    // counted and printed but left out of `counts`.
    enum Screen {
        ours,
        theirs
    };
    // Takes the keys pressed since the previous step() and starts again at 0, so it is called
    // after the last key of a step; keys pressed later belong to the next one.
    void step(const char *name, Screen screen = ours)
    {
        _steps.push_back({name, _keys, screen});
        _keys = 0;
    }
    std::vector<int> counts() const
    {
        std::vector<int> out;
        for (const Step &s : _steps)
            if (s.screen == ours) out.push_back(s.keys);
        return out;
    }
    // The total takes in the steps on the other screens too, so it can be higher than the sum of
    // counts().
    void print(const char *flow) const
    {
        int total = 0;
        std::cout << "keys, " << flow << ":\n";
        for (const Step &s : _steps) {
            std::cout << "  " << s.keys << "  " << s.name << (s.screen == theirs ? "  (on Today)" : "") << '\n';
            total += s.keys;
        }
        std::cout << "  " << total << "  in all\n";
    }

private:
    struct Step {
        std::string name;
        int keys;
        Screen screen;
    };
    PageHarness &_h;
    int _keys = 0;
    std::vector<Step> _steps;
};

// False when the window does not become active in time.
bool activate(PageHarness &h)
{
    h.window()->requestActivate();
    return QTest::qWaitForWindowActive(h.window());
}

class KeyboardWalkInsightsTest : public SilentResetsTest
{
};
} // namespace

TEST_F(KeyboardWalkInsightsTest, TimedResetAndGrounding_FromTheTabToTheFinishedScreenAndBack)
{
    PageHarness h(420, 900);
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    ASSERT_TRUE(activate(h));
    ASSERT_TRUE(h.waitForText(QStringLiteral("You haven't checked in today")));
    // Fetched while the shell is the current page: pageState() gives the reset's state once a
    // reset is open.
    QObject *shell = h.pageState();
    KeyWalk walk(h);

    ASSERT_TRUE(walk.tabTo(QStringLiteral("Resets")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return shell->property("currentTab").toString() == QLatin1String("resets"); }));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Breathe")));
    walk.step("open the resets tab", KeyWalk::theirs);

    // The whole accessible name has to match, duration and tagline included. It is used again
    // below to check where the focus returns.
    const QString sigh = QStringLiteral("Physiological sigh. 1:30, fastest reset.");
    ASSERT_TRUE(walk.tabTo(sigh)) << focusedName(h).toStdString();
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("ResetPlayerPage"); }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("open Physiological sigh");

    auto *player = qobject_cast<ResetPlayerState *>(h.pageState());
    ASSERT_NE(player, nullptr);
    // The player opens with the focus on Begin, so this adds no Tab and the step costs the single
    // Return.
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Begin")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(ticker && ticker->running());
    walk.step("begin");

    // total() is in seconds and the tick in microseconds; 90 s would give 90,001,000. The extra
    // millisecond carries the session past its end in one jump, with no real waiting.
    ticker->tick(std::chrono::microseconds(qint64(player->runner()->total() * 1e6) + 1000));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Tell me how you feel now")));
    EXPECT_EQ(focusedName(h), QStringLiteral("Tell me how you feel now. Starts a voice check-in."));
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Back to resets")));
    walk.press(Qt::Key_Return);
    // Depth 1 is the shell alone, so the player has left the stack.
    ASSERT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("finished: back to resets");
    EXPECT_EQ(focusedName(h), sigh) << "the focus comes back to the reset that was run";

    const QString grounding = QStringLiteral("5-4-3-2-1 grounding. ~2 min, anxiety spiral.");
    // Five Tabs lead here from the first reset; with the Return the step makes 6.
    ASSERT_TRUE(walk.tabTo(grounding)) << focusedName(h).toStdString();
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("ResetGroundingPage"); }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("open 5-4-3-2-1 grounding");

    ASSERT_TRUE(walk.tabTo(QStringLiteral("Begin")));
    walk.press(Qt::Key_Return);
    // The state is fetched anew on each poll and read by property name, so no cast to the page's
    // own type is needed.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.pageState()->property("status").toString() == QLatin1String("running"); }));
    walk.step("begin");

    const QString tapArea = QStringLiteral("5 things you can see. Press once for each one you name.");
    ASSERT_TRUE(walk.tabTo(tapArea)) << focusedName(h).toStdString();
    // 5 + 4 + 3 + 2 + 1 makes fifteen presses. The status check stops the loop as soon as the
    // exercise ends, so that no spare Return presses a button on the finished screen.
    for (int named = 0; named < 15 && h.pageState()->property("status").toString() == QLatin1String("running"); ++named)
        walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitForText(QStringLiteral("Tell me how you feel now")));
    walk.step("name fifteen things");

    ASSERT_TRUE(walk.tabTo(QStringLiteral("Back to resets")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("finished: back to resets");
    EXPECT_EQ(focusedName(h), grounding);

    // Esc stops a running reset and closes it.
    ASSERT_TRUE(walk.backTo(sigh));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("ResetPlayerPage"); }));
    ASSERT_TRUE(h.waitSettled());
    ASSERT_TRUE(walk.tabTo(QStringLiteral("Begin")));
    walk.press(Qt::Key_Return);
    // Makes sure that Esc meets a session under way and not the page before its start.
    ASSERT_TRUE(ticker && ticker->running());
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("begin again, Esc stops it");
    EXPECT_EQ(focusedName(h), sigh);

    // Printed ahead of the comparison, so the table is there to read when the counts differ.
    walk.print("resets");
    // With nothing focused on opening, the resets tab, the player and the grounding page each
    // took Tabs before their first Enter: 7, 4, 2, 6, 4, 18, 2, 11.
    EXPECT_EQ(walk.counts(), (std::vector<int>{1, 1, 2, 6, 1, 15, 2, 8}));
}

namespace {
class KeyboardWalkCompareTest : public ::testing::Test
{
protected:
    // The profile, the clock and the baseline cache are shared by the whole process, so they are
    // reset before the test as well as after it.
    void SetUp() override
    {
        OwnerProfileService::resetForTest();
        // An hour after the last seeded check-in, so all three lie in the past and on the same
        // day.
        Clock::setNowForTest(parseUtc(QStringLiteral("2026-03-10T13:00:00Z")));
        BaselineCacheService::instance().forget();
    }
    // Runs after the test's local harness is gone, so the pages are closed by the time the
    // database is deleted.
    void TearDown() override
    {
        BaselineCacheService::instance().forget();
        runTask(AppDatabase::instance().closeAndDelete());
        OwnerProfileService::resetForTest();
        // An empty value gives the clock back to real time.
        Clock::setNowForTest(std::nullopt);
    }
    // Three check-ins today, at 08:00, 10:00 and 12:00 UTC.
    static void seedThree(const PageHarness &h)
    {
        QFile file(QStringLiteral(VELSA_TEST_FIXTURES_DIR "/insights/compare_three_checkins.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The string_view points into `text`, which must stay alive while it is parsed. The size
        // check stops a changed fixture from passing for a fault in the picker.
        ASSERT_EQ(runTask(seedCheckIns(parseJson(std::string_view(text.constData(), size_t(text.size()))).value(), h.dirs().root())).size(), 3u);
    }
    // Keeps the labels equal to the seeded hours: 10:00 UTC reads "10:00 AM" wherever the test
    // runs.
    ScopedTimeZone tz{"UTC"};
};
} // namespace

TEST_F(KeyboardWalkCompareTest, ComparePicker_OpensOnTheChosenCheckIn_PickRecomputes_FocusComesBack)
{
    PageHarness h(420, 900);
    // Needs the harness for its data directory, yet comes before load(), so the shell finds the
    // check-ins when it starts.
    seedThree(h);
    ASSERT_TRUE(h.load(QStringLiteral("MainShell")));
    ASSERT_TRUE(activate(h));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return h.find(QStringLiteral("compareCheckIns")) != nullptr; }));
    KeyWalk walk(h);

    ASSERT_TRUE(walk.tabTo(QStringLiteral("Compare check-ins")));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return currentPage() == QLatin1String("ComparePage"); }));
    ASSERT_TRUE(h.waitSettled());
    auto *compare = qobject_cast<ComparePageState *>(h.pageState());
    ASSERT_NE(compare, nullptr);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return compare->loaded(); }));
    walk.step("open the compare page", KeyWalk::theirs);

    // The card's name carries the chosen time, so it changes with the pick and is spelled out anew
    // for the check after it.
    const QString beforeCard = QStringLiteral("Change Before, 10:00 AM");
    ASSERT_TRUE(walk.tabTo(beforeCard)) << focusedName(h).toStdString();
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    walk.step("open the Before picker");
    // The list is 10:00 (the current Before) and 8:00.
    EXPECT_EQ(focusedName(h), QStringLiteral("10:00 AM")) << "the picker opens on the chosen check-in";

    ASSERT_TRUE(walk.tabTo(QStringLiteral("8:00 AM")));
    walk.press(Qt::Key_Return);
    // Waits for both: the new time alone would not show that the comparison has been worked out
    // again.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return compare->beforeTime() == QLatin1String("8:00 AM") && !compare->loading(); }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("pick 8:00 AM");
    EXPECT_EQ(focusedName(h), QStringLiteral("Change Before, 8:00 AM")) << "the focus comes back to the card";

    const QString afterCard = QStringLiteral("Change After, 12:00 PM");
    ASSERT_TRUE(walk.tabTo(afterCard));
    walk.press(Qt::Key_Return);
    ASSERT_TRUE(h.waitPopupOpened(QStringLiteral("bottomSheet")));
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([&] {
        QObject *sheet = h.findObject(QStringLiteral("bottomSheet"));
        // A sheet that was destroyed and one that is merely hidden both count as closed.
        return !sheet || !sheet->property("visible").toBool();
    }));
    walk.step("look at the After picker, Esc");
    EXPECT_EQ(focusedName(h), afterCard) << "Esc leaves the picker for the card that opened it";

    // With the sheet gone, the same key now closes the page, at the cost of one key.
    walk.press(Qt::Key_Escape);
    ASSERT_TRUE(PageHarness::pumpUntil([] { return Navigator::instance().depth() == 1; }));
    ASSERT_TRUE(h.waitSettled());
    walk.step("close the compare page");
    EXPECT_EQ(focusedName(h), QStringLiteral("Compare check-ins"));

    walk.print("compare");
    // With nothing focused on the page and in the picker: 3, 4, 3, 1.
    EXPECT_EQ(walk.counts(), (std::vector<int>{1, 2, 3, 1}));
}
