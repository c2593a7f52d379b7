// SPDX-License-Identifier: MIT
// The splash's behaviour: 2400 ms after it was created it replaces the whole route stack with
// onboarding on a first run (no ".onboarding_done"), else with the main shell. The wait runs on
// `TimerSource::current()` so tests drive it.
#pragma once

#include "utils/async/timer_source.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <chrono>

class SplashPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
    Q_PROPERTY(bool navigated READ navigated NOTIFY navigatedChanged)

public:
    static constexpr std::chrono::milliseconds kHold{2400};

    explicit SplashPageState(QObject *parent = nullptr);
    SplashPageState(TimerSource &timers, QObject *parent = nullptr);

    bool loaded() const { return true; }
    bool navigated() const { return _navigated; }
    // Starts the wait (QML calls it when the page is created; once only).
    void start();

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void navigatedChanged();

private:
    QCoro::Task<> _navigate();

    TimerSource &_timers;
    bool _started = false;
    bool _navigated = false;
};
