// SPDX-License-Identifier: MIT
// A connectivity monitor driven by the test: `report` emits the given kinds at once.
#pragma once

#include "platform/system/connectivity.h"

class FakeConnectivity : public ConnectivityMonitor
{
    Q_OBJECT
public:
    using ConnectivityMonitor::ConnectivityMonitor;

    void start() override { _started = true; }
    bool started() const { return _started; }
    void report(const QStringList &kinds) { Q_EMIT changed(kinds); }

private:
    bool _started = false;
};
