// SPDX-License-Identifier: MIT
// Test helpers: a private temporary folder set as the app's three storage roots, and a way to
// run a coroutine to completion on the event loop.
#pragma once

#include "support/json_printer.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// Skips a test whose installed tool or data (espeak-ng, sox, the Debian speech data) is
// missing; when `CI` is set it fails instead, so a missing install step shows there.
#define VELSA_SKIP_WITHOUT_INSTALL(message) \
    do { \
        if (qEnvironmentVariableIsSet("CI")) FAIL() << message << " (required when CI is set)"; \
        GTEST_SKIP() << message; \
    } while (0)

class TempAppDirs
{
public:
    TempAppDirs();
    ~TempAppDirs();
    QString root() const { return _dir.path(); }
    QString appSupport() const { return _dir.path() + QStringLiteral("/support"); }
    QString documents() const { return _dir.path() + QStringLiteral("/documents"); }
    QString temp() const { return _dir.path() + QStringLiteral("/temp"); }

private:
    QTemporaryDir _dir;
};

// Pumps the event loop until `condition` holds or `ceilingMs` pass; returns the condition.
// For waiting on asynchronous work (compute lane, queued deliveries, timers) without assuming
// how long it takes: the ceiling is only a guard against a hang.
bool pumpUntil(const std::function<bool()> &condition, int ceilingMs = 20000);

// Runs the task on a nested event loop until it ends; rethrows its error (QCoro::waitFor
// would swallow it and wait forever).
template<typename T>
T runTask(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result = co_await task;
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto driving = drive();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}
