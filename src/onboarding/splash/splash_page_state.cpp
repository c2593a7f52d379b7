// SPDX-License-Identifier: MIT
#include "onboarding/splash/splash_page_state.h"

#include "ui/app_routes.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/files/marker_files.h"

// Holds the splash for kHold, reads whether this is a first run, then replaces the route stack.
// start launches that sequence once, and each wait is followed by a check that the page still
// exists.
SplashPageState::SplashPageState(QObject *parent) : SplashPageState(TimerSource::current(), parent) {}

SplashPageState::SplashPageState(TimerSource &timers, QObject *parent) : QObject(parent), _timers(timers) {}

void SplashPageState::start()
{
    if (_started) return;
    _started = true;
    spawn(_navigate(), "splash");
}

QCoro::Task<> SplashPageState::_navigate()
{
    QPointer<SplashPageState> self(this);
    co_await _timers.sleep(kHold);
    if (!self) co_return;
    const bool firstRun = co_await isFirstRun();
    if (!self) co_return;
    // Set and announced first, so no member is touched after the stack is replaced.
    _navigated = true;
    Q_EMIT navigatedChanged();
    Navigator::instance().replaceAll(firstRun ? AppRoutes::onboarding() : AppRoutes::mainShell());
}
