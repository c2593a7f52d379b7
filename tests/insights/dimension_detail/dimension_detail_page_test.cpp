// SPDX-License-Identifier: MIT
// The dimension detail page over scripted reads: what each state shows, and the cycle switch
// when reloads finish out of order.
#include "insights/dimension_detail/dimension_detail_page_state.h"

#include "support/page_harness.h"
#include "insights/charts/dash_canvas.h"

#include <QAccessible>
#include <QCoroTimer>
#include <QQuickItem>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

DimensionResult reading(std::optional<double> score, std::vector<std::string> drivers)
{
    // Only the score and the drivers vary between tests; the texts are the ones the page is
    // expected to show.
    return {"Stress", score, "up", "Higher than usual", "Your stress ran higher than usual.", std::move(drivers)};
}

DimensionCycle cycleWith(TrendCycle view, int key)
{
    DimensionCycle c;
    c.cycle = view;
    // Hours run from 0 to 23, weekdays from 1 to 7 and days of the month from 1 to 31.
    const int first = view == TrendCycle::day ? 0 : 1;
    const int last = view == TrendCycle::day ? 23 : view == TrendCycle::week ? 7
                                                                             : 31;
    // Exactly one bucket, the one at key, has a value (0.6) and its flag set. The rest stay empty,
    // so the summaries can say "only at ... so far".
    for (int k = first; k <= last; ++k) c.buckets.push_back({k, k == key ? std::optional(0.6) : std::nullopt, k == key});
    c.mean = 0.6;
    return c;
}

// Reads answer from the script; a cycle read for a gated view waits until its gate is opened.
struct Script {
    // An empty optional makes the current read throw, which stands for a store that cannot be
    // read.
    std::optional<DimensionResult> current = reading(0.7, {"Faster speech", "Tighter pitch"});
    bool failCycle = false;
    std::map<TrendCycle, std::shared_ptr<QTimer>> gates;
    // Counted when a read begins, so a read waiting at its gate or about to fail is already
    // included.
    std::map<TrendCycle, int> cycleReads;
    int currentReads = 0;

    void gate(TrendCycle c)
    {
        auto t = std::make_shared<QTimer>();
        t->setSingleShot(true);
        // The timer must be running for the gate to hold, as QCoro does not wait on an inactive
        // timer. An hour is far longer than any test takes, so in practice open() is what ends the
        // wait.
        t->start(std::chrono::hours(1));
        gates[c] = t;
    }
    // Restarts the timer with 0 ms, so the waiting read resumes on a later pass of the event loop
    // and not inside this call. at() throws for a view that was never gated.
    void open(TrendCycle c) { gates.at(c)->start(0); }

    DetailReads reads()
    {
        // The lambdas capture the script by address and look at it when they run, so a test can
        // change gates and failures after the page has loaded.
        return {
            [this](std::string key) -> QCoro::Task<DimensionResult> {
                ++currentReads;
                if (key == "nope") throw std::invalid_argument("Unknown dimension: nope");
                if (!current) throw std::runtime_error("disk gone");
                co_return DimensionResult(*current);
            },
            [this](std::string, TrendCycle c) -> QCoro::Task<DimensionCycle> {
                ++cycleReads[c];
                if (auto it = gates.find(c); it != gates.end()) {
                    // A copy of the pointer keeps the timer alive while the read is suspended,
                    // even if the map entry is replaced.
                    std::shared_ptr<QTimer> t = it->second;
                    co_await *t;
                }
                // The day view is spared, so the page's first load still succeeds and there is a
                // chart to keep when a later switch fails.
                if (failCycle && c != TrendCycle::day) throw std::runtime_error("cycle read failed");
                // Hour 9 for the day view and bucket 3 for the others, which the week summary
                // reads as Wednesday.
                co_return cycleWith(c, c == TrendCycle::day ? 9 : 3);
            },
            [](std::string) -> QCoro::Task<DimensionProgression> {
                DimensionProgression p;
                // A single bucket, which is why the page shows "Building your trend — keep
                // logging".
                p.buckets = {{MicroInstant{}, 0.5, 1}};
                co_return p;
            },
        };
    }
};

class DetailPage : public ::testing::Test
{
protected:
    Script script;
    void SetUp() override
    {
        // The repository passed in is ignored, so the page reads from the script alone.
        DimensionDetailPageState::setReadsForTest([this](HealthItemsRepository) { return script.reads(); });
    }
    // The hook captures the fixture, so it is removed before the fixture and its script are
    // destroyed.
    void TearDown() override { DimensionDetailPageState::setReadsForTest(nullptr); }
};

// Depth-first search over visual children, returning the first match or null. It reaches items
// that QObject's own child search can miss, because a visual parent need not be the QObject
// parent.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

TEST_F(DetailPage, SpinnerAndEmptyTitleUntilTheReadsLand)
{
    // Holding the day view keeps the first load unfinished, so the state in between can be
    // checked.
    script.gate(TrendCycle::day);
    DimensionDetailPageState state;
    state.setDimensionKey("stress");
    // QML calls this once the properties are set. Here the test does it by hand, so the key has to
    // be given first.
    state.componentComplete();
    EXPECT_TRUE(state.loading());
    EXPECT_TRUE(state.title().isEmpty());
    // Empty means that the reads brought nothing, so it must stay false while they are still
    // running.
    EXPECT_FALSE(state.empty());
    script.open(TrendCycle::day);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state.loaded(); }));
    EXPECT_EQ(state.title(), "Stress");
    EXPECT_FALSE(state.empty());
    EXPECT_EQ(state.cycleView(), "day");
}

TEST_F(DetailPage, ShowsReadingProgressionToggleChartAndDrivers)
{
    PageHarness h;
    ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "stress"}}));
    for (const char *text : {"Stress", "Your stress ran higher than usual.", "Higher than usual", "Day", "Week", "Month",
                             "You", "Your baseline", "What's been shaping it", "Faster speech", "Tighter pitch",
                             "Building your trend — keep logging"})
        EXPECT_TRUE(h.hasText(text)) << text;
    EXPECT_FALSE(h.hasText("Your usual range"));
    EXPECT_FALSE(h.hasText("No data yet."));
}

// Each chart is heard by its one-sentence summary; the page opens with the focus on the back pill.
TEST_F(DetailPage, ChartsAreHeardByTheirSummaries_FocusStartsOnBack)
{
    PageHarness h;
    ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "stress"}}));
    auto *state = qobject_cast<DimensionDetailPageState *>(h.pageState());
    ASSERT_NE(state, nullptr);
    // Scores run from 0 to 1 and are spoken out of 100: the bucket at hour 9 holds 0.6 and the
    // mean is 0.6, so both read 60.
    EXPECT_EQ(state->cycleSummary(), "Stress by hour of the day: only at 9am so far (60); your baseline 60.");
    EXPECT_EQ(state->ringSummary(), "Score 70 out of 100.");
    // Only the beginning is compared, because the date that follows comes from a
    // default-constructed instant.
    EXPECT_TRUE(state->progressionSummary().startsWith("Stress, daily average on ")) << state->progressionSummary().toStdString();
    const struct {
        const char *item;
        QAccessible::Role role;
        QString name;
    } charts[] = {{"cycleChart", QAccessible::Chart, state->cycleSummary()},
                  {"progressionChart", QAccessible::Chart, state->progressionSummary()},
                  {"scoreRing", QAccessible::Graphic, state->ringSummary()}};
    for (const auto &c : charts) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(h.find(c.item));
        ASSERT_NE(a, nullptr) << c.item;
        EXPECT_EQ(a->role(), c.role) << c.item;
        EXPECT_EQ(a->text(QAccessible::Name), c.name) << c.item;
    }
    EXPECT_TRUE(PageHarness::pumpUntil([&] { return h.find("backPill")->hasActiveFocus(); }));

    // Called by name through the meta-object, as QML would reach it. The wait below proves that
    // the call got through, since its return value is not checked.
    h.pageState()->metaObject()->invokeMethod(h.pageState(), "setCycle", Q_ARG(QString, QStringLiteral("week")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state->cycleSummary().startsWith("Stress by day of the week"); }));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(h.find("cycleChart"))->text(QAccessible::Name),
              "Stress by day of the week: only on Wednesday so far (60); your baseline 60.");
}

TEST_F(DetailPage, NoDataYetForAnUnknownKeyOrAFailedRead)
{
    {
        // The inner block destroys this harness before the second one is created.
        PageHarness h;
        ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "nope"}}));
        EXPECT_TRUE(h.hasText("No data yet."));
        EXPECT_TRUE(h.pageState()->property("title").toString().isEmpty());
        // The view toggle is hidden as well, not just the chart.
        EXPECT_FALSE(h.hasText("Day"));
    }
    // Now the key is valid but the read itself fails; the page shows the same text for both cases.
    script.current.reset();
    PageHarness h;
    ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "stress"}}));
    EXPECT_TRUE(h.hasText("No data yet."));
    EXPECT_TRUE(h.pageState()->property("title").toString().isEmpty());
}

TEST_F(DetailPage, ChosenViewWinsWhenReloadsFinishOutOfOrder)
{
    PageHarness h;
    ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "stress"}}));
    auto *state = qobject_cast<DimensionDetailPageState *>(h.pageState());
    const auto headline = state->headline();
    // The gates are set after the page has loaded, so they hold back only the reads started by the
    // two taps.
    script.gate(TrendCycle::week);
    script.gate(TrendCycle::month);
    ASSERT_TRUE(h.click("range_week"));
    ASSERT_TRUE(h.click("range_month"));
    EXPECT_EQ(state->cycleView(), "month");
    EXPECT_EQ(state->cycleData()->cycle, TrendCycle::day); // the previous chart stays meanwhile
    // Month was chosen last but is answered first; the week read, already out of date, finishes
    // after it.
    script.open(TrendCycle::month);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state->cycleData()->cycle == TrendCycle::month; }));
    script.open(TrendCycle::week);
    // A single-shot timer turns inactive when it fires, so this shows that the week gate has
    // opened. The extra processEvents() lets the resumed read deliver its result, which must then
    // be ignored.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return !script.gates.at(TrendCycle::week)->isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(state->cycleData()->cycle, TrendCycle::month);
    EXPECT_EQ(state->cycleView(), "month");
    EXPECT_EQ(state->headline(), headline);
    // Switching views reads the cycle again but not the current reading, so the headline cannot
    // change either.
    EXPECT_EQ(script.currentReads, 1);

    // The chosen view again reads nothing.
    ASSERT_TRUE(h.click("range_month"));
    EXPECT_EQ(script.cycleReads[TrendCycle::month], 1);
}

TEST_F(DetailPage, FailedReloadKeepsThePreviousChart)
{
    script.failCycle = true;
    PageHarness h;
    ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "stress"}}));
    auto *state = qobject_cast<DimensionDetailPageState *>(h.pageState());
    const auto before = state->cycleData();
    ASSERT_TRUE(h.click("range_week"));
    // The count rises at the start of the read, before it throws, so events are processed once
    // more to let the failure arrive.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return script.cycleReads[TrendCycle::week] == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(state->cycleData(), before);
    // The chosen view moves to week although the chart still holds the day data: the choice does
    // not depend on the read succeeding.
    EXPECT_EQ(state->cycleView(), "week");
    EXPECT_FALSE(h.hasText("No data yet."));
}

TEST_F(DetailPage, ReadingWithoutScoreOrDrivers)
{
    script.current = reading(std::nullopt, {});
    PageHarness h;
    ASSERT_TRUE(h.load("DimensionDetailPage", {{"dimensionKey", "stress"}}));
    EXPECT_FALSE(h.hasText("What's been shaping it"));
    auto *ring = qobject_cast<DashCanvas *>(findItem(h.page(), "scoreRing"));
    ASSERT_NE(ring, nullptr);
    // The canvas lays out some time after the page has loaded, and its display list says nothing
    // until then.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return ring->layoutCount() > 0; }));
    // Without a score no path is drawn for the ring, and a single rectangle is all that remains.
    EXPECT_TRUE(ring->displayList().all<PathOp>().empty());
    EXPECT_EQ(ring->displayList().all<RectOp>().size(), 1u);
}

} // namespace
