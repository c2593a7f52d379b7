// SPDX-License-Identifier: MIT
#include "pages/today_page_state.h"

#include "pages/home_header.h"
#include "pages/today_cloud_source.h"
#include "services/checkin/checkin_notice.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/text/time.h"

#include <QPointer>

// Holds the state around the Today list: greeting, notice, page navigation and refreshing.
// `refresh()` starts `pullToRefresh()`, which pulls from the backup and then reloads the list
// through the controller that the list attached itself to.
TodayPageState::TodayPageState(QObject *parent)
    : QObject(parent), _greeting(HomeHeader::greetingFor(Clock::now().toLocalTime().time()))
{
    connect(&CheckInNotice::instance(), &CheckInNotice::changed, this, &TodayPageState::checkInNoticeChanged);
}

QString TodayPageState::checkInNotice() const
{
    return CheckInNotice::instance().text();
}

void TodayPageState::dismissCheckInNotice()
{
    CheckInNotice::instance().dismiss();
}

QCoro::Task<> TodayPageState::pullToRefresh()
{
    // The page may be destroyed during either wait, so `self` is checked before members are
    // touched again.
    QPointer<TodayPageState> self(this);
    _refreshing = true;
    Q_EMIT refreshingChanged();
    co_await TodayCloudSource::instance().pullNew();
    if (!self) co_return;
    // Reloading after the pull lets the list read the check-ins just written.
    co_await _controller.refresh();
    if (!self) co_return;
    _refreshing = false;
    Q_EMIT refreshingChanged();
}

void TodayPageState::refresh()
{
    // A second request during a running refresh is dropped, not queued.
    if (_refreshing) return;
    spawn(pullToRefresh(), "today");
}

void TodayPageState::openArchive()
{
    spawn([]() -> QCoro::Task<> { co_await Navigator::instance().push(QStringLiteral("AllRecordingsPage")); }(), "today");
}

void TodayPageState::openSettings()
{
    spawn([]() -> QCoro::Task<> { co_await Navigator::instance().push(QStringLiteral("SettingsPage")); }(), "today");
}
