// SPDX-License-Identifier: MIT
// Keeps the cloud passes of every process on one application-support folder out of the way of
// an account deletion, through the lock file "cloud.lock" there (a PassLock).
//
// Every network pass (sync push, clip upload and download, pull and restore, voiceprint push
// and pull, usage events) runs inside a `CloudPass`: it waits while a deletion of any process
// is under way, then holds the lock shared, and is admitted only when the identity this process
// holds is still the one stored: a deletion in another process removes it, a restore there
// replaces it, and this process then sends nothing more under the old one. A deletion takes a
// `CloudStop`: the flag first, so the passes under way see `stopping()` and end at their next
// step and no pass begins, then the lock exclusive, held through its requests and the wipe.
// Nothing here blocks the event loop: every wait polls.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PassLock;

class CloudPass
{
public:
    CloudPass(CloudPass &&) noexcept;
    CloudPass &operator=(CloudPass &&) noexcept;
    ~CloudPass();

    // Whether the pass may run; when not, `refusal` says why.
    bool admitted() const { return _admitted; }
    const QString &refusal() const { return _refusal; }
    // An account deletion, of this process or another, is under way: end at the next step.
    bool stopping() const;

private:
    friend class CloudGate;
    CloudPass(std::unique_ptr<PassLock> lock, bool admitted, QString refusal);

    std::unique_ptr<PassLock> _lock;
    bool _admitted = false;
    QString _refusal;
};

// While it lives, calls `cancel` once an account deletion is under way (polled), for the reads
// of a pass (pages, clip downloads): their answers are worth nothing once the identity goes,
// and the deletion need not wait for them.
class CloudStopWatch
{
public:
    CloudStopWatch(const CloudPass &pass, std::function<void()> cancel);

private:
    QTimer _timer;
};

// Held by an account deletion while it runs.
class CloudStop
{
public:
    ~CloudStop();

private:
    friend class CloudGate;
    explicit CloudStop(std::unique_ptr<PassLock> lock);
    std::unique_ptr<PassLock> _lock;
};

class CloudGate
{
public:
    static constexpr const char *kFileName = "cloud.lock";
    static constexpr std::chrono::milliseconds kPoll{100};
    // How long a pass waits for a deletion under way before it gives up (the deletion itself
    // is bounded by its deadline and its requests' time-outs).
    static constexpr std::chrono::minutes kPassWait{5};

    // Waits for a deletion under way, then holds the lock shared and checks the identity.
    // `what` names the pass in log lines; `stopping` (the caller's own pause) ends a wait.
    static QCoro::Task<CloudPass> enter(QString what, std::shared_ptr<const bool> stopping = {});

    struct StopAttempt {
        std::unique_ptr<CloudStop> stop;  // none: another process did not let go in time
        QString why;                      // with no `stop`
    };
    // Raises the flag and waits until every pass, of every process, has let go; gives up at
    // `deadline` when another process still holds the flag or the lock.
    static QCoro::Task<StopAttempt> stopAll(std::chrono::milliseconds deadline);

    static QString lockPath();
};
