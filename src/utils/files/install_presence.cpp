// SPDX-License-Identifier: MIT
#include "utils/files/install_presence.h"

#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

// Remembers the store file by path, device and inode and the identity file by path, and compares
// these notes with what stat finds at each look. The note and forget calls decide what is
// compared; `lost` does the comparing, for writers through `refuseIfLost` and for the timer alike.
// One mutex guards both notes and the loss flag, which stays set until `beginNewInstall`; the
// timer and the watcher count are outside that lock.
InstallPresence &InstallPresence::instance()
{
    static InstallPresence *presence = [] {
        auto *made = new InstallPresence;  // lives as long as the process: writers ask it to the end
        // The first caller may be a worker thread. The timer is a child and moves along, so
        // timeouts and the queued signal run in the application's event loop.
        if (QCoreApplication *app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *presence;
}

InstallPresence::InstallPresence() : _timer(new QTimer(this))
{
    _timer->setInterval(kWatchInterval);
    connect(_timer, &QTimer::timeout, this, [this] { lost(); });
}

void InstallPresence::noteStore(const QString &path)
{
    struct stat info {};
    // A failed stat leaves the earlier note in place.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return;
    const std::lock_guard lock(_mutex);
    _store = Store{path, info.st_dev, info.st_ino};
}

void InstallPresence::noteIdentity(const QString &path)
{
    // Only one that is there: a state whose write was refused or failed holds nothing on disk.
    if (!QFile::exists(path)) return;
    const std::lock_guard lock(_mutex);
    _identity = path;
}

void InstallPresence::forgetStore()
{
    const std::lock_guard lock(_mutex);
    _store.reset();
}

void InstallPresence::forgetInstall()
{
    const std::lock_guard lock(_mutex);
    _store.reset();
    _identity.reset();
}

namespace {
enum class Look {
    there,
    gone,
    unknown  // cannot be looked at now (no permission): no sign of a loss
};

// The closing slash keeps "/data/app2/x" from matching the folder "/data/app". If the folder
// cannot be determined the result is empty; each path starts with that, so the notes are kept.
QString supportRoot()
{
    try {
        return AppPaths::appSupportPath() + u'/';
    } catch (const std::exception &) {
        return QString();
    }
}

Look look(const QString &path, struct stat &info)
{
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) return Look::there;
    // ENOTDIR means that a parent in the path is no longer a folder, so the name is gone as well.
    return errno == ENOENT || errno == ENOTDIR ? Look::gone : Look::unknown;
}
} // namespace

bool InstallPresence::lost()
{
    QString path;
    {
        const std::lock_guard lock(_mutex);
        if (_lost) return true;
        // What was noted under another application-support folder (a test moving between
        // folders) is not this install's.
        const QString root = supportRoot();
        if (_store && !_store->path.startsWith(root)) _store.reset();
        if (_identity && !_identity->startsWith(root)) _identity.reset();
        struct stat info {};
        const auto storeGone = [&] {
            const Look seen = look(_store->path, info);
            // Noted as inode 100 and now found as inode 200, the store counts as gone although its
            // name exists. `unknown` is not a loss.
            return seen == Look::gone || (seen == Look::there && (info.st_dev != _store->device || info.st_ino != _store->inode));
        };
        if (_store && storeGone())
            path = _store->path;
        else if (_identity && look(*_identity, info) == Look::gone)
            path = *_identity;
        else
            return false;
        _lost = true;
    }
    // The mutex is not recursive, so logging waits until it has been released.
    logWarning("🗑️", "account", QStringLiteral("%1 is gone (deleted or replaced by another process): nothing more of this install is written")
                                  .arg(path));
    QMetaObject::invokeMethod(this, &InstallPresence::lostFound, Qt::QueuedConnection);
    return true;
}

void InstallPresence::refuseIfLost(const QString &what)
{
    if (lost()) throw InstallLostError(what.toStdString() + ": not written: " + kLostReason);
}

void InstallPresence::beginNewInstall()
{
    const std::lock_guard lock(_mutex);
    _lost = false;
    _store.reset();
    _identity.reset();
}

// The count has no lock and a QTimer must be started and stopped in its own thread, so call this
// from the application's thread.
void InstallPresence::watch(bool on)
{
    // A surplus `watch(false)` stops at 0; at -1 the next `watch(true)` would not start the timer.
    _watchers = std::max(0, _watchers + (on ? 1 : -1));
    if (_watchers > 0 && !_timer->isActive()) _timer->start();
    if (_watchers == 0) _timer->stop();
}

void InstallPresence::stopWatchingForTest()
{
    _watchers = 0;
    _timer->stop();
}
