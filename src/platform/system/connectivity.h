// SPDX-License-Identifier: MIT
// Connectivity: a stream of the connection kinds in force ("wifi", "ethernet", "mobile",
// "bluetooth", "other", or only "none" when the machine is offline).
//  - `createDefaultConnectivityMonitor()`: QNetworkInformation when a backend loads, else a
//    monitor that reports the machine as always online (with a log line);
//  - `FakeConnectivity` (connectivity_fake.h) for tests.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class ConnectivityMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ConnectivityMonitor() override = default;

    // Begins reporting: the kinds now in force once, on a later turn of the loop, then every
    // change. Called once.
    virtual void start() = 0;

    // Online when at least one kind is not "none".
    static bool isOnline(const QStringList &kinds);

Q_SIGNALS:
    void changed(QStringList kinds);
};

std::unique_ptr<ConnectivityMonitor> createDefaultConnectivityMonitor();
