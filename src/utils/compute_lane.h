// SPDX-License-Identifier: MIT
// The one compute thread: heavy pure work (ONNX inference, DSP over a captured buffer) runs
// here so the event loop stays responsive. The job must not touch loop-owned state; its
// result (or exception) is delivered back on the loop to the awaiting coroutine.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class ComputeLane
{
public:
    static ComputeLane &instance();

    template<typename F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        struct Outcome {
            std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
            std::exception_ptr error;
        };
        // The job writes into a shared outcome and the loop moves the value out: a QFuture's
        // result would be copied on the loop, which for a large buffer is a stall of its own.
        auto out = std::make_shared<Outcome>();
        QFuture<void> done = QtConcurrent::run(&_pool, [job = std::move(job), out]() mutable {
            const OnLane mark;
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    out->value = true;
                } else {
                    out->value = job();
                }
            } catch (...) {
                out->error = std::current_exception();
            }
        });
        co_await done;
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<R>) co_return std::move(*out->value);
    }

    // Queues a job without waiting for it; jobs run one at a time in the order they were
    // posted, interleaved with `run` jobs. The job must not throw.
    void post(std::function<void()> job)
    {
        _pool.start([job = std::move(job)] {
            const OnLane mark;
            job();
        });
    }

    // True inside a job of the lane (asserts, tests).
    static bool isCurrentThread() { return _onLane; }

    // Blocks until queued jobs are done (shutdown, tests).
    void drain() { _pool.waitForDone(); }

private:
    struct OnLane {
        OnLane() { _onLane = true; }
        ~OnLane() { _onLane = false; }
    };
    static inline thread_local bool _onLane = false;

    ComputeLane();
    QThreadPool _pool;
};
