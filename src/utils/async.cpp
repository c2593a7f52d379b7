// SPDX-License-Identifier: MIT
#include "utils/async.h"

#include "utils/log.h"

namespace {
// Starts tasks in the background and reports the errors that escape them, and folds overlapping
// requests for one job into a single follow-up pass. `spawn` wraps a task in `guard`, which gives
// an escaped error to the installed handler or logs it. `SingleFlight` starts its loop through
// `spawn` and counts passes begun and ended, which tells a request which pass to wait for.
SpawnErrorHandler &handler()
{
    static SpawnErrorHandler h;
    return h;
}

QCoro::Task<> guard(QCoro::Task<> task, std::string tag)
{
    try {
        co_await std::move(task);
    } catch (...) {
        auto error = std::current_exception();
        if (handler()) {
            handler()(tag, error);
        } else {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                logLine("💥", tag, std::string("uncaught: ") + e.what());
            } catch (...) {
                logLine("💥", tag, "uncaught non-standard error");
            }
        }
    }
}
} // namespace

void setSpawnErrorHandler(SpawnErrorHandler h)
{
    handler() = std::move(h);
}

void spawn(QCoro::Task<> task, std::string_view tag)
{
    guard(std::move(task), std::string(tag));
}

SingleFlight::SingleFlight(std::function<QCoro::Task<>()> body, std::string tag)
    : _body(std::move(body)), _tag(std::move(tag))
{
}

SingleFlight::~SingleFlight()
{
    *_alive = false;
}

QCoro::Task<> SingleFlight::request()
{
    auto alive = _alive;
    // The pass that covers this request is the next one to begin.
    const quint64 target = _started + 1;
    if (_running) {
        // While pass 3 runs the target is 4, so the end of pass 3 (`_finished` 3) does not release
        // this caller.
        _again = true;
    } else {
        spawn(loop(), _tag);
    }
    while (*alive && _finished < target) co_await _waiters.wait();
}

QCoro::Task<> SingleFlight::loop()
{
    auto alive = _alive;
    _running = true;
    do {
        _again = false;
        ++_started;
        try {
            co_await _body();
        } catch (const std::exception &e) {
            // The body may have destroyed this object, so no member is touched once the flag is
            // down.
            if (!*alive) co_return;
            logLine("⚠️", _tag, std::string("pass failed: ") + e.what());
        }
        if (!*alive) co_return;
        ++_finished;
        _waiters.wakeAll();
        if (!*alive) co_return;
    } while (_again);
    _running = false;
}
