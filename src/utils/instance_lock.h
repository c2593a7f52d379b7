// SPDX-License-Identifier: MIT
// One running app per application-support folder: a lock file ("velsa.lock") held for the life
// of the process. A lock left by a process that no longer runs (a crash, a kill) is taken over.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

class InstanceLock
{
public:
    static constexpr const char *kFileName = "velsa.lock";

    // Takes the lock in `folder`; null when another live process holds it.
    static std::unique_ptr<InstanceLock> acquire(const QString &folder);

    const QString &path() const { return _path; }

private:
    explicit InstanceLock(const QString &path) : _path(path), _file(path) {}

    QString _path;
    QLockFile _file;
};
