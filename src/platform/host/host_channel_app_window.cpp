// SPDX-License-Identifier: MIT
#include "platform/host/host_channel_app_window.h"

#include <QGuiApplication>
#include <QWindow>

namespace {
QWindow *firstTopLevelWindow()
{
    const auto windows = QGuiApplication::topLevelWindows();
    return windows.isEmpty() ? nullptr : windows.constFirst();
}
} // namespace

void AppWindowHost::installDefault()
{
    // The function-local static is built on the first call and lives until the process ends, so
    // calling again attaches no second host.
    static AppWindowHost host(HostChannel::session());
}

// The default lookup is stored, not run: it is asked again at each mode change, so the host can be
// attached before a window exists.
AppWindowHost::AppWindowHost(HostChannel &channel, std::function<QWindow *()> window)
    : _channel(channel), _window(window ? std::move(window) : std::function<QWindow *()>(firstTopLevelWindow))
{
    _token = _channel.attachHost([this](const QString &method, const Json &args) { _onMessage(method, args); });
}

AppWindowHost::~AppWindowHost()
{
    _channel.detachHost(_token);
}

// With a compact size of 360x240, a panel still at 360x240 gives `saved`; one resized to 500x300
// gives `current`.
QRect AppWindowHost::geometryAfterCompact(const QRect &saved, const QSize &compactSize, const QRect &current)
{
    if (!saved.isValid()) return current;
    if (current.size() != compactSize) return current;
    return saved;
}

void AppWindowHost::_onMessage(const QString &method, const Json &args)
{
    if (method != QLatin1String("windowMode") || !args.is_string()) return;
    const bool compact = args.get<std::string>() == "compact";
    // A repeated "compact" must stop here, or the panel's own geometry would overwrite the saved
    // full one.
    if (compact == _compact) return;
    _compact = compact;
    QWindow *window = _window();
    if (!window) return;  // no window yet (tests, CLI): the mode is still remembered
    if (compact) {
        _fullGeometry = window->geometry();
        _fullStates = window->windowStates();
        _fullMinimum = window->minimumSize();
        _compactSize = QSize(kCompactWidth, kCompactHeight);
        window->setWindowStates(Qt::WindowNoState);
        // The smaller of each dimension: a minimum of 800x200 becomes 360x200. It has to drop
        // before the resize, which it would otherwise limit.
        window->setMinimumSize(_compactSize.boundedTo(_fullMinimum));
        window->setFlag(Qt::WindowStaysOnTopHint, true);
        window->resize(_compactSize);
    } else {
        window->setFlag(Qt::WindowStaysOnTopHint, false);
        window->setMinimumSize(_fullMinimum);
        const QRect back = geometryAfterCompact(_fullGeometry, _compactSize, window->geometry());
        // A panel the user left at 500x300 grows to a minimum of 800x600, keeping its top-left
        // corner.
        if (back.isValid()) window->setGeometry(QRect(back.topLeft(), back.size().expandedTo(_fullMinimum)));
        if (_fullStates != Qt::WindowNoState) window->setWindowStates(_fullStates);
    }
}
