// SPDX-License-Identifier: MIT
// The dashboard's state without a window: header, title, dial and recovery texts.
#include "insights/dashboard/dashboard_test_support.h"
#include "data/log_change_bus.h"
#include "insights/charts/zone_chart_painter.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
class DashboardStateTest : public ::testing::Test
{
protected:
    // The tests hold their page in a local variable, so it is destroyed before the loader hook,
    // the bus and the pinned clock.
    PinnedDashNow pin;
    ManualLoads loads;
    LogChangeBus bus;

    std::unique_ptr<DashboardPageState> givenOpenPage()
    {
        // The bus is set before start(), and start() begins load 0 before it returns. Tests rely
        // on that when they call finish(0) straight away, since ManualLoads throws for a load that
        // has not started.
        auto page = std::make_unique<DashboardPageState>();
        page->setBus(&bus);
        page->start();
        return page;
    }
    // Waits up to 5 seconds while running the event loop, so that work queued by a settled load
    // can reach the page. It returns false on timeout.
    static bool settle(const std::function<bool()> &until) { return QTest::qWaitFor(until, 5000); }
};

TEST(DashboardTexts, DialBadgesComparisonAgoAndTitles)
{
    PinnedDashNow pin;
    // The three numbers are the value, the usual and the difference. The difference is rounded by
    // itself: 8.4 gives +8, whereas subtracting the rounded 42 from the rounded 51 would give 9.
    EXPECT_EQ(DashboardPageState::comparisonLine({"stress", "Stress", 50.6, 42.2, 8.4, 2}), QStringLiteral("+8 vs usual 42"));
    // The sign comes from the unrounded difference, so -0.3 keeps its minus (U+2212, not a hyphen)
    // even though the number shown is 0.
    EXPECT_EQ(DashboardPageState::comparisonLine({"stress", "Stress", 49.7, 50, -0.3, 0}), QStringLiteral("\u22120 vs usual 50"));
    // A half rounds up here: 2.5 becomes 3, not the even neighbour 2.
    EXPECT_EQ(DashboardPageState::comparisonLine({"stress", "Stress", 52.5, 50, 2.5, 0}), QStringLiteral("+3 vs usual 50"));
    struct Ago {
        // Counted back from kDashNow, so a negative value lies in the future: -5 is 17:00 on the
        // same day and still reads "today". The limit for days is a calendar one too: 24 * 29 + 11
        // hours back is 01:00 on 2 March, 29 days ago, while two hours earlier is 23:00 on 1
        // March, the 30th day, and reads "over a month ago".
        double hours;
        const char *text;
    };
    // Calendar days before noon on 31 March: 13 hours back is yesterday evening.
    for (const Ago a : {Ago{11, "today"}, Ago{13, "yesterday"}, Ago{25, "yesterday"}, Ago{24 * 5 + 1, "5 days ago"},
                        Ago{24 * 29 + 11, "29 days ago"}, Ago{24 * 29 + 13, "over a month ago"}, Ago{-5, "today"}})
        EXPECT_EQ(DashboardPageState::_ago(kDashNow.addSecs(qint64(-a.hours * 3600))), QString::fromLatin1(a.text)) << a.hours;
    EXPECT_EQ(DashboardPageState::_ago(std::nullopt), QStringLiteral("never"));
    // The last number is the level. Only the two markers at level 2 are counted; fatigue at level
    // 1 is left out.
    EXPECT_EQ(DashboardPageState::titleFor({{"stress", "Stress", 0, 0, 0, 2}, {"energy", "Energy", 0, 0, 0, 2}, {"fatigue", "Fatigue", 0, 0, 0, 1}}),
              QStringLiteral("2 markers are off your usual"));
    DashboardSource one = givenDashboard({{29, {{"stress", 40}}}});
    EXPECT_EQ(DashboardPageState::headerLineFor(&one), QStringLiteral("1 check-ins in the last 90 days. Last one yesterday."));
}

TEST_F(DashboardStateTest, DialLooksByLevelAndDirection)
{
    // Stress up and confidence up, both far: stress is "Worth a look", confidence "Improving".
    std::vector<GivenDay> days;
    // Days 0 to 12 swing between 48 and 52, and days 13 to 19 are the seven far ones at 70 and 75.
    for (int d = 0; d < 20; ++d)
        days.push_back({d, {{"stress", d >= 13 ? 70.0 : 50.0 + (d % 2 ? 2 : -2)}, {"confidence", d >= 13 ? 75.0 : 50.0 + (d % 2 ? 2 : -2)}}});
    auto page = givenOpenPage();
    loads.finish(0, givenDashboard(days));
    ASSERT_TRUE(settle([&] { return !page->loading(); }));
    const QVariantList dials = page->dials();
    // Energy and fatigue have no readings in this history, so they get no dial, and stress comes
    // before confidence.
    ASSERT_EQ(dials.size(), 2);
    const QVariantMap stress = dials[0].toMap(), confidence = dials[1].toMap();
    EXPECT_EQ(stress[QStringLiteral("badge")].toString(), QStringLiteral("Worth a look"));
    EXPECT_EQ(stress[QStringLiteral("border")].value<QColor>(), QColor::fromRgba(0xFFFCD34D));
    EXPECT_EQ(stress[QStringLiteral("value")].toString(), QStringLiteral("70"));
    // The difference is 70 less the usual 50. The usual has not been pulled up by the last week.
    EXPECT_EQ(stress[QStringLiteral("comparison")].toString(), QStringLiteral("+20 vs usual 50"));
    EXPECT_EQ(confidence[QStringLiteral("badge")].toString(), QStringLiteral("Improving"));
    EXPECT_EQ(confidence[QStringLiteral("badgeText")].value<QColor>(), QColor::fromRgba(0xFF0B5048));
    // The title counts distance from the usual, not whether the change is welcome, so the
    // improving confidence is counted along with stress.
    EXPECT_EQ(page->title(), QStringLiteral("2 markers are off your usual"));
}

TEST_F(DashboardStateTest, RecoverySectionTextsAndLegend)
{
    std::vector<GivenDay> days;
    // One check-in with a stress spike that settles one window later.
    DashboardSource s = givenDashboard({{29, {{"stress", 40}}, 6}});
    // Window 2 rises from 40 to 80 and window 3 is back at 40. Windows are 10,000 ms apart, so the
    // spike settles in one step, the 10 seconds that the text below names as the fastest
    // measurable.
    s.windows[2].markers[0] = 80;
    auto page = givenOpenPage();
    loads.finish(0, std::move(s));
    ASSERT_TRUE(settle([&] { return !page->loading(); }));
    ASSERT_TRUE(page->hasRecovery());
    EXPECT_EQ(page->recoveryText(),
              QStringLiteral("Everyone spikes. The trainable part is how fast the voice settles back to its own baseline. All 1 spike "
                             "from this run in one bar, sorted by how long they took to come down. About 10 seconds is the fastest "
                             "these check-ins can measure, so the first segment means \"at least that fast\". That floor is yours, "
                             "not a fixed number."));
    const QVariantList legend = page->recoveryLegend();
    // The legend keeps its five entries even when most of them hold no spikes.
    ASSERT_EQ(legend.size(), 5);
    // The single spike falls in the first, fastest segment, which therefore has the whole share.
    EXPECT_EQ(legend[0].toMap()[QStringLiteral("pct")].toString(), QStringLiteral("100%"));
    EXPECT_EQ(legend[1].toMap()[QStringLiteral("swatch")].value<QColor>(), QColor::fromRgba(0xFFF1ECE2));
    // An empty segment still shows its count, and the leading space is part of the text.
    EXPECT_EQ(legend[4].toMap()[QStringLiteral("count")].toString(), QStringLiteral(" (0)"));
}
} // namespace

namespace {
TEST_F(DashboardStateTest, NewerLoadFailsAroundTheFirstSuccess_TheSuccessfulOneIsShown)
{
    // Runs both orders: the older load succeeds before the newer one fails, and after it.
    for (bool successFirst : {true, false}) {
        // Hides the fixture's loader and replaces its hook, so that load numbers start from 0
        // again in each round. The page is declared after it and is therefore destroyed first.
        ManualLoads loads;
        auto page = givenOpenPage();
        bus.notify(); // a check-in saved while the first load runs
        // Also shows that the page of the previous round no longer listens to the shared bus, as
        // its reload would make this 3.
        ASSERT_EQ(loads.started(), 2u);

        if (successFirst) loads.finish(0, givenDashboard({{28, {{"stress", 40}}}, {29, {{"stress", 40}}}}));
        loads.fail(1);
        if (!successFirst) loads.finish(0, givenDashboard({{28, {{"stress", 40}}}, {29, {{"stress", 40}}}}));
        ASSERT_TRUE(settle([&] { return !page->refreshing(); }));

        // A newer load replaces an older one only by succeeding. Since load 1 failed, the result
        // of load 0 still counts although it was started earlier.
        EXPECT_TRUE(page->hasData()) << successFirst;
        EXPECT_FALSE(page->loadFailed()) << successFirst;
        EXPECT_EQ(page->headerLine(), QStringLiteral("2 check-ins in the last 90 days. Last one yesterday.")) << successFirst;
    }
}

TEST_F(DashboardStateTest, EveryLoadFails_SaysTheCheckInsCouldNotBeOpenedOnlyOnceNoneIsLeft)
{
    auto page = givenOpenPage();
    bus.notify();
    // The newer load fails while load 0 is pending, so the page must go on waiting and not report
    // an error yet.
    loads.fail(1);
    ASSERT_TRUE(settle([&] { return page->refreshing(); }));
    EXPECT_TRUE(page->loading()) << "the first load may still bring data";
    EXPECT_FALSE(page->loadFailed());
    // With this the last pending load is gone and none brought data, which is the point where the
    // failure may be shown.
    loads.fail(0);
    ASSERT_TRUE(settle([&] { return !page->refreshing(); }));
    EXPECT_FALSE(page->loading());
    EXPECT_TRUE(page->loadFailed());
    EXPECT_FALSE(page->hasData());
    EXPECT_EQ(page->headerLine(), QStringLiteral("Your check-ins could not be opened."));
}
} // namespace
