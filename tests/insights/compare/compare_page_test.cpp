// SPDX-License-Identifier: MIT
// The compare page: its start rule, the picker's list and subtitles, the rows' arrows and
// palettes, and picks that recompute, fail or outlive the page.
#include "insights/compare/compare_page_state.h"
#include "support/json_printer.h"

#include "devtools/checkin_seed.h"
#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "data/repository_test_support.h"
#include "support/page_harness.h"
#include "utils/async/async.h"

#include <QCoroTimer>
#include <QTimeZone>
#include <QQuickItem>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

// Checks the compare page in two ways. The CompareRules tests call the state's helper functions
// directly through the peer, while ComparePageTest opens the real page over seeded check-ins with
// the comparison replaced by a scripted one. Flags on the fixture make that comparison wait, throw
// or return nothing, and a counter shows whether it ran. Page tests create the harness, seed, then
// open, in that order, because seeding writes into the harness's directories and opening needs the
// seeded ids.
struct ComparePageStateTestPeer {
    static constexpr auto _startSide = &ComparePageState::_startSide;
    static constexpr auto _pickerList = &ComparePageState::_pickerList;
    static constexpr auto _subtitle = &ComparePageState::_subtitle;
    static constexpr auto _fmtTime = &ComparePageState::_fmtTime;
    static constexpr auto _rowOf = &ComparePageState::_rowOf;
    static QCoro::Task<> _recompute(ComparePageState &s, HealthObservation after, HealthObservation before)
    {
        return s._recompute(std::move(after), std::move(before));
    }
};

namespace {

// The id also sets the time, one hour later per id, so a higher id is always the newer check-in
// and a list of 5, 4, 3 is newest first.
HealthObservation obs(std::int64_t id, QString description = {})
{
    HealthObservation o;
    o.id = id;
    o.description = std::move(description);
    o.reportedAt = QDateTime::fromSecsSinceEpoch(1772352000 + id * 3600, Qt::UTC);
    return o;
}

// Keeps only the ids, in order, so that a whole list can be compared at once.
std::vector<std::int64_t> ids(const std::vector<HealthObservation> &list)
{
    std::vector<std::int64_t> out;
    for (const auto &o : list) out.push_back(o.id);
    return out;
}

// The flag picks the fallback when the id isn't among the candidates: the last entry for Before,
// the first for After. With 5, 4, 3 and the unknown ids 9 and 8 that gives 3 and 5. A matching id
// is taken as it is, even if Before then turns out newer than After.
TEST(CompareRules, StartSidesWithAndWithoutMatchingIds)
{
    const std::vector<HealthObservation> c{obs(5), obs(4), obs(3)};
    const struct {
        std::int64_t before, after, wantBefore, wantAfter;
    } cases[] = {
        {4, 5, 4, 5}, // both match
        {9, 8, 3, 5}, // neither: last and first
        {5, 3, 5, 3}, // matching ids win over position
    };
    for (const auto &k : cases) {
        EXPECT_EQ(ComparePageStateTestPeer::_startSide(c, k.before, true)->id, k.wantBefore);
        EXPECT_EQ(ComparePageStateTestPeer::_startSide(c, k.after, false)->id, k.wantAfter);
    }
    // With no candidates there is nothing to fall back on, so callers must be ready for an empty
    // result.
    EXPECT_FALSE(ComparePageStateTestPeer::_startSide({}, 1, true));
}

// The id passed in is the one chosen on the other side; leaving it out keeps a check-in from being
// compared with itself. An id that isn't in the list removes nothing, and the order stays the
// same.
TEST(CompareRules, PickerListLeavesOutTheOtherSide)
{
    const std::vector<HealthObservation> c{obs(5), obs(4), obs(3)};
    EXPECT_EQ(ids(ComparePageStateTestPeer::_pickerList(c, 5)), (std::vector<std::int64_t>{4, 3}));
    EXPECT_EQ(ids(ComparePageStateTestPeer::_pickerList(c, 7)), (std::vector<std::int64_t>{5, 4, 3}));
    EXPECT_TRUE(ComparePageStateTestPeer::_pickerList({obs(5)}, 5).empty());
}

// Text longer than 60 UTF-16 units is cut and gets an ellipsis. Blank text becomes empty, but
// other text keeps its outer spaces. The emoji takes two units: after 59 letters it fills units 60
// and 61, so it is dropped whole instead of leaving half a pair; after 58 it ends exactly at 60
// and stays.
TEST(CompareRules, Subtitles)
{
    const QString sixty(60, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one surrogate pair
    const struct {
        QString in, out;
    } cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"  Walk home ", "  Walk home "},
        {sixty, sixty},
        {sixty + "b", sixty + "…"},
        {QString(59, 'a') + emoji + "tail", QString(59, 'a') + "…"}, // the pair straddles the cut
        {QString(58, 'a') + emoji + "tail", QString(58, 'a') + emoji + "…"},
    };
    for (const auto &c : cases) EXPECT_EQ(ComparePageStateTestPeer::_subtitle(c.in), c.out) << c.in.toStdString();
}

// The arrow follows the sign alone and the favourable flag is passed on separately, so a rise can
// be good or bad. Zero counts as not rising and gets the down arrow. The text shows the size
// without a sign: −7 reads "7%".
TEST(CompareRules, RowArrowAndPalette)
{
    const struct {
        DimDelta d;
        const char *arrow, *text;
    } cases[] = {
        {{"Stress", 12, false}, "arrow_up", "12%"},
        {{"Energy", -7, false}, "arrow_down", "7%"},
        {{"Energy", 9, true}, "arrow_up", "9%"},
        {{"Calm", 0, true}, "arrow_down", "0%"},
    };
    for (const auto &c : cases) {
        const QVariantMap row = ComparePageStateTestPeer::_rowOf(c.d);
        EXPECT_EQ(row["arrow"].toString(), c.arrow);
        EXPECT_EQ(row["text"].toString(), c.text);
        EXPECT_EQ(row["favourable"].toBool(), c.d.favourable);
        EXPECT_EQ(row["title"].toString(), QString::fromStdString(c.d.title));
    }
}

TEST(CompareRules, TimesOnATwelveHourClock)
{
    // Pinned to UTC so that the hours in the inputs are also the local hours, wherever the test
    // runs.
    ScopedTimeZone zone{"UTC"};
    const struct {
        const char *at, *text;
    } cases[] = {
        {"2026-03-01T00:05:00Z", "12:05 AM"}, {"2026-03-01T00:40:00Z", "12:40 AM"}, {"2026-03-01T12:05:00Z", "12:05 PM"}, {"2026-03-01T21:07:00Z", "9:07 PM"}};
    for (const auto &c : cases)
        EXPECT_EQ(ComparePageStateTestPeer::_fmtTime(QDateTime::fromString(c.at, Qt::ISODate)), c.text);
}

// The page over seeded check-ins and a scripted comparison.
class ComparePageTest : public ::testing::Test
{
protected:
    // Ids in seeding order, oldest first, so seeded[0] is the 1:00 check-in.
    std::vector<std::int64_t> seeded;
    // When set, each comparison waits for this timer before it answers, which lets a test act in
    // between.
    std::shared_ptr<QTimer> gate;
    // Stays on until the test turns it off; a comparison doesn't reset it. It is checked before
    // noneNext.
    bool throwNext = false;
    bool noneNext = false;
    // Counted on entry, so comparisons that wait, throw or return nothing are included.
    int computes = 0;

    void SetUp() override
    {
        // The function captures the fixture, so TearDown has to take it out again before the
        // fixture is destroyed.
        ComparePageState::setComputeForTest([this](HealthObservation after, HealthObservation before)
                                                -> QCoro::Task<std::optional<LogDelta>> {
            ++computes;
            if (gate) {
                // The local copy keeps the timer alive while the coroutine waits on it, even if
                // the fixture's pointer is replaced or cleared meanwhile.
                std::shared_ptr<QTimer> g = gate;
                co_await *g;
            }
            if (throwNext) throw std::runtime_error("baseline file unreadable");
            if (noneNext) co_return std::nullopt;
            // The figure tells which pair was compared: neighbouring ids give 10, ids two apart
            // give 20. This relies on seeding handing out consecutive ids.
            const int d = int(after.id - before.id) * 10;
            co_return LogDelta{before.id, before.reportedAt, after.id, after.reportedAt, {DimDelta{"Stress", d, d < 0}}, {DimDelta{"Energy", 0, true}}};
        });
    }
    void TearDown() override
    {
        ComparePageState::setComputeForTest(nullptr);
    }

    // One check-in per hour from 1:00 UTC, and only the oldest has a description. The hour is
    // written as a zero plus one digit, so count can be at most 9.
    void seed(PageHarness &h, int count)
    {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i)
            rows.push_back({{"reported_at", QStringLiteral("2026-03-01T0%1:00:00Z").arg(i + 1).toStdString()},
                            {"utc_offset_minutes", 0},
                            {"description", i == 0 ? "Morning walk" : ""}});
        seeded = runTask(seedCheckIns(Json{{"checkins", rows}}, h.dirs().root()));
    }
    // The check-in seeded i-th (0 = oldest) is at 0(i+1):00 UTC.
    static QDateTime seededAt(std::size_t i) { return QDateTime(QDate(2026, 3, 1), QTime(int(i) + 1, 0), Qt::UTC); }
    // Opened as the Today list opens it: the newest against the one before, as Today computed it.
    ::testing::AssertionResult open(PageHarness &h)
    {
        QVariantList candidates;
        // Reversed, because the page expects its candidates newest first.
        for (auto it = seeded.rbegin(); it != seeded.rend(); ++it) candidates << qint64(*it);
        // Needs at least two seeded check-ins; with fewer, the unsigned index would wrap round.
        const std::size_t after = seeded.size() - 1, before = after - 1;
        // Uses the same 10 that the scripted comparison would give for this pair, so only the
        // counter can tell whether the page computed it again.
        const LogDelta today{seeded[before], seededAt(before), seeded[after], seededAt(after), {DimDelta{"Stress", 10, false}}, {DimDelta{"Energy", 0, true}}};
        return h.load("ComparePage", {{"delta", ComparePageState::deltaToVariant(today)}, {"candidateIds", candidates}});
    }
    static ComparePageState *state(PageHarness &h) { return qobject_cast<ComparePageState *>(h.pageState()); }
    // Null while no sheet exists, so callers test for that before they read a property.
    static QObject *sheet(PageHarness &h) { return h.findObject("bottomSheet"); }
};

TEST_F(ComparePageTest, Open_ShowsTodaysComparisonAsItIs_WithoutComputingAgain)
{
    PageHarness h;
    seed(h, 3);
    throwNext = true; // a comparison run now would fail
    ASSERT_TRUE(open(h));
    EXPECT_EQ(computes, 0);
    EXPECT_EQ(state(h)->beforeTime(), QStringLiteral("2:00 AM"));
    EXPECT_EQ(state(h)->afterTime(), QStringLiteral("3:00 AM"));
    EXPECT_TRUE(h.hasText("Stress"));
    EXPECT_TRUE(h.hasText("10%"));
    EXPECT_TRUE(h.hasText("Energy"));
    EXPECT_TRUE(h.hasText("0%"));
    // Both sides are asserted first, since the next lines dereference them.
    ASSERT_TRUE(state(h)->beforeObs() && state(h)->afterObs());
    EXPECT_EQ(state(h)->beforeObs()->id, seeded[1]);
    EXPECT_EQ(state(h)->afterObs()->id, seeded[2]);
}

TEST(CompareRules, DeltaSurvivesThePageRoute_AndAnIncompleteOneIsNone)
{
    const LogDelta delta{4, obs(4).reportedAt, 5, obs(5).reportedAt, {DimDelta{"Stress", -12, true}, DimDelta{"Energy", 7, true}}, {DimDelta{"Fatigue", 0, true}}};
    const auto back = ComparePageState::deltaFromVariant(ComparePageState::deltaToVariant(delta));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->beforeId, 4);
    EXPECT_EQ(back->afterId, 5);
    EXPECT_EQ(back->beforeAt, delta.beforeAt);
    EXPECT_EQ(back->afterAt, delta.afterAt);
    EXPECT_EQ(back->moved, delta.moved);
    EXPECT_EQ(back->steady, delta.steady);
    // As JSON would bring it (numbers as doubles), e.g. from the automation socket.
    QVariantMap fromJson = ComparePageState::deltaToVariant(delta);
    // Ids may arrive as doubles, so the check has to accept any number and not only an integer
    // type.
    fromJson["beforeId"] = 4.0;
    EXPECT_TRUE(ComparePageState::deltaFromVariant(fromJson));
    // Samples one id and one time; a delta lacking either must be refused whole, not filled with
    // defaults.
    for (const char *key : {"beforeId", "afterAt"}) {
        QVariantMap incomplete = ComparePageState::deltaToVariant(delta);
        incomplete.remove(QString::fromLatin1(key));
        EXPECT_FALSE(ComparePageState::deltaFromVariant(incomplete)) << key;
    }
    EXPECT_FALSE(ComparePageState::deltaFromVariant({}));
}

// The list leaves out the other side, so with two check-ins each picker holds a single tile, the
// side already chosen, marked with the check.
TEST_F(ComparePageTest, EachPickerWithTwoCandidatesOffersTheCurrentSide)
{
    PageHarness h;
    seed(h, 2);
    ASSERT_TRUE(open(h));
    EXPECT_TRUE(h.hasText("Compare check-ins"));
    EXPECT_TRUE(h.hasText("BEFORE"));
    EXPECT_TRUE(h.hasText("AFTER"));
    EXPECT_TRUE(h.hasText("Stress"));
    EXPECT_TRUE(h.hasText("10%"));
    const int before = computes;
    for (const char *card : {"beforeCard", "afterCard"}) {
        ASSERT_TRUE(h.click(card));
        ASSERT_TRUE(h.waitPopupOpened("bottomSheet"));
        EXPECT_TRUE(h.hasText(QStringLiteral("Select \"%1\" check-in").arg(card[0] == 'b' ? "Before" : "After")));
        ASSERT_NE(h.find("pickerTile0"), nullptr);
        EXPECT_EQ(h.find("pickerTile1"), nullptr);
        EXPECT_NE(h.find("pickerCheck"), nullptr);
        ASSERT_TRUE(h.click("pickerTile0"));
        // The sheet may be destroyed or merely hidden when it closes; either will do. The next
        // card can only be clicked once it is out of the way.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return !sheet(h) || !sheet(h)->property("visible").toBool(); }));
    }
    EXPECT_EQ(computes, before); // choosing the current side changes nothing
}

TEST_F(ComparePageTest, PickingTheOldestBeforeRecomputes)
{
    PageHarness h;
    seed(h, 3);
    ASSERT_TRUE(open(h));
    const QString oldTime = state(h)->beforeTime();
    ASSERT_TRUE(h.click("beforeCard"));
    ASSERT_TRUE(h.waitPopupOpened("bottomSheet"));
    EXPECT_TRUE(h.hasText("Morning walk"));
    ASSERT_TRUE(h.click("pickerTile1")); // the oldest
    // Waits for the new id and for loading to end, since either alone could be seen before the
    // rows are ready.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return state(h)->beforeObs()->id == seeded[0] && !state(h)->loading(); }));
    EXPECT_NE(state(h)->beforeTime(), oldTime);
    // The ids are now two apart, so the scripted figure is 2 × 10. The page still showing 10%
    // would mean that the old rows were kept.
    EXPECT_TRUE(h.waitForText("20%"));
}

// Both failures must leave the page as it was: the first pass returns no comparison, the second
// throws. The spinner has to stop in either case.
TEST_F(ComparePageTest, UncomparablePickKeepsRowsAndThrowingOneEndsTheSpinner)
{
    PageHarness h;
    seed(h, 3);
    ASSERT_TRUE(open(h));
    const QVariantList rows = state(h)->rows();
    for (bool throws : {false, true}) {
        noneNext = !throws;
        throwNext = throws;
        ASSERT_TRUE(h.click("beforeCard"));
        ASSERT_TRUE(h.waitPopupOpened("bottomSheet"));
        const int before = computes;
        ASSERT_TRUE(h.click("pickerTile1"));
        // Loading is also false before the pick takes effect, so the wait needs the counter as
        // well. Otherwise the checks could pass without a comparison having run.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return computes == before + 1 && !state(h)->loading(); }));
        EXPECT_EQ(state(h)->rows(), rows);
        // The side must not move to the picked check-in either, or the card's time would no longer
        // belong to the rows shown.
        EXPECT_EQ(state(h)->beforeObs()->id, seeded[1]);
        EXPECT_TRUE(h.waitForText("BEFORE"));
        // The second pass opens the sheet again, so the first one has to be gone.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return !sheet(h) || !sheet(h)->property("visible").toBool(); }));
    }
}

TEST_F(ComparePageTest, ClosingDuringARecomputeDropsTheAnswer)
{
    gate = std::make_shared<QTimer>();
    gate->setSingleShot(true);
    // Long enough never to fire on its own during the test; the comparison stays suspended until
    // the timer is restarted below.
    gate->start(std::chrono::hours(1));
    auto *state = new ComparePageState;
    state->start(LogDelta{4, obs(4).reportedAt, 5, obs(5).reportedAt, {}, {}}, {obs(5), obs(4), obs(3)});
    bool finished = false;
    // The pointers are passed as parameters, which are copied into the coroutine's frame. Captures
    // would live in the temporary lambda, which is gone by the time the coroutine resumes.
    spawn([](ComparePageState *s, bool *done) -> QCoro::Task<> {
        co_await ComparePageStateTestPeer::_recompute(*s, obs(5), obs(3));
        *done = true;
    }(state, &finished),
          "test");
    // Shows that the recompute has begun and is waiting at the gate, so the delete really falls in
    // the middle of it.
    EXPECT_TRUE(state->loading());
    delete state;
    // Restarted with zero delay, the timer fires once the event loop runs. The comparison then
    // answers to a state that no longer exists.
    gate->start(0);
    // The flag is set only after _recompute returns, so reaching it shows that the late answer
    // neither hung nor threw.
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return finished; }));
}

} // namespace
