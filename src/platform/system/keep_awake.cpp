// SPDX-License-Identifier: MIT
#include "platform/system/keep_awake.h"

#include "utils/diagnostics/log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>
#include <utility>

namespace {
// Holds at most one screensaver inhibition, identified by the cookie the service returns.
// setActive records the wanted state, then sends Inhibit or gives the cookie back; the
// asynchronous reply compares its cookie with the state wanted by then. Both sides work on one
// shared Pending, which the reply handler keeps alive after the DbusKeepAwake is gone.
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

bool serviceAvailable(QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface()) return false;
    // A failed query yields false, the same as an unregistered service.
    return bus.interface()->isServiceRegistered(kService).value();
}

void release(QDBusConnection &bus, quint32 cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    // The reply is not awaited; the cookie is already forgotten on this side.
    bus.asyncCall(call);
}
} // namespace

struct DbusKeepAwake::Pending {
    QDBusConnection bus;
    bool wanted = false;    // the last setActive
    bool inFlight = false;  // an Inhibit call awaits its cookie
    std::optional<quint32> cookie = std::nullopt;
    // Cleared when the service is not found and never set again, so later turn-ons return early
    // and the log line appears once.
    bool available = true;
};

std::shared_ptr<KeepAwake> KeepAwake::system()
{
    return std::make_shared<DbusKeepAwake>();
}

DbusKeepAwake::DbusKeepAwake() : DbusKeepAwake(QDBusConnection::sessionBus()) {}

DbusKeepAwake::DbusKeepAwake(const QDBusConnection &bus) : _state(std::make_shared<Pending>(Pending{bus})) {}

DbusKeepAwake::~DbusKeepAwake()
{
    // A reply still on its way then finds the display no longer wanted and releases its cookie.
    _state->wanted = false;
    if (_state->cookie) release(_state->bus, *std::exchange(_state->cookie, std::nullopt));
}

void DbusKeepAwake::setActive(bool active)
{
    auto state = _state;
    state->wanted = active;
    if (!active) {
        // Emptying the cookie as it is released keeps a second turn-off from releasing it twice.
        if (state->cookie) release(state->bus, *std::exchange(state->cookie, std::nullopt));
        return;
    }
    // A call in flight serves later turn-ons as well: on, off, on before the reply sends one
    // Inhibit, and its cookie is kept.
    if (state->cookie || state->inFlight || !state->available) return;
    if (!serviceAvailable(state->bus)) {
        state->available = false;
        logInfo("ℹ️", "keep-awake", "no screensaver service on the session bus — display may sleep");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Velsa") << QStringLiteral("Voice check-in in progress");
    state->inFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(state->bus.asyncCall(call));
    // The watcher has no parent and deletes itself in the handler; the captured `state` keeps
    // Pending alive until then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [state](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        state->inFlight = false;
        QDBusPendingReply<quint32> reply = *w;
        // An error leaves no cookie and no call in flight, so the next setActive(true) asks again.
        if (reply.isError()) {
            logWarning("⚠️", "keep-awake", QStringLiteral("inhibit failed: %1").arg(reply.error().message()));
            return;
        }
        if (state->wanted) state->cookie = reply.value();
        else release(state->bus, reply.value());
    });
}
