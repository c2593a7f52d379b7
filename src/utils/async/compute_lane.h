// SPDX-License-Identifier: MIT
// The one compute thread: heavy pure work (ONNX inference, DSP over a captured buffer) runs
// here so the event loop stays responsive. The job must not touch loop-owned state; its
// result (or exception) is delivered back on the loop to the awaiting coroutine.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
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
        _backlog.fetch_add(1, std::memory_order_relaxed);
        QFuture<void> done = QtConcurrent::run(&_pool, [this, job = std::move(job), out]() mutable {
            const OnLane mark(_backlog);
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
        _backlog.fetch_add(1, std::memory_order_relaxed);
        _pool.start([this, job = std::move(job)] {
            const OnLane mark(_backlog);
            job();
        });
    }

    // Jobs queued or running. A producer faster than real time (a file streamed as the
    // microphone) waits while this is high, so its chunks never pile up unprocessed.
    int backlog() const { return _backlog.load(std::memory_order_relaxed); }

    // True inside a job of the lane (asserts, tests).
    static bool isCurrentThread() { return _onLane; }

    // Blocks until queued jobs are done (shutdown, tests).
    void drain() { _pool.waitForDone(); }

private:
    // Marks the lane's thread while a job runs; the job leaves the backlog when it ends.
    struct OnLane {
        explicit OnLane(std::atomic<int> &backlog) : _backlogOf(backlog) { _onLane = true; }
        ~OnLane()
        {
            _onLane = false;
            _backlogOf.fetch_sub(1, std::memory_order_relaxed);
        }
        std::atomic<int> &_backlogOf;
    };
    static inline thread_local bool _onLane = false;

    ComputeLane();
    std::atomic<int> _backlog{0};
    QThreadPool _pool;
};
