// SPDX-License-Identifier: MIT
#include "utils/files/instance_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString reasonFor(int err)
{
    switch (err) {
    case EROFS:
        return QStringLiteral("the folder is read-only");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission to write in the folder");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

// QLockFile does not say why it failed: the same steps (create a file in the folder, write to
// it) on a file of our own give the system's reason.
QString probeWhy(const QString &folder, QLockFile::LockError error)
{
    if (!QFileInfo(folder).isDir()) return QStringLiteral("the folder does not exist");
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.velsa.lock.probe-%1").arg(::getpid()));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return reasonFor(errno);
    // The lock file holds a few dozen bytes: a folder without room for them is full.
    const char bytes[64] = {};
    int err = 0;
    if (::write(fd, bytes, sizeof bytes) != ssize_t(sizeof bytes) || ::fsync(fd) != 0) err = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(probe.constData());
    if (err != 0) return reasonFor(err);
    return error == QLockFile::PermissionError ? QStringLiteral("no permission to create the lock file")
                                               : QStringLiteral("the lock file could not be written");
}

// Whether the lock names a process of this machine that no longer runs. A lock that cannot be
// read (being written this moment) or names another machine counts as held.
bool holderIsGone(const QLockFile &file)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!file.getLockInfo(&pid, &host, &app) || pid <= 0) return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

InstanceLock::Attempt InstanceLock::acquire(const QString &folder)
{
    std::unique_ptr<InstanceLock> lock(new InstanceLock(folder + QStringLiteral("/") + QLatin1String(kFileName)));
    // A lock of a dead process is stale at once (QLockFile checks its process id); the time
    // limit only matters for a live holder, which never loses it.
    lock->_file.setStaleLockTime(0);
    if (lock->_file.tryLock(0)) return {Outcome::acquired, std::move(lock), {}};
    const QLockFile::LockError error = lock->_file.error();
    // A lock that exists but whose holder is gone and that could not be taken over (the folder
    // became read-only since) is no running app.
    if (error == QLockFile::LockFailedError && !holderIsGone(lock->_file)) return {Outcome::heldByOtherProcess, nullptr, {}};
    return {Outcome::cannotCreate, nullptr, probeWhy(folder, error)};
}
