// SPDX-License-Identifier: MIT
// The Today page around its list: the greeting (fixed when the page is built), the ways out
// (dashboard and check-in are the shell's, through signals; archive and settings are pushed
// here), pull-to-refresh, which pulls from the cloud backup and then reloads the list, and the
// notice of what the last check-in lost (`CheckInNotice`), shown until dismissed.
#pragma once

#include "pages/today_check_ins_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

class TodayPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString greeting READ greeting CONSTANT)
    Q_PROPERTY(TodayCheckInsController *controller READ controller CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QString checkInNotice READ checkInNotice NOTIFY checkInNoticeChanged)

public:
    explicit TodayPageState(QObject *parent = nullptr);

    QString greeting() const { return _greeting; }
    TodayCheckInsController *controller() { return &_controller; }
    bool refreshing() const { return _refreshing; }
    QString checkInNotice() const;
    Q_INVOKABLE void dismissCheckInNotice();

    // Pull, then reload the list; the change signal is not notified. Resolves when both ended.
    QCoro::Task<> pullToRefresh();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openArchive();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openDashboard() { Q_EMIT dashboardRequested(); }
    Q_INVOKABLE void startCheckIn() { Q_EMIT startCheckInRequested(); }

Q_SIGNALS:
    void refreshingChanged();
    void checkInNoticeChanged();
    // The shell switches to its dashboard tab.
    void dashboardRequested();
    // The shell opens the voice check-in overlay.
    void startCheckInRequested();

private:
    TodayCheckInsController _controller;
    QString _greeting;
    bool _refreshing = false;
};
