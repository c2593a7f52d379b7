// SPDX-License-Identifier: MIT
// Test helpers: a private temporary folder set as the app's three storage roots, and a way to
// run a coroutine to completion on the event loop.
#pragma once

#include <QCoroTask>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>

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
