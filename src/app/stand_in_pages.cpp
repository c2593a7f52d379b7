// SPDX-License-Identifier: MIT
#include "app/stand_in_pages.h"

#include "app/app_routes.h"
#include "ui/navigator.h"
#include "utils/async.h"
#include "utils/log.h"
#include "utils/marker_files.h"

#include <QPointer>

// Leaves onboarding once: `_busy` turns away repeated calls and is not cleared again, while the
// spawned `_skip` writes the marker and then replaces the pages with the main shell. A marker that
// fails to write is logged and does not hold the user back.
void OnboardingStandInState::skip()
{
    if (_busy) return;
    _busy = true;
    Q_EMIT busyChanged();
    spawn(_skip(), "onboarding");
}

QCoro::Task<> OnboardingStandInState::_skip()
{
    QPointer<OnboardingStandInState> self(this);
    try {
        co_await markOnboardingDone();
    } catch (const std::exception &e) {
        logLine("⚠️", "onboarding", QStringLiteral("could not mark onboarding done: %1").arg(QString::fromUtf8(e.what())));
    }
    // The page may be destroyed during the await; then there is nothing to navigate from.
    if (!self) co_return;
    Navigator::instance().replaceAll(AppRoutes::mainShell());
}
