// SPDX-License-Identifier: MIT
#include "utils/instance_lock.h"

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString &folder)
{
    std::unique_ptr<InstanceLock> lock(new InstanceLock(folder + QStringLiteral("/") + QLatin1String(kFileName)));
    // A lock of a dead process is stale at once (QLockFile checks its process id); the time
    // limit only matters for a live holder, which never loses it.
    lock->_file.setStaleLockTime(0);
    if (!lock->_file.tryLock(0)) return nullptr;
    return lock;
}
