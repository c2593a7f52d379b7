// SPDX-License-Identifier: MIT
#include "services/identity/cloud_gate.h"

#include "services/identity/analytics_store.h"
#include "utils/diagnostics/log.h"
#include "utils/files/pass_lock.h"
#include "utils/files/paths.h"

#include <QCoroTimer>

using SteadyClock = std::chrono::steady_clock;

namespace {

void logGate(LogLevel level, const QString &message)
{
    logLine(level, "☁️", "cloud", message);
}

// A lock that cannot be opened (a read-only or full folder) is said once; the passes then run
// without it, as the deletion does.
std::unique_ptr<PassLock> openLock()
{
    QString why;
    std::unique_ptr<PassLock> lock = PassLock::open(CloudGate::lockPath(), &why);
    static bool said = false;
    if (!lock && !std::exchange(said, true))
        logGate(LogLevel::warning, QStringLiteral("%1 cannot be used (%2): cloud requests of other processes on this folder are not kept out of an account deletion")
                    .arg(CloudGate::lockPath(), why));
    return lock;
}

} // namespace

CloudPass::CloudPass(std::unique_ptr<PassLock> lock, bool admitted, QString refusal)
    : _lock(std::move(lock)), _admitted(admitted), _refusal(std::move(refusal))
{
}

CloudPass::CloudPass(CloudPass &&) noexcept = default;
CloudPass &CloudPass::operator=(CloudPass &&) noexcept = default;
CloudPass::~CloudPass() = default;

bool CloudPass::stopping() const
{
    return _lock && _lock->flagRaisedElsewhere();
}

CloudStopWatch::CloudStopWatch(const CloudPass &pass, std::function<void()> cancel)
{
    _timer.setInterval(CloudGate::kPoll);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [&pass, cancel = std::move(cancel), fired = false]() mutable {
        if (fired || !pass.stopping()) return;
        fired = true;
        cancel();
    });
    _timer.start();
}

CloudStop::CloudStop(std::unique_ptr<PassLock> lock) : _lock(std::move(lock)) {}

CloudStop::~CloudStop()
{
    if (!_lock) return;
    _lock->releaseHold();
    _lock->lowerFlag();
}

QString CloudGate::lockPath()
{
    return AppPaths::appSupportFile(QLatin1String(kFileName));
}

QCoro::Task<CloudPass> CloudGate::enter(QString what, std::shared_ptr<const bool> stopping)
{
    std::unique_ptr<PassLock> lock = openLock();
    const auto started = SteadyClock::now();
    bool waited = false;
    while (lock) {
        // The flag is looked at again once the hold is taken: a deletion that raised it in
        // between waits for this hold, so this pass must not begin.
        if (!lock->flagRaisedElsewhere() && lock->tryHoldShared()) {
            if (!lock->flagRaisedElsewhere()) break;
            lock->releaseHold();
        }
        if (stopping && *stopping)
            co_return CloudPass(nullptr, false, QStringLiteral("stopped for the account deletion"));
        if (SteadyClock::now() - started > kPassWait) {
            const QString why = QStringLiteral("an account deletion under way did not end within %1 minutes").arg(kPassWait.count());
            logGate(LogLevel::warning, QStringLiteral("%1: %2; not run").arg(what, why));
            co_return CloudPass(nullptr, false, why);
        }
        if (!std::exchange(waited, true)) logGate(LogLevel::info, QStringLiteral("%1 waits for the account deletion under way").arg(what));
        co_await QCoro::sleepFor(kPoll);
    }

    // Another process's deletion wiped the identity this process still holds (or its restore
    // replaced it): nothing more goes out under it.
    AnalyticsStore *store = co_await AnalyticsStore::instance();
    const std::optional<QString> stored = store->storedUserId();
    if (!stored || store->userId() != stored) {
        const QString why = QStringLiteral("the identity of this process was deleted or replaced by another process on this folder");
        logGate(LogLevel::warning, QStringLiteral("%1: %2; not run").arg(what, why));
        co_return CloudPass(nullptr, false, why);
    }
    co_return CloudPass(std::move(lock), true, {});
}

QCoro::Task<CloudGate::StopAttempt> CloudGate::stopAll(std::chrono::milliseconds deadline)
{
    std::unique_ptr<PassLock> lock = openLock();
    if (!lock) co_return StopAttempt{std::unique_ptr<CloudStop>(new CloudStop(nullptr)), {}};
    const auto until = SteadyClock::now() + deadline;
    bool raised = false;
    while (true) {
        if (!raised) raised = lock->tryRaiseFlag();
        if (raised && lock->tryHoldExclusive()) co_return StopAttempt{std::unique_ptr<CloudStop>(new CloudStop(std::move(lock))), {}};
        if (SteadyClock::now() >= until) break;
        co_await QCoro::sleepFor(kPoll);
    }
    const QString why = raised ? QStringLiteral("another Velsa process on this folder did not end its cloud requests within %1 s")
                                     .arg(std::chrono::duration_cast<std::chrono::seconds>(deadline).count())
                               : QStringLiteral("another account deletion on this folder is under way");
    // Closing the file lowers the flag: the passes of the other processes go on.
    co_return StopAttempt{nullptr, why};
}
