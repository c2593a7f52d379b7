// SPDX-License-Identifier: MIT
#include "utils/async/async.h"

#include "utils/diagnostics/log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <stdexcept>

namespace {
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
            logCritical("💥", tag, "uncaught: " + describeError(error));
        }
    }
}
} // namespace

namespace {
ErrorDescriber g_describer = nullptr;
} // namespace

void setErrorDescriber(ErrorDescriber describer)
{
    g_describer = describer;
}

std::string describeError(std::exception_ptr error)
{
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        if (g_describer) return g_describer(e);
        return e.what();
    } catch (...) {
        return "non-standard error";
    }
}

void setSpawnErrorHandler(SpawnErrorHandler h)
{
    handler() = std::move(h);
}

SpawnErrorHandler spawnErrorHandler()
{
    return handler();
}

void spawn(QCoro::Task<> task, std::string_view tag)
{
    guard(std::move(task), std::string(tag));
}

void spawnRequest(QCoro::Task<> request, std::string_view tag)
{
    spawn([](QCoro::Task<> request) -> QCoro::Task<> {
        try {
            co_await std::move(request);
        } catch (...) {
            // Logged by the pass ("pass failed: …"), or the trigger went away first.
        }
    }(std::move(request)),
          tag);
}

SingleFlight::SingleFlight(std::function<QCoro::Task<>()> body, std::string tag)
    : _body(std::move(body)), _tag(std::move(tag))
{
}

SingleFlight::~SingleFlight()
{
    *_alive = false;
    // Callers still waiting learn of the end on a later turn, never inside this destructor.
    auto waiting = std::make_shared<Waiters>(std::move(_waiters));
    if (!waiting->empty()) {
        QObject *context = QCoreApplication::instance();
        if (context) QMetaObject::invokeMethod(
            context, [waiting] { waiting->wakeAll(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<> SingleFlight::request()
{
    auto alive = _alive;
    const std::string tag = _tag;
    // The pass that covers this request is the next one to begin.
    const quint64 target = _started + 1;
    if (_running || _pauses > 0) {
        _again = true;
    } else {
        spawn(loop(), _tag);
    }
    while (*alive && _finished < target) co_await _waiters.wait();
    if (!*alive) throw std::runtime_error(tag + ": cancelled before the pass ended");
    // Passes end one at a time and wake their callers at once: the last pass is this one.
    if (_lastError) std::rethrow_exception(_lastError);
}

QCoro::Task<> SingleFlight::loop()
{
    auto alive = _alive;
    _running = true;
    do {
        _again = false;
        ++_started;
        std::exception_ptr error;
        // A copy: a coroutine lambda's captures live in the lambda, which must outlive the pass
        // even when this trigger is destroyed meanwhile.
        const std::function<QCoro::Task<>()> body = _body;
        try {
            co_await body();
        } catch (...) {
            error = std::current_exception();
        }
        if (!*alive) co_return;
        if (error) logWarning("⚠️", _tag, "pass failed: " + describeError(error));
        _lastError = error;
        ++_finished;
        // A pass's callers are resumed now; none of them can restart the loop meanwhile
        // because `_running` is still set.
        _waiters.wakeAll();
        if (!*alive) co_return;
    } while (_again && _pauses == 0);
    _running = false;
    _waiters.wakeAll();  // `pause()`
}

QCoro::Task<> SingleFlight::pause()
{
    ++_pauses;
    *_stopping = true;
    auto alive = _alive;
    while (*alive && _running) co_await _waiters.wait();
}

void SingleFlight::resume()
{
    if (_pauses == 0) return;
    if (--_pauses > 0) return;
    *_stopping = false;
    if (_again && !_running) spawn(loop(), _tag);
}
