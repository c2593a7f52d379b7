// SPDX-License-Identifier: MIT
#include "utils/async.h"

#include "support/test_env.h"

#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

// Checks on an event loop that overlapping calls share work, that a failed run leaves the helper
// usable, and that errors from detached tasks reach a handler. Tasks start when called, so
// requests stored in variables overlap before the first await. Captured counters show how many
// runs took place, and short sleeps keep a run open long enough for others to join.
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
        // Started together, before any await, so the second call finds the first run asleep and
        // joins it.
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
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw std::runtime_error("boom");
    };
    auto both = [&]() -> QCoro::Task<int> {
        auto a = request.run(failing);
        auto b = request.run(failing);
        int errors = 0;
        // Each await has its own try, so the first error can't hide the second.
        try { co_await a; } catch (const std::runtime_error &) { ++errors; }
        try { co_await b; } catch (const std::runtime_error &) { ++errors; }
        co_return errors;
    };
    EXPECT_EQ(runTask(both()), 2);
    EXPECT_EQ(starts, 1);
    EXPECT_THROW(runTask(request.run(failing)), std::runtime_error);
    EXPECT_EQ(starts, 2);
}

TEST(SharedRequestTest, Run_KeepResult_StartsOnce)
{
    SharedRequest<int> request(/*keepResult=*/true);
    int starts = 0;
    // Ends at once, so the second call can't be joining a live run: 7 comes from the kept result.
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
        auto first = flight.request();
        // This request and the next arrive during pass 1 and share one follow-up, giving 2 passes,
        // not 3.
        auto second = flight.request();
        auto third = flight.request();
        co_await first;
        co_await second;
        co_await third;
    };
    runTask(burst());
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(flight.running());
    runTask(flight.request());
    EXPECT_EQ(passes, 3);
}

// The pass throws, yet `runTask` is called with no expected exception: the error must not come out
// of `request()`, and the flight must be free for a second pass.
TEST(SingleFlightTest, Request_FailingPass_LoggedAndNextRequestRuns)
{
    int passes = 0;
    SingleFlight flight([&]() -> QCoro::Task<> {
        ++passes;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("offline");
    });
    runTask(flight.request());
    runTask(flight.request());
    EXPECT_EQ(passes, 2);
}

TEST(SpawnTest, Spawn_UncaughtError_GoesToHandler)
{
    std::string seenTag;
    setSpawnErrorHandler([&](std::string_view tag, std::exception_ptr) { seenTag = std::string(tag); });
    auto failing = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("lost");
    };
    spawn(failing(), "chore");
    // The task fails after about 1 ms; 20 ms of loop time leaves room for the handler to be
    // called.
    runTask(QCoro::sleepFor(std::chrono::milliseconds(20)));
    EXPECT_EQ(seenTag, "chore");
    // Removes the handler before the string it refers to goes away.
    setSpawnErrorHandler(nullptr);
}
