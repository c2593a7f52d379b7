// SPDX-License-Identifier: MIT
#include "services/checkin/check_in_activity.h"

#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

// Counts open check-ins and, on each open, starts all holds and tracks them in a fresh Run. A
// detached task awaits them, marks the Run done and wakes whoever waits in quiet(). The Run is
// shared, so it survives both a newer open and the activity.
struct CheckInActivity::Run {
    bool done = false;
    Waiters waiters;
};

namespace {
void logFailedHold()
{
    logWarning("⚠️", "checkin", QStringLiteral("a hold before the check-in failed: ") + QString::fromStdString(describeError(std::current_exception())));
}
} // namespace

CheckInActivity &CheckInActivity::instance() { return ServiceInstance<CheckInActivity>::get(); }

void CheckInActivity::resetForTest() { ServiceInstance<CheckInActivity>::reset(); }

CheckInActivity::CheckInActivity(QObject *parent) : QObject(parent) {}

CheckInActivity::~CheckInActivity()
{
    // Nobody waits on a gone activity.
    if (_run && !_run->done) {
        _run->done = true;
        _run->waiters.wakeAll();
    }
}

int CheckInActivity::addHold(Hold hold)
{
    // Tokens start at 1 and only grow, so the map's order is the order of adding.
    _holds.emplace(++_lastToken, std::make_shared<const Hold>(std::move(hold)));
    return _lastToken;
}

void CheckInActivity::removeHold(int token) { _holds.erase(token); }

QCoro::Task<> CheckInActivity::awaitHolds([[maybe_unused]] Holds holds, std::vector<QCoro::Task<>> started, std::shared_ptr<Run> run)
{
    // All tasks are already running, so holds of 100 and 300 ms take about 300 ms together.
    for (QCoro::Task<> &hold : started) {
        try {
            co_await hold;
        } catch (...) {
            logFailedHold();
        }
    }
    if (run->done) co_return;
    run->done = true;
    run->waiters.wakeAll();
}

void CheckInActivity::open()
{
    // A copy: a hold may add or remove holds while it runs.
    Holds holds;
    for (const auto &[token, hold] : _holds) holds.push_back(hold);
    std::vector<QCoro::Task<>> started;
    started.reserve(holds.size());
    for (const auto &hold : holds) {
        try {
            // A QCoro task starts at once, so each hold runs to its first wait here.
            started.push_back((*hold)());
        } catch (...) {
            logFailedHold();
        }
    }
    auto run = std::make_shared<Run>();
    // Set before the signal, so a slot calling quiet() waits on this run.
    _run = run;
    spawn(awaitHolds(std::move(holds), std::move(started), run), "check-in hold");
    if (++_opens == 1) Q_EMIT openChanged();
}

QCoro::Task<> CheckInActivity::quiet()
{
    const std::shared_ptr<Run> run = _run;
    if (!run || run->done) co_return;
    co_await run->waiters.wait();
}

void CheckInActivity::close()
{
    // An extra close is ignored, which keeps the count from going negative.
    if (_opens == 0) return;
    if (--_opens == 0) Q_EMIT openChanged();
}
