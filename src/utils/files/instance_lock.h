// SPDX-License-Identifier: MIT
// One running app per application-support folder: a lock file ("velsa.lock") held for the life
// of the process. A lock left by a process that no longer runs (a crash, a kill) is taken over.
// A lock that is held is told apart from one that cannot be made at all (a read-only or full
// folder, a folder that cannot be created): only the first means another app is running.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

class InstanceLock
{
public:
    static constexpr const char *kFileName = "velsa.lock";

    enum class Outcome {
        acquired,
        heldByOtherProcess,  // a live process holds it
        cannotCreate,        // the lock file cannot be made or taken over; `reason` says why
    };
    struct Attempt {
        Outcome outcome = Outcome::cannotCreate;
        std::unique_ptr<InstanceLock> lock;  // with `acquired`
        QString reason;                      // with `cannotCreate`: "the folder is read-only", "the disk is full", …
    };

    // Takes the lock in `folder`.
    static Attempt acquire(const QString &folder);

    const QString &path() const { return _path; }

private:
    explicit InstanceLock(const QString &path) : _path(path), _file(path) {}

    QString _path;
    QLockFile _file;
};
