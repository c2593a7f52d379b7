// SPDX-License-Identifier: MIT
// Test helpers: a private temporary folder set as the app's three storage roots, and a way to
// run a coroutine to completion on the event loop.
#pragma once

#include <QCoroTask>
#include <QTemporaryDir>
#include <QString>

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

// Runs the task on the event loop until it ends; rethrows its error.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
