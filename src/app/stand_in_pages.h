// SPDX-License-Identifier: MIT
// State of the stand-in page the splash leads to until onboarding exists: it offers only "Skip".
#pragma once

#include <QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>

class OnboardingStandInState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit OnboardingStandInState(QObject *parent = nullptr) : QObject(parent) {}
    bool loaded() const { return true; }
    bool busy() const { return _busy; }

    // Marks onboarding done, then shows the main shell alone.
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void busyChanged();

private:
    QCoro::Task<> _skip();
    bool _busy = false;
};
