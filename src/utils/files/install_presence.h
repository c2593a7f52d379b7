// SPDX-License-Identifier: MIT
// Whether the install this process works on is still there. Another process on the same
// folders (`velsa-cli delete-account`, a window's account deletion) may wipe it while this one
// runs: the store file this process opened is then gone from its name (or another file has
// taken the name), or the identity file it loaded ("analytics_state.json") is gone. Once seen,
// the loss stays until `beginNewInstall`, and meanwhile the writers of the app's files refuse
// to write (InstallLostError): the store (its open and every use), state files, markers and
// model copies (atomic_file.h), the usage-event outbox and the clip folders (own_files.h). So
// nothing of the deleted install is written or made again, also by a process that had not
// opened the store yet.
//
// Looking is a stat of each name: at each such write, at each use of the store, and every
// `kWatchInterval` while `watch` is on (the window). What this process closes or deletes
// itself is forgotten first, so its own deletion is no loss. Thread-safe (the compute lane
// writes files too); `lostFound` is queued to the loop, once per loss.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/types.h>

class InstallLostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class InstallPresence : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kWatchInterval{2};
    // How a refusal and the loss are named in log lines and errors.
    static inline const char *const kLostReason = "this install's store was deleted by another process";

    static InstallPresence &instance();

    // The store file at `path` is this process's (after each open of the store).
    void noteStore(const QString &path);
    // The identity file at `path` is loaded here: it is there from now on, unless the install
    // is wiped (another process rewriting it, as a restore does, changes nothing). Nothing
    // when there is no such file.
    void noteIdentity(const QString &path);
    // This process closed the store: its absence is no loss.
    void forgetStore();
    // This process wipes its install itself (account deletion): neither absence is a loss.
    void forgetInstall();

    // Looks now; true once the loss was seen (and from then on).
    bool lost();
    // Throws InstallLostError naming `what` when the install is lost.
    void refuseIfLost(const QString &what);

    // What was lost is left behind: a new install begins (the first-run onboarding after the
    // loss). Also forgets the store.
    void beginNewInstall();

    // Looks every kWatchInterval while someone watches (each `watch(true)` is ended by one
    // `watch(false)`).
    void watch(bool on);
    // Nobody watches (tests).
    void stopWatchingForTest();

Q_SIGNALS:
    void lostFound();

private:
    InstallPresence();

    struct Store {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    std::mutex _mutex;
    std::optional<Store> _store;
    std::optional<QString> _identity;
    bool _lost = false;
    QTimer *_timer;
    int _watchers = 0;
};
