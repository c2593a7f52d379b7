// SPDX-License-Identifier: MIT
// Shows that the event loop kept turning while a test waited on other work: a timer counts its
// ticks, and the checker is true once `minTicks` have fired (QCoro's EventLoopChecker).
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class EventLoopChecker
{
public:
    explicit EventLoopChecker(int minTicks = 10, std::chrono::milliseconds interval = std::chrono::milliseconds(5))
        : _minTicks(minTicks)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { ++_ticks; });
        _timer.start(interval);
    }
    int ticks() const { return _ticks; }
    explicit operator bool() const { return _ticks >= _minTicks; }

private:
    QTimer _timer;
    int _ticks = 0;
    int _minTicks;
};
