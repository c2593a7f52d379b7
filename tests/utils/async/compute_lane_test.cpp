// SPDX-License-Identifier: MIT
#include "utils/async/compute_lane.h"

#include "support/test_env.h"

#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {
// A buffer that counts its copies: a whole recording handed back must not be copied on the loop.
struct CountedBuffer {
    // Shared by all instances, so a test sets it to zero before it counts.
    static inline int copies = 0;
    std::vector<float> samples;
    bool builtOnLane = false;
    CountedBuffer() = default;
    // The one place where a copy can be made: copy assignment is deleted, so copying that way
    // would not compile.
    CountedBuffer(const CountedBuffer &other) : samples(other.samples), builtOnLane(other.builtOnLane) { ++copies; }
    CountedBuffer(CountedBuffer &&) = default;
    CountedBuffer &operator=(const CountedBuffer &) = delete;
    CountedBuffer &operator=(CountedBuffer &&) = default;
};
} // namespace

TEST(ComputeLane, Run_Result_BuiltOnTheLaneAndMovedToTheLoop)
{
    CountedBuffer::copies = 0;
    // Noted before the job starts, to check that the coroutine resumes on this thread after the
    // lane has done its work.
    const QThread *loop = QThread::currentThread();
    auto job = [loop]() -> QCoro::Task<bool> {
        CountedBuffer buffer = co_await ComputeLane::instance().run([] {
            CountedBuffer b;
            b.samples.assign(1'120'000, 0.5f);
            b.builtOnLane = ComputeLane::isCurrentThread();
            return b;
        });
        // The flag was set on the lane and travelled with the buffer, while the two thread checks
        // describe where the coroutine is now.
        co_return (buffer.builtOnLane && buffer.samples.size() == 1'120'000 && QThread::currentThread() == loop && !ComputeLane::isCurrentThread());
    };
    EXPECT_TRUE(runTask(job()));
    EXPECT_EQ(CountedBuffer::copies, 0);

    // A move-only result compiles and arrives whole.
    auto owned = []() -> QCoro::Task<int> {
        std::unique_ptr<int> value = co_await ComputeLane::instance().run([] { return std::make_unique<int>(7); });
        co_return *value;
    };
    EXPECT_EQ(runTask(owned()), 7);
}

TEST(ComputeLane, Run_JobThrows_ErrorReachesTheAwaiterAndTheLaneGoesOn)
{
    auto failing = []() -> QCoro::Task<int> {
        // The return type is spelled out because a body that just throws would be deduced as
        // `void`.
        co_return co_await ComputeLane::instance().run([]() -> int { throw std::invalid_argument("bad frame"); });
    };
    EXPECT_THROW(runTask(failing()), std::invalid_argument);
    // A second job after the throw shows that the error did not stop the lane.
    auto next = []() -> QCoro::Task<int> { co_return co_await ComputeLane::instance().run([] { return 3; }); };
    EXPECT_EQ(runTask(next()), 3);
}
