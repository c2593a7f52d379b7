// SPDX-License-Identifier: MIT
// The app's own window acting as the host of "quorvane/session" when no native host wraps it:
// "windowMode" "compact" shrinks the top-level window to a small always-on-top panel, "full"
// restores its earlier geometry. Other messages are ignored.
#pragma once

#include "platform/host/host_channel.h"

#include <QRect>

class AppWindowHost
{
public:
    static constexpr int kCompactWidth = 360;
    static constexpr int kCompactHeight = 240;

    // Attaches the process's window host to the session channel (once).
    static void installDefault();

    explicit AppWindowHost(HostChannel &channel);
    ~AppWindowHost();
    AppWindowHost(const AppWindowHost &) = delete;
    AppWindowHost &operator=(const AppWindowHost &) = delete;

    bool compact() const { return _compact; }

private:
    void _onMessage(const QString &method, const Json &args);

    HostChannel &_channel;
    int _token = 0;
    bool _compact = false;
    QRect _fullGeometry;
};
