// SPDX-License-Identifier: MIT
#include "platform/host/host_channel_app_window.h"

#include <QGuiApplication>
#include <QWindow>

void AppWindowHost::installDefault()
{
    static AppWindowHost host(HostChannel::session());
}

AppWindowHost::AppWindowHost(HostChannel &channel) : _channel(channel)
{
    _token = _channel.attachHost([this](const QString &method, const Json &args) { _onMessage(method, args); });
}

AppWindowHost::~AppWindowHost()
{
    _channel.detachHost(_token);
}

void AppWindowHost::_onMessage(const QString &method, const Json &args)
{
    if (method != QLatin1String("windowMode") || !args.is_string()) return;
    const bool compact = args.get<std::string>() == "compact";
    if (compact == _compact) return;
    _compact = compact;
    const auto windows = QGuiApplication::topLevelWindows();
    QWindow *window = windows.isEmpty() ? nullptr : windows.constFirst();
    if (!window) return;  // no window yet (tests, CLI): the mode is still remembered
    if (compact) {
        _fullGeometry = window->geometry();
        window->setFlag(Qt::WindowStaysOnTopHint, true);
        window->resize(kCompactWidth, kCompactHeight);
    } else {
        window->setFlag(Qt::WindowStaysOnTopHint, false);
        if (_fullGeometry.isValid()) window->setGeometry(_fullGeometry);
    }
}
