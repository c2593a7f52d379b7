// SPDX-License-Identifier: MIT
#include "data/log_change_bus.h"

#include "utils/lifetime/service_instance.h"

// Relays each notify() call as the changed() signal, on a bus reached through ServiceInstance.
LogChangeBus &LogChangeBus::instance()
{
    return ServiceInstance<LogChangeBus>::get();
}

LogChangeBus::LogChangeBus(QObject *parent) : QObject(parent) {}

void LogChangeBus::notify()
{
    Q_EMIT changed();
}
