// SPDX-License-Identifier: MIT
// States of the two stand-in pages the splash leads to until onboarding and the main shell
// exist: onboarding offers only "Skip"; the shell shows the tab bar.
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

class ShellStandInState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY currentTabChanged)

public:
    explicit ShellStandInState(QObject *parent = nullptr) : QObject(parent) {}
    bool loaded() const { return true; }
    QString currentTab() const { return _currentTab; }

    Q_INVOKABLE void selectTab(const QString &tab);
    Q_INVOKABLE void micPressed();

Q_SIGNALS:
    void currentTabChanged();

private:
    QString _currentTab = QStringLiteral("home");
};
