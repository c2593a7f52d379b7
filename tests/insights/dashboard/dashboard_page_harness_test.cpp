// SPDX-License-Identifier: MIT
// The dashboard page in the app's frame: what a person sees for a history, and how reloads,
// failures and new visits behave.
#include "insights/dashboard/dashboard_test_support.h"
#include "data/log_change_bus.h"
#include "support/page_harness.h"

#include <gtest/gtest.h>

namespace {
// 24 days of five markers; the last week moves breathing far and leaves the rest steady.
DashboardSource givenMonth(double lastWeekBreathing = 90)
{
    // Days 0 to 23 are 1 to 24 March, with three windows each. Days 17 to 23 form the last week,
    // where breathing sits flat at lastWeekBreathing while the other four keep their small swing.
    std::vector<GivenDay> days;
    for (int d = 0; d < 24; ++d) {
        // Even days sit 2 below the centre and odd days 2 above, so stress runs 48, 52, 48 and so
        // on. This gives each marker some ordinary spread to judge the last week against.
        const double wobble = d % 2 ? 2 : -2;
        days.push_back({d, {{"stress", 50 + wobble}, {"confidence", 60 + wobble}, {"energy", 55 + wobble}, {"fatigue", 40 + wobble}, {"breathing", d >= 17 ? lastWeekBreathing : 50 + wobble}}, 3});
    }
    return givenDashboard(days);
}

class DashboardPageTest : public ::testing::Test
{
protected:
    // The order of these members matters. The pinned clock and the loader hook must be in place
    // before a page is opened, and destruction runs backwards, so the harness goes before the bus
    // whose address open() hands to the page.
    PinnedDashNow pin;
    ManualLoads loads;
    LogChangeBus bus;
    PageHarness h{430, 3000};

    ::testing::AssertionResult open() { return h.load(QStringLiteral("DashboardPage"), {{QStringLiteral("bus"), QVariant::fromValue<QObject *>(&bus)}}); }
    // The cast gives null if the loaded page has a state of another type, so call this after
    // open() has succeeded.
    DashboardPageState *state() const { return qobject_cast<DashboardPageState *>(h.pageState()); }
};

TEST_F(DashboardPageTest, NoCheckIns_YouHeaderAndTheEmptyCardOnly)
{
    // Planned before open() because a plan is looked up at the moment the load starts. A planned
    // load never suspends, so the page can show its result without a later finish().
    loads.plan(0, DashboardSource{});
    ASSERT_TRUE(open());
    EXPECT_TRUE(h.hasText(QStringLiteral("Dashboard")));
    EXPECT_TRUE(h.hasText(QStringLiteral("You")));
    EXPECT_TRUE(h.hasText(QStringLiteral("No scored check-ins yet.")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Nothing to chart yet. Every check-in you speak adds a day to these panels — a few days in, your usual range starts to take shape.")));
    // An empty history must hide the sections as well as show the card, so one heading from the
    // dials and one from the time-of-day part are checked for absence.
    EXPECT_FALSE(h.hasText(QStringLiteral("Each dial, in one look")));
    EXPECT_FALSE(h.hasText(QStringLiteral("TIME OF DAY")));
}

TEST_F(DashboardPageTest, TwoDays_NoDialsSectionsStillShown)
{
    // Days 28 and 29 are 29 and 30 March. With the clock at noon on 31 March the newest is
    // "yesterday". The second check-in leaves out confidence, so the two markers have histories of
    // different length.
    loads.plan(0, givenDashboard({{28, {{"stress", 40}, {"confidence", 50}}, 4}, {29, {{"stress", 60}}, 4}}));
    ASSERT_TRUE(open());
    EXPECT_TRUE(h.hasText(QStringLiteral("2 check-ins in the last 90 days. Last one yesterday.")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Nothing well off your usual")));
    // "Steady" is the badge of a dial with nothing to report, so its absence stands for the
    // missing dials.
    EXPECT_FALSE(h.hasText(QStringLiteral("Steady")));
    EXPECT_TRUE(h.hasText(QStringLiteral("DAY BY DAY, AGAINST YOUR OWN USUAL")));
    EXPECT_TRUE(h.hasText(QStringLiteral("When confidence is strongest")));
    EXPECT_TRUE(h.hasText(QStringLiteral("How the markers move together")));
    // Every window of a check-in has the same stress value here, so there is no spike to recover
    // from and the section shows its explanation instead.
    EXPECT_TRUE(h.hasText(QStringLiteral(
        "No stress spikes with enough surrounding detail in this range. Recovery needs a check-in long enough to be scored more than once.")));
    EXPECT_NE(h.find(QStringLiteral("zoneChart")), nullptr);
}

TEST_F(DashboardPageTest, LevelTwoMarkerOutsideTheDials_TitleNamesIt_DialsSteady)
{
    // Breathing jumps from about 50 to 90 in the last week, which is enough for the title to name
    // it.
    loads.plan(0, givenMonth());
    ASSERT_TRUE(open());
    EXPECT_TRUE(h.hasText(QStringLiteral("Breathing is off your usual")));
    const QStringList texts = h.visibleTexts();
    // Exactly four badges, one for each label below. Breathing has no dial of its own, so the
    // title can report a marker while all the dials stay steady.
    EXPECT_EQ(texts.count(QStringLiteral("Steady")), 4);
    for (const char *label : {"Stress", "Confidence", "Energy", "Fatigue"}) EXPECT_TRUE(texts.contains(QString::fromLatin1(label)));
}

TEST_F(DashboardPageTest, BusReload_KeepsChosenChipsAndRanges)
{
    loads.plan(0, givenMonth());
    ASSERT_TRUE(open());
    ASSERT_TRUE(h.click(QStringLiteral("zoneChips.energy")));
    ASSERT_TRUE(h.click(QStringLiteral("zoneRange.7")));
    ASSERT_TRUE(h.click(QStringLiteral("hourChips.vocal_strain")));
    ASSERT_TRUE(h.click(QStringLiteral("recoveryRange.7")));
    // The taps take effect through the event loop, so the test waits for the last of them before
    // it counts loads.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state()->recoveryRange() == 7; }));
    EXPECT_EQ(loads.started(), 1u) << "chips and ranges do not reload";

    // The load starts inside notify(), which is why the count can be checked on the next line
    // without waiting.
    bus.notify();
    ASSERT_EQ(loads.started(), 2u);
    // Breathing now falls to 20 instead of rising to 90. The title reads the same in both
    // directions, so the wait on refreshing() below is what shows that the reload has landed.
    loads.finish(1, givenMonth(20));
    ASSERT_TRUE(h.waitForText(QStringLiteral("Breathing is off your usual")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !state()->refreshing(); }));
    EXPECT_EQ(state()->zoneKey(), QStringLiteral("energy"));
    EXPECT_EQ(state()->zoneRange(), 7);
    EXPECT_EQ(state()->hourKey(), QStringLiteral("vocal_strain"));
    // The hour range was not tapped, so it still has its starting value of 30.
    EXPECT_EQ(state()->hourRange(), 30);
    EXPECT_EQ(state()->recoveryRange(), 7);
}

TEST_F(DashboardPageTest, LoadsFinishingOutOfOrder_TheNewerOneStays)
{
    // The three loads carry one, two and three check-ins, so the count in the header tells which
    // of them is on screen.
    loads.plan(0, givenDashboard({{29, {{"stress", 40}}}}));
    ASSERT_TRUE(open());
    bus.notify();
    bus.notify();
    ASSERT_EQ(loads.started(), 3u);
    // The newest load, index 2, settles while load 1 is still pending.
    loads.finish(2, givenDashboard({{27, {{"stress", 40}}}, {28, {{"stress", 40}}}, {29, {{"stress", 40}}}}));
    ASSERT_TRUE(h.waitForText(QStringLiteral("3 check-ins in the last 90 days. Last one yesterday.")));
    // The older load now succeeds with two check-ins. Its result must be dropped, or the header
    // would step back from 3 to 2.
    loads.finish(1, givenDashboard({{28, {{"stress", 40}}}, {29, {{"stress", 40}}}}));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !state()->refreshing(); }));
    EXPECT_TRUE(h.hasText(QStringLiteral("3 check-ins in the last 90 days. Last one yesterday.")));
}

TEST_F(DashboardPageTest, FailedFirstLoad_SaysSoThenPullRetries_LaterFailureKeepsTheScreen)
{
    loads.planFailure(0);
    // Capturing has to begin before open(), because the planned failure is logged while the page
    // loads.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[dashboard] load failed: database is locked"), std::string::npos);
    EXPECT_FALSE(h.find(QStringLiteral("loadingIndicator")));
    EXPECT_TRUE(h.hasText(QStringLiteral("Your check-ins could not be opened.")));
    EXPECT_TRUE(h.hasText(QStringLiteral(
        "Velsa couldn't read its store on this computer. Nothing in it was changed or deleted — pull down to try again.")));
    // A failed read must not look like an empty history, so both texts of the empty state have to
    // be absent.
    EXPECT_FALSE(h.hasText(QStringLiteral("No scored check-ins yet.")));
    EXPECT_FALSE(h.hasText(QStringLiteral("Nothing to chart yet. Every check-in you speak adds a day to these panels — a few days in, your usual range starts to take shape.")));

    state()->refresh(); // what pulling the list down does
    loads.finish(1, givenMonth());
    ASSERT_TRUE(h.waitForText(QStringLiteral("Breathing is off your usual")));
    bus.notify();
    // This failure comes after data has been shown, so the page keeps the old content instead of
    // switching to the error text.
    loads.fail(2);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !state()->refreshing(); }));
    EXPECT_TRUE(h.hasText(QStringLiteral("Breathing is off your usual")));
}

TEST_F(DashboardPageTest, NewVisit_ChipsAndRangesReset_OpenedTrackedAgain)
{
    loads.plan(0, givenMonth());
    // Loads are numbered across pages, since both visits share the fixture's loader: the second
    // page's first load is index 1.
    loads.plan(1, givenMonth());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open());
    ASSERT_TRUE(h.click(QStringLiteral("zoneChips.fatigue")));
    ASSERT_TRUE(h.click(QStringLiteral("hourRange.7")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state()->hourRange() == 7; }));
    ASSERT_TRUE(open()); // the shell builds a new page each time the tab is shown
    const std::string log = testing::internal::GetCapturedStderr();
    size_t opened = 0;
    // Searching again from at + 1 steps past the match just counted, so the loop ends once no
    // later entry is found.
    for (size_t at = log.find("insights_opened (engagement)"); at != std::string::npos; at = log.find("insights_opened", at + 1)) ++opened;
    EXPECT_EQ(opened, 2u);
    EXPECT_EQ(state()->zoneKey(), QStringLiteral("stress"));
    EXPECT_EQ(state()->hourKey(), QStringLiteral("breathing"));
    EXPECT_EQ(state()->zoneRange(), 30);
    EXPECT_EQ(state()->hourRange(), 30);
    EXPECT_EQ(state()->recoveryRange(), 30);
    bus.notify();
    // Two visits and one notification make 3. If the first page still listened, the same
    // notification would have started a fourth load.
    EXPECT_EQ(loads.started(), 3u) << "only the shown page listens to the bus";
}
} // namespace
