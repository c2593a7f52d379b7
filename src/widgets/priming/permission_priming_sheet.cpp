// SPDX-License-Identifier: MIT
#include "widgets/priming/permission_priming_sheet.h"

#include "services/notifications/reminder_policy.h"
#include "services/notifications/notification_store.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"

#include <QPointer>
#include <QTimer>

// Shows a sheet that offers reminders and resolves to whether the permission was granted. One
// overload binds the policy, store and analytics into callables; the other opens the sheet with a
// controller built on them and waits. The sheet's buttons call the controller, which answers in a
// spawned coroutine and closes the sheet with a result, and that resumes the waiting call. One
// flag lets only the first press through, another keeps a late answer from closing a sheet that
// has already gone.
QCoro::Task<bool> PermissionPrimingSheet::show(std::shared_ptr<ReminderPolicy> policy)
{
    PrimingActions actions;
    actions.requestPermissionAndPersistPrompted = [policy]() -> QCoro::Task<bool> {
        co_return co_await policy->requestPermissionAndPersistPrompted();
    };
    actions.rescheduleReminders = [policy]() -> QCoro::Task<> { co_await policy->rescheduleReminders(); };
    actions.markPrompted = []() -> QCoro::Task<> {
        NotificationStore *store = co_await NotificationStore::instance();
        co_await store->markPrompted();
    };
    actions.track = [](const QString &event, Json props, AnalyticsTier tier) {
        AnalyticsService::instance().track(event, std::move(props), tier);
    };
    co_return co_await show(std::move(actions));
}

QCoro::Task<bool> PermissionPrimingSheet::show(PrimingActions actions)
{
    actions.track(QStringLiteral("priming_sheet_shown"), Json::object(), AnalyticsTier::engagement);
    // Kept until the sheet's answer has been handled, even when the sheet closed first.
    std::shared_ptr<PermissionPrimingSheet> sheet(new PermissionPrimingSheet(std::move(actions)), [](PermissionPrimingSheet *s) {
        // Deletion goes through the event loop, so a controller call still on the stack can return
        // first.
        s->deleteLater();
    });
    // QML must not garbage-collect an object that the shared pointer will delete.
    QQmlEngine::setObjectOwnership(sheet.get(), QQmlEngine::CppOwnership);
    const QVariant result = co_await UiPrompts::instance().showSheet(
        kContentPage, {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(sheet.get())}},
        SheetOptions{.fullHeight = true, .dragHandle = true});
    // closeSheet names no sheet, so an answer arriving after this point must not call it. The flag
    // covers the time until the deferred delete clears the QPointer.
    sheet->_shown = false;
    co_return (result.typeId() == QMetaType::Bool && result.toBool());
}

PermissionPrimingSheet::PermissionPrimingSheet(PrimingActions actions, QObject *parent)
    : QObject(parent), _actions(std::move(actions))
{
}

void PermissionPrimingSheet::enable()
{
    // The flag is not cleared again, so a controller gives one answer at most, whichever button
    // comes first.
    if (_answering) return;
    _answering = true;
    spawn(_onEnable(), "priming-sheet");
}

void PermissionPrimingSheet::maybeLater()
{
    if (_answering) return;
    _answering = true;
    spawn(_onMaybeLater(), "priming-sheet");
}

QCoro::Task<> PermissionPrimingSheet::_onEnable()
{
    QPointer<PermissionPrimingSheet> self(this);
    // A coroutine lambda reads its captures from the function object holding it, so this local
    // copy must last across the await even if the controller is deleted.
    PrimingActions actions = _actions;
    const bool granted = co_await actions.requestPermissionAndPersistPrompted();
    // Tracked before the check below, so an answer counts even if the sheet was dismissed while
    // the request was pending.
    actions.track(QStringLiteral("priming_sheet_answered"), Json{{"outcome", granted ? "enable_granted" : "enable_denied"}},
                  AnalyticsTier::engagement);
    if (!self || !_shown) co_return;
    UiPrompts::instance().closeSheet(granted);
    if (granted)
        QTimer::singleShot(0, [reschedule = actions.rescheduleReminders] { spawn(reschedule(), "reminders"); });
}

QCoro::Task<> PermissionPrimingSheet::_onMaybeLater()
{
    QPointer<PermissionPrimingSheet> self(this);
    PrimingActions actions = _actions;
    // Awaited first, so the sheet stays open until this call has finished.
    co_await actions.markPrompted();
    actions.track(QStringLiteral("priming_sheet_answered"), Json{{"outcome", "maybe_later"}}, AnalyticsTier::engagement);
    if (!self || !_shown) co_return;
    UiPrompts::instance().closeSheet(false);
}
