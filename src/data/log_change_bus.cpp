// SPDX-License-Identifier: MIT
#include "data/log_change_bus.h"

LogChangeBus &LogChangeBus::instance()
{
    static LogChangeBus bus;
    return bus;
}

LogChangeBus::LogChangeBus(QObject *parent) : QObject(parent) {}

void LogChangeBus::notify()
{
    Q_EMIT changed();
}
