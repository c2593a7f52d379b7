// SPDX-License-Identifier: MIT
// The app's own window acting as the host of "quorvane/session" when no native host wraps it:
// "windowMode" "compact" shrinks the top-level window to a small always-on-top panel (below the
// window's minimum size, which is lifted meanwhile), "full" gives back what the user had: the
// earlier geometry and window state, or the size the user chose for the panel when they resized
// it during the check-in. Other messages are ignored.
#pragma once

#include "platform/host/host_channel.h"

#include <QRect>
#include <QSize>

#include <functional>

class QWindow;

class AppWindowHost
{
public:
    static constexpr int kCompactWidth = 360;
    static constexpr int kCompactHeight = 240;

    // Attaches the process's window host to the session channel (once).
    static void installDefault();

    // `window` gives the window to drive (it may not exist yet); by default the first top-level
    // window.
    explicit AppWindowHost(HostChannel &channel, std::function<QWindow *()> window = {});
    ~AppWindowHost();
    AppWindowHost(const AppWindowHost &) = delete;
    AppWindowHost &operator=(const AppWindowHost &) = delete;

    bool compact() const { return _compact; }

    // The geometry to go back to when compact mode ends: the saved one, unless the panel's size
    // is no longer the one compact mode gave it (the user resized it): then it stays as it is.
    static QRect geometryAfterCompact(const QRect &saved, const QSize &compactSize, const QRect &current);

private:
    void _onMessage(const QString &method, const Json &args);

    HostChannel &_channel;
    std::function<QWindow *()> _window;
    int _token = 0;
    bool _compact = false;
    QRect _fullGeometry;
    Qt::WindowStates _fullStates;
    QSize _fullMinimum;
    QSize _compactSize;  // what compact mode asked for
};
