// SPDX-License-Identifier: MIT
#include "utils/async/async.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

// Runs coroutine helpers on a real event loop and checks how many runs they start and how each
// run's outcome reaches those waiting. A QCoro task runs as soon as it is called, up to its first
// suspension, so calls made back to back overlap before the loop turns. `runTask` drives one task
// to its end, while `pumpUntil` turns the loop until a condition holds. The later tests hold a run
// at a `Waiters` gate, so the test rather than a timer decides when it ends. Counters captured by
// reference tell a shared run from a fresh one.
TEST(SharedRequestTest, Run_OverlappingCallers_ShareOneRun)
{
    SharedRequest<int> request;
    int starts = 0;
    auto start = [&]() -> QCoro::Task<int> {
        ++starts;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return 42;
    };
    auto both = [&]() -> QCoro::Task<int> {
        // Both calls come before either await. Awaiting `a` first would let the run end, and the
        // second call would then start its own. Shared, the sum is 42 + 42 = 84 with one start.
        auto a = request.run(start);
        auto b = request.run(start);
        co_return (co_await a) + (co_await b);
    };
    EXPECT_EQ(runTask(both()), 84);
    EXPECT_EQ(starts, 1);
    // The run is forgotten when it ends: the next call starts again.
    EXPECT_EQ(runTask(request.run(start)), 42);
    EXPECT_EQ(starts, 2);
}

TEST(SharedRequestTest, Run_Error_ReachesEveryCallerAndNextCallRetries)
{
    SharedRequest<int> request;
    int starts = 0;
    auto failing = [&]() -> QCoro::Task<int> {
        ++starts;
        // Suspending before the throw lets the second caller join while the run is still under
        // way, so one error has two waiters.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw std::runtime_error("boom");
    };
    auto both = [&]() -> QCoro::Task<int> {
        auto a = request.run(failing);
        auto b = request.run(failing);
        // Separate try blocks are needed: in a shared one the throw from `a` would skip the await
        // of `b`, and the count would stop at 1.
        int errors = 0;
        try {
            co_await a;
        } catch (const std::runtime_error &) {
            ++errors;
        }
        try {
            co_await b;
        } catch (const std::runtime_error &) {
            ++errors;
        }
        co_return errors;
    };
    EXPECT_EQ(runTask(both()), 2);
    EXPECT_EQ(starts, 1);
    // A failure is not remembered: this call runs `failing` a second time instead of repeating the
    // stored error.
    EXPECT_THROW(runTask(request.run(failing)), std::runtime_error);
    EXPECT_EQ(starts, 2);
}

TEST(SharedRequestTest, Run_KeepResult_StartsOnce)
{
    SharedRequest<int> request(/*keepResult=*/true);
    int starts = 0;
    // Ends without suspending, so the second call comes after the run is over. Sharing an
    // overlapping run can't explain a count of 1; the kept result must.
    auto start = [&]() -> QCoro::Task<int> { ++starts; co_return 7; };
    EXPECT_EQ(runTask(request.run(start)), 7);
    EXPECT_EQ(runTask(request.run(start)), 7);
    EXPECT_EQ(starts, 1);
}

TEST(SingleFlightTest, Request_DuringRun_CollapsesIntoOneFollowUp)
{
    int passes = 0;
    SingleFlight flight([&]() -> QCoro::Task<> {
        ++passes;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    });
    auto burst = [&]() -> QCoro::Task<> {
        // The first request starts pass 1 at once. The other two arrive while it sleeps and share
        // pass 2, so three requests make two passes.
        auto first = flight.request();
        auto second = flight.request();
        auto third = flight.request();
        co_await first;
        co_await second;
        co_await third;
    };
    runTask(burst());
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(flight.running());
    // With nothing under way, a request gets a pass of its own: 2 becomes 3.
    runTask(flight.request());
    EXPECT_EQ(passes, 3);
}

// A pause raises `stopping` for the pass under way, ends when it has ended, starts none while it
// lasts, and gives the requests made meanwhile one pass when it is resumed.
TEST(SingleFlightTest, Pause_KeepsPassesFromBeginningUntilResumed)
{
    int passes = 0;
    Waiters gate;
    SingleFlight flight([&]() -> QCoro::Task<> {
        ++passes;
        co_await gate.wait();
    });
    spawn(flight.request(), "first");
    // Checked without turning the loop: the pass has to begin inside `request()` itself.
    ASSERT_EQ(passes, 1);
    bool paused = false;
    // The flight and the flag are parameters, not captures. The lambda is a temporary that is gone
    // after this statement, while parameters live on in the coroutine's frame.
    spawn([](SingleFlight &f, bool &done) -> QCoro::Task<> {
        co_await f.pause();
        done = true;
    }(flight, paused),
          "pause");
    // The flag is up before the loop turns, so the held pass could already see it.
    EXPECT_TRUE(*flight.stopping());
    bool waited = false;
    spawn([](SingleFlight &f, bool &done) -> QCoro::Task<> {
        co_await f.request();
        done = true;
    }(flight, waited),
          "during the pause");
    EXPECT_FALSE(paused) << "the pass under way has not ended";
    gate.wakeAll();
    ASSERT_TRUE(pumpUntil([&] { return paused; }));
    EXPECT_EQ(passes, 1) << "no follow-up pass while paused";
    EXPECT_FALSE(flight.running());
    EXPECT_FALSE(waited);

    flight.resume();
    EXPECT_FALSE(*flight.stopping());
    // The count goes up just before the pass waits at the gate, so the wake below finds the second
    // pass there.
    ASSERT_TRUE(pumpUntil([&] { return passes == 2; }));
    gate.wakeAll();
    ASSERT_TRUE(pumpUntil([&] { return waited; }));
    EXPECT_FALSE(flight.running());
}

TEST(SpawnTest, Spawn_UncaughtError_GoesToHandler)
{
    std::string seenTag;
    // The tag is copied into a string because a view may not outlive the call.
    setSpawnErrorHandler([&](std::string_view tag, std::exception_ptr) { seenTag = std::string(tag); });
    auto failing = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("lost");
    };
    spawn(failing(), "chore");
    EXPECT_TRUE(pumpUntil([&] { return !seenTag.empty(); }));
    EXPECT_EQ(seenTag, "chore");
    // The handler refers to the local `seenTag`, so it must be removed before the test returns.
    setSpawnErrorHandler(nullptr);
}

namespace {
enum class Ending {
    standardError,
    nonStandardError,
    cancelled
};

// Not derived from `std::exception`, so a handler that catches just that type misses it.
struct NonStandard {
    int code = 7;
};

// A run that waits on `gate` and then ends as asked; `cancelled` ends with the helper's owner
// destroyed while the run waits (done by the caller).
QCoro::Task<int> heldRun(Waiters &gate, Ending ending)
{
    co_await gate.wait();
    if (ending == Ending::standardError) throw std::runtime_error("offline");
    if (ending == Ending::nonStandardError) throw NonStandard{};
    co_return 1;
}

// What the awaiting caller saw.
enum class Seen {
    value,
    standardError,
    nonStandardError
};

// Turns the way a task ends into a value that can be compared. The task is taken by value, so the
// frame owns it while it waits.
template<typename T>
QCoro::Task<Seen> observe(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
        co_return Seen::value;
    } catch (const std::exception &) {
        co_return Seen::standardError;
    } catch (const NonStandard &) {
        co_return Seen::nonStandardError;
    }
}
} // namespace

// Every helper survives any ending of a run: the caller learns of it, nothing stays marked as
// running, and a later request runs again.
TEST(AsyncHelpers, RunEndings_AnyErrorOrCancel_ReachesCallerAndLaterRequestRuns)
{
    struct Case {
        Ending ending;
        Seen singleFlight;  // what a waiting `request()` sees
        Seen sharedRequest; // what a waiting `run()` sees (the run survives its owner)
    };
    // With `cancelled`, a waiting `request()` gets a standard exception, while a waiting `run()`
    // still gets its 1.
    const Case cases[] = {
        {Ending::standardError, Seen::standardError, Seen::standardError},
        {Ending::nonStandardError, Seen::nonStandardError, Seen::nonStandardError},
        {Ending::cancelled, Seen::standardError, Seen::value},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        // Declared before the helpers so that it outlives the runs waiting on it.
        Waiters gate;
        int passes = 0;
        {
            // Held by pointer so that the cancelled case can destroy it while the pass waits.
            auto flight = std::make_unique<SingleFlight>([&]() -> QCoro::Task<> {
                ++passes;
                co_await heldRun(gate, c.ending);
            });
            std::optional<Seen> seen;
            auto waitForIt = [&]() -> QCoro::Task<> { seen = co_await observe(flight->request()); };
            QCoro::Task<> waiting = waitForIt();
            ASSERT_TRUE(flight->running());
            if (c.ending == Ending::cancelled) flight.reset();
            gate.wakeAll();
            ASSERT_TRUE(pumpUntil([&] { return seen.has_value(); }));
            EXPECT_EQ(*seen, c.singleFlight);
            if (flight) {
                EXPECT_FALSE(flight->running());
                // Nothing awaits `next`, so the second pass's error isn't rethrown here;
                // `running()` shows its end.
                auto again = [&]() -> QCoro::Task<> { co_await flight->request(); };
                QCoro::Task<> next = again();
                ASSERT_TRUE(flight->running());
                EXPECT_EQ(passes, 2);
                gate.wakeAll();  // the second pass ends as the first did
                ASSERT_TRUE(pumpUntil([&] { return !flight->running(); }));
            }
        }
        {
            auto request = std::make_unique<SharedRequest<int>>();
            std::optional<Seen> seen;
            auto waitForIt = [&]() -> QCoro::Task<> {
                seen = co_await observe(request->run([&]() -> QCoro::Task<int> { co_return co_await heldRun(gate, c.ending); }));
            };
            QCoro::Task<> waiting = waitForIt();
            ASSERT_TRUE(request->pending());
            if (c.ending == Ending::cancelled) request.reset();
            gate.wakeAll();
            ASSERT_TRUE(pumpUntil([&] { return seen.has_value(); }));
            EXPECT_EQ(*seen, c.sharedRequest);
            if (request) {
                EXPECT_FALSE(request->pending());
                // Returns 2 where the held run gives 1, so a leftover result would show.
                EXPECT_EQ(runTask(request->run([]() -> QCoro::Task<int> { co_return 2; })), 2);
            }
        }
        {
            // Empty means the handler has not been called, which differs from a call with a
            // non-standard error.
            std::optional<bool> standard;
            setSpawnErrorHandler([&](std::string_view, std::exception_ptr error) {
                standard = describeError(error) != "non-standard error";
            });
            auto flight = std::make_unique<SingleFlight>([&]() -> QCoro::Task<> { co_await heldRun(gate, c.ending); });
            spawn(flight->request(), "spawned");
            if (c.ending == Ending::cancelled) flight.reset();
            gate.wakeAll();
            ASSERT_TRUE(pumpUntil([&] { return standard.has_value(); }));
            EXPECT_EQ(*standard, c.ending != Ending::nonStandardError);
            setSpawnErrorHandler(nullptr);
        }
    }
}
