// SPDX-License-Identifier: MIT
// Async helpers over QCoro on the one event loop:
//  - `Waiters`: coroutines parked until someone wakes them all.
//  - `SharedRequest<T>`: concurrent callers share one pending run (owner id, model sessions, …).
//  - `SingleFlight`: requests during a run collapse into one follow-up pass (sync, uploads, …).
//  - `spawn`: fire-and-forget that never drops an error silently.
// Everything here is loop-affine: call it only from the thread that runs the event loop.
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A set of suspended coroutines, all resumed by wakeAll() (inline, in arrival order).
class Waiters
{
public:
    struct Awaiter {
        Waiters *owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->_handles.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void wakeAll()
    {
        auto handles = std::exchange(_handles, {});
        for (auto h : handles) h.resume();
    }
    bool empty() const { return _handles.empty(); }

private:
    std::vector<std::coroutine_handle<>> _handles;
};

namespace detail {
template<typename T>
struct SharedState {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    Waiters waiters;
};
} // namespace detail

// One shared run of an asynchronous step. `run(start)` starts `start()` unless a run is pending,
// and every caller gets that run's value or error. When the run ends the request is forgotten
// (a later call starts a new run) unless `keep` was set, which makes a successful result stick.
template<typename T>
class SharedRequest
{
public:
    explicit SharedRequest(bool keepResult = false) : _keepResult(keepResult) {}

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        auto state = _state;
        if (!state) {
            state = std::make_shared<detail::SharedState<T>>();
            _state = state;
            drive(this, _alive, state, std::move(start));
        }
        if (!state->done) co_await state->waiters.wait();
        if (state->error) std::rethrow_exception(state->error);
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the
        // shared value for the callers still waiting.
        if constexpr (!std::is_void_v<T>) co_return T(*state->value);
    }

    bool pending() const { return _state && !_state->done; }
    // Forgets the pending or kept run; callers already waiting still get its result.
    void reset() { _state.reset(); }

    ~SharedRequest() { *_alive = false; }

private:
    static QCoro::Task<> drive(SharedRequest *self, std::shared_ptr<bool> alive,
                               std::shared_ptr<detail::SharedState<T>> state,
                               std::function<QCoro::Task<T>()> start)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                state->value = true;
            } else {
                state->value = co_await start();
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (*alive && self->_state == state && (state->error || !self->_keepResult)) self->_state.reset();
        state->waiters.wakeAll();
    }

    bool _keepResult;
    std::shared_ptr<detail::SharedState<T>> _state;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Receives errors that escaped a spawned task (crash capture installs itself here).
using SpawnErrorHandler = std::function<void(std::string_view tag, std::exception_ptr error)>;
void setSpawnErrorHandler(SpawnErrorHandler handler);
SpawnErrorHandler spawnErrorHandler();

// Starts (or adopts) a task without waiting for it; an escaping error of any type goes to the
// handler (by default a log line).
void spawn(QCoro::Task<> task, std::string_view tag);
// Starts a single-flight request without waiting for it. A failed pass is background work's
// handled failure: the trigger has logged it and the next trigger retries, so it is not handed
// on as an uncaught error.
void spawnRequest(QCoro::Task<> request, std::string_view tag);

// The message of a std::exception (as the describer words it, when one is set), or
// "non-standard error" for any other thrown value.
std::string describeError(std::exception_ptr error);
// A plain function, so it outlives every static that logs: the database sets one that says
// when a newer build's tables are behind a failed statement.
using ErrorDescriber = std::string (*)(const std::exception &error);
void setErrorDescriber(ErrorDescriber describer);

// Single-flight trigger: `request()` starts a pass of the body, or, while one runs, marks one
// follow-up pass. The returned task ends when a pass that began after the request has ended,
// with that pass's error (of any type; also logged) or, when the trigger is destroyed first,
// a std::runtime_error. A failed pass never blocks later requests. `pause` stops the passes
// (the account deletion stops the engines with it).
class SingleFlight
{
public:
    explicit SingleFlight(std::function<QCoro::Task<>()> body, std::string tag = "single-flight");
    ~SingleFlight();

    QCoro::Task<> request();
    bool running() const { return _running; }

    // While paused (pauses count), no pass begins and `stopping()` is raised, for the pass under
    // way to end at its next step; requests made meanwhile get one pass when the last pause is
    // resumed. The task ends when no pass is running.
    QCoro::Task<> pause();
    void resume();
    // Raised while paused; shared, so a pass that outlives the trigger can still read it.
    std::shared_ptr<const bool> stopping() const { return _stopping; }

private:
    QCoro::Task<> loop();

    std::function<QCoro::Task<>()> _body;
    std::string _tag;
    bool _running = false;
    bool _again = false;
    int _pauses = 0;
    std::shared_ptr<bool> _stopping = std::make_shared<bool>(false);
    quint64 _started = 0;   // passes begun
    quint64 _finished = 0;  // passes ended
    std::exception_ptr _lastError;  // of the pass that ended last
    Waiters _waiters;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
