// SPDX-License-Identifier: MIT
// The list state without a window: overlapping loads, a failed first load, and deleting a
// check-in whose clip is playing.
#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/repository_test_support.h"
#include "pages/check_in_list_state.h"
#include "platform/audio/audio_player_fake.h"
#include "services/clips/voice_clip_playback_controller.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace {
// A list whose reads of check-ins wait until the test releases them, one gate per load.
class GatedList : public CheckInListState
{
public:
    // One held read. The coroutine in _fetch suspends on waiters while open is false; rows and
    // fail then decide whether it returns or throws.
    struct Gate {
        Waiters waiters;
        bool open = false;
        std::vector<HealthObservation> rows;
        bool fail = false;
    };
    // The n-th call of _fetch takes the n-th gate, so the order of the nextGate calls fixes which
    // load gets which rows. A test must queue a gate before the load that uses it starts.
    std::deque<std::shared_ptr<Gate>> gates;
    std::shared_ptr<Gate> nextGate()
    {
        gates.push_back(std::make_shared<Gate>());
        return gates.back();
    }
    // The outcome is stored before open is set and the waiters are woken, because a resumed _fetch
    // reads fail and rows straight away. A gate may also be released before its load starts.
    static void release(const std::shared_ptr<Gate> &gate, std::vector<HealthObservation> rows, bool fail = false)
    {
        gate->rows = std::move(rows);
        gate->fail = fail;
        gate->open = true;
        gate->waiters.wakeAll();
    }

protected:
    QCoro::Task<std::vector<HealthObservation>> _fetch() override
    {
        // The counter moves on before the wait, so a second load that starts meanwhile takes the
        // next gate. The local shared_ptr keeps the gate alive across the suspension, and at()
        // throws when a load has no gate.
        std::shared_ptr<Gate> gate = gates.at(_fetches++);
        // A gate that is already open is passed without waiting, which lets a test finish a reload
        // with runTask alone.
        if (!gate->open) co_await gate->waiters.wait();
        if (gate->fail) throw std::runtime_error("database is locked");
        co_return std::vector<HealthObservation>(gate->rows);
    }

private:
    std::size_t _fetches = 0;
};

// The rows share one time, so the ids are what tells them apart.
HealthObservation checkIn(std::int64_t id)
{
    HealthObservation o;
    o.id = id;
    o.reportedAt = QDateTime::fromString(QStringLiteral("2026-03-05T09:00:00Z"), Qt::ISODate);
    return o;
}

// Reads the ids back from the cards, so the checks cover what is shown and in which order.
std::vector<std::int64_t> shownIds(const CheckInListState &list)
{
    std::vector<std::int64_t> ids;
    for (const QVariant &card : list.cards()) ids.push_back(card.toMap().value("id").toLongLong());
    return ids;
}
} // namespace

class CheckInListStateTest : public RepositoryTest
{
};

TEST_F(CheckInListStateTest, OverlappingLoads_OnlyTheLatestStartedIsApplied)
{
    GatedList list;
    auto first = list.nextGate();
    auto second = list.nextGate();
    bool firstDone = false, secondDone = false;
    // The list and the flag are passed as parameters, not captured: parameters are copied into the
    // coroutine frame, while the closure is a temporary that dies with this statement.
    spawn([](CheckInListState *l, bool *done) -> QCoro::Task<> { co_await l->reload(); *done = true; }(&list, &firstDone), "test");
    spawn([](CheckInListState *l, bool *done) -> QCoro::Task<> { co_await l->reload(); *done = true; }(&list, &secondDone), "test");

    // The later load (after a delete of 2) finishes first; the older one, still holding 2, last.
    GatedList::release(second, {checkIn(3), checkIn(1)});
    ASSERT_TRUE(pumpUntil([&] { return secondDone; }));
    EXPECT_EQ(shownIds(list), (std::vector<std::int64_t>{3, 1}));
    // The first load is still suspended here, so loading must end with the latest started load and
    // not wait for the older one.
    EXPECT_FALSE(list.loading());
    GatedList::release(first, {checkIn(3), checkIn(2), checkIn(1)});
    ASSERT_TRUE(pumpUntil([&] { return firstDone; }));
    EXPECT_EQ(shownIds(list), (std::vector<std::int64_t>{3, 1})) << "a stale load brought back a deleted check-in";
}

TEST_F(CheckInListStateTest, FailedFirstLoad_SaysSoUntilALoadSucceeds_LaterFailureKeepsWhatWasShown)
{
    GatedList list;
    GatedList::release(list.nextGate(), {}, /*fail=*/true);
    runTask(list.reload());
    EXPECT_FALSE(list.loading());
    EXPECT_TRUE(list.loadFailed()) << "a failed read is not an empty day";
    EXPECT_EQ(list.count(), 0);

    GatedList::release(list.nextGate(), {checkIn(4)});
    runTask(list.reload());
    EXPECT_FALSE(list.loadFailed());
    GatedList::release(list.nextGate(), {}, /*fail=*/true);
    runTask(list.reload());
    // The third load fails after a success: card 4 stays, and loadFailed stays false because there
    // is something to show.
    EXPECT_EQ(shownIds(list), (std::vector<std::int64_t>{4}));
    EXPECT_FALSE(list.loadFailed());
}

TEST_F(CheckInListStateTest, NewerLoadFailsAroundAnOlderSuccess_TheOlderOneIsShown)
{
    // Here the newer load fails, so the older rows count, whichever of the two is released first.
    // Only a newer success makes an older result stale.
    for (bool olderFinishesFirst : {true, false}) {
        GatedList list;
        auto older = list.nextGate();
        auto newer = list.nextGate();
        bool olderDone = false, newerDone = false;
        spawn([](CheckInListState *l, bool *done) -> QCoro::Task<> { co_await l->reload(); *done = true; }(&list, &olderDone), "test");
        spawn([](CheckInListState *l, bool *done) -> QCoro::Task<> { co_await l->reload(); *done = true; }(&list, &newerDone), "test");

        if (olderFinishesFirst) GatedList::release(older, {checkIn(2), checkIn(1)});
        GatedList::release(newer, {}, /*fail=*/true);
        if (!olderFinishesFirst) GatedList::release(older, {checkIn(2), checkIn(1)});
        ASSERT_TRUE(pumpUntil([&] { return olderDone && newerDone; }));

        EXPECT_EQ(shownIds(list), (std::vector<std::int64_t>{2, 1})) << olderFinishesFirst;
        EXPECT_FALSE(list.loadFailed()) << olderFinishesFirst;
        EXPECT_FALSE(list.loading()) << olderFinishesFirst;
    }
}

TEST_F(CheckInListStateTest, DeletingTheCheckInWhosClipPlays_StopsPlayback)
{
    const QString clip = givenClipFile(QStringLiteral("a.wav"));
    const std::int64_t id = givenCheckIn({.reportedAt = "2026-03-05T09:00:00.000Z", .clipPath = clip.toStdString()});
    auto player = std::make_unique<FakeAudioPlayer>();
    VoiceClipPlaybackController playback(std::move(player));
    CheckInListState::setPlaybackForTest(&playback);
    runTask(playback.play(clip));
    ASSERT_EQ(playback.currentPath(), clip);

    GatedList list;
    HealthObservation o = checkIn(id);
    o.voiceClipPath = clip;
    GatedList::release(list.nextGate(), {o});
    runTask(list.reload());
    // This open, empty gate is ready for a load that the deletion starts; without it gates.at
    // would throw.
    GatedList::release(list.nextGate(), {});

    // A requested dialog is answered with true inside the signal handler, so deleteCheckIn can run
    // to its end without a window.
    auto conn = QObject::connect(&UiPrompts::instance(), &UiPrompts::dialogRequested,
                                 [](int promptId, const QVariantMap &) { UiPrompts::instance().resolve(promptId, QVariant(true)); });
    UiPrompts::instance().attachHost();
    runTask(list.deleteCheckIn(id));
    QObject::disconnect(conn);
    UiPrompts::instance().detachHost();
    // The override is static and points at a local controller, so it is cleared before the
    // controller goes out of scope.
    CheckInListState::setPlaybackForTest(nullptr);

    EXPECT_FALSE(playback.currentPath());
    EXPECT_EQ(list.count(), 0);
    // The list was fed through gates, so the real table is read as well to show that the row
    // itself is gone.
    EXPECT_FALSE(runTask(HealthItemsRepository().fetchObservationById(id)));
}
