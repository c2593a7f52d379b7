// SPDX-License-Identifier: MIT
#include "platform/notifications/notifier_freedesktop.h"

#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace {
// Shows notifications through the desktop's D-Bus notification server and translates between our
// ids and the server's. Each successful show records the server id in `_posted`; the signal slots
// search that map by server id to turn a click into a response or to forget a closed notification.
// Daily repeats keep their request in `_scheduled`, and the in-process scheduler's signal leads
// back into show(). The notifier may be destroyed while a reply is pending, so code that touches
// members after a wait checks a QPointer first.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// One callback for the whole process, shared by all notifiers. It is empty until setRaiseWindows()
// is called, so it is tested before use.
std::function<void()> &raiseWindows()
{
    static std::function<void()> raise;
    return raise;
}
} // namespace

void FreedesktopNotifier::setRaiseWindows(std::function<void()> raise)
{
    raiseWindows() = std::move(raise);
}

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, DailyReminderScheduler::WallClock wallClock,
                                         QObject *parent)
    : QObject(parent), _bus(std::move(bus)), _scheduler(std::move(wallClock))
{
    connect(&_scheduler, &DailyReminderScheduler::fired, this, &FreedesktopNotifier::onScheduledFired);
}

QCoro::Task<> FreedesktopNotifier::initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse)
{
    _categories = std::move(categories);
    _onResponse = std::move(onResponse);
    // A repeated initialize replaces the categories and the handler but keeps signal connections
    // already made. Without a bus it still completes; show() is what throws then.
    if (_bus.isConnected() && !_signalsConnected) {
        _signalsConnected =
            _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString))) &&
            _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
        if (!_signalsConnected) logWarning("🔔", "notifications", "cannot listen to the notification server's signals");
    }
    co_return;
}

QCoro::Task<QDBusMessage> FreedesktopNotifier::callServer(const QString &method, QVariantList args, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(args);
    QDBusPendingCall call = _bus.asyncCall(message, timeoutMs);
    // A call may be finished already, and then there is nothing to wait for.
    if (!call.isFinished()) {
        QDBusPendingCallWatcher watcher(call);
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    // A D-Bus error or time-out is returned as an error message, not thrown, so callers check the
    // reply type. No member is used after the wait, which leaves it to the caller to find out
    // whether the notifier still exists.
    co_return call.reply();
}

QCoro::Task<bool> FreedesktopNotifier::serverHasActions()
{
    if (_hasActions) co_return *_hasActions;
    QPointer<FreedesktopNotifier> self(this);
    const QDBusMessage reply = co_await callServer(QStringLiteral("GetCapabilities"), {});
    if (!self) co_return false;
    // A failed query is not remembered: this notification goes out without buttons and the next
    // one asks again.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return false;
    _hasActions = reply.arguments().constFirst().toStringList().contains(QStringLiteral("actions"));
    co_return *_hasActions;
}

QCoro::Task<> FreedesktopNotifier::show(NotificationRequest request)
{
    if (!_bus.isConnected()) throw std::runtime_error("no session bus for notifications");

    QPointer<FreedesktopNotifier> self(this);
    QStringList actions;
    const bool hasActions = co_await serverHasActions();
    if (!self) throw std::runtime_error("notifier closed");
    if (hasActions) {
        // The list is flat, key then label: "default", "", "start_reset", "Start reset". The
        // default key stands for a click on the body; a category id that was never registered adds
        // no buttons.
        actions << kDefaultAction << QString();
        if (request.category) {
            for (const NotificationCategory &category : _categories) {
                if (category.id != *request.category) continue;
                for (const NotificationAction &action : category.actions) actions << action.id << action.title;
            }
        }
    }
    QVariantMap hints{{QStringLiteral("suppress-sound"), true}};
    // 0 asks for a new notification; the server id of one already posted under our id replaces
    // that one. It is looked up after the wait above because `_posted` can change while this
    // coroutine is suspended.
    uint replacesId = 0;
    if (auto it = _posted.find(request.id); it != _posted.end()) replacesId = it->second.serverId;

    // D-Bus matches argument types exactly, hence the explicit unsigned id and signed last
    // argument.
    const QDBusMessage reply = co_await callServer(
        QStringLiteral("Notify"),
        {QStringLiteral("Velsa"), QVariant::fromValue(replacesId), QString(), request.title, request.body, actions,
         hints, QVariant::fromValue(-1)});
    if (!self) throw std::runtime_error("notifier closed");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        throw std::runtime_error("notification server refused Notify: " + reply.errorMessage().toStdString());
    }
    const uint serverId = reply.arguments().constFirst().toUInt();
    // A server id belongs to one of ours at a time.
    std::erase_if(_posted, [&](const auto &entry) { return entry.second.serverId == serverId; });
    // The payload is kept here because the server's click signal brings back only its id and the
    // action key.
    _posted[request.id] = Posted{serverId, actions, hints, request.payload};
}

QCoro::Task<> FreedesktopNotifier::scheduleDaily(NotificationRequest request, QDateTime first)
{
    const int id = request.id;
    // This copy is what each repeat shows, until the same id is scheduled again or cancelled.
    _scheduled[id] = std::move(request);
    _scheduler.schedule(id, first);
    co_return;
}

QCoro::Task<> FreedesktopNotifier::cancel(int id)
{
    _scheduled.erase(id);
    _scheduler.cancel(id);
    auto it = _posted.find(id);
    if (it == _posted.end()) co_return;
    const uint serverId = it->second.serverId;
    // Removed before the wait, so a click that arrives while the close is under way finds no entry
    // and reaches no handler.
    _posted.erase(it);
    if (!_bus.isConnected()) co_return;
    // A server may answer an error for a notification that is already gone: nothing to undo.
    const QDBusMessage reply = co_await callServer(QStringLiteral("CloseNotification"), {QVariant::fromValue(serverId)});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logWarning("🔔", "notifications", QStringLiteral("close of %1 answered: %2").arg(id).arg(reply.errorMessage()));
    }
}

QCoro::Task<std::optional<bool>> FreedesktopNotifier::permission()
{
    if (!_bus.isConnected()) co_return std::nullopt;
    const QDBusMessage reply = co_await callServer(QStringLiteral("GetServerInformation"), {}, kPermissionTimeoutMs);
    // Any proper reply proves that a server is there. An error or time-out gives none rather than
    // false, as it does not mean the user refused.
    if (reply.type() == QDBusMessage::ReplyMessage) co_return std::optional<bool>(true);
    co_return std::nullopt;
}

// Shows no prompt: it repeats the server check and turns none into false.
QCoro::Task<bool> FreedesktopNotifier::requestPermission()
{
    const std::optional<bool> answer = co_await permission();
    co_return answer.value_or(false);
}

std::optional<FreedesktopNotifier::Posted> FreedesktopNotifier::posted(int id) const
{
    auto it = _posted.find(id);
    if (it == _posted.end()) return std::nullopt;
    return it->second;
}

void FreedesktopNotifier::onActionInvoked(uint serverId, const QString &actionKey)
{
    auto it = std::find_if(_posted.begin(), _posted.end(),
                           [&](const auto &entry) { return entry.second.serverId == serverId; });
    if (it == _posted.end()) return;  // another application's notification
    NotificationResponse response;
    // A click on the body leaves the action id at none.
    if (actionKey != kDefaultAction) response.actionId = actionKey;
    // Copied before the callbacks below run: either may show or cancel a notification and so
    // invalidate `it`.
    response.payload = it->second.payload;
    if (raiseWindows()) raiseWindows()();
    if (_onResponse) _onResponse(response);
}

void FreedesktopNotifier::onNotificationClosed(uint serverId, uint)
{
    // An id that is not ours matches nothing. Once the entry is gone, the next show() of our id
    // starts a new notification.
    std::erase_if(_posted, [&](const auto &entry) { return entry.second.serverId == serverId; });
}

void FreedesktopNotifier::onScheduledFired(int id)
{
    auto it = _scheduled.find(id);
    if (it == _scheduled.end()) return;
    // show() takes its request by value, so the stored one remains for the following day.
    spawn(show(it->second), "notifications");
}
