// SPDX-License-Identifier: MIT
// The sheet that explains the daily reminder before the system's permission prompt. `show`
// resolves true only when the user chose "Enable" and the permission was granted; dismissing
// the sheet records no answer and resolves false. The sheet content calls `enable` and
// `maybeLater` on the controller it is given. Loop-affine.
#pragma once

#include "services/analytics/analytics_service.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

class ReminderPolicy;

struct PrimingActions {
    std::function<QCoro::Task<bool>()> requestPermissionAndPersistPrompted;
    std::function<QCoro::Task<>()> rescheduleReminders;
    std::function<QCoro::Task<>()> markPrompted;
    std::function<void(const QString &event, Json props, AnalyticsTier tier)> track;
};

class PermissionPrimingSheet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given to the sheet content by show()")

public:
    static inline const QString kContentPage = QStringLiteral("PermissionPrimingSheetContent");

    // Over the shell's policy and its store; events through AnalyticsService.
    static QCoro::Task<bool> show(std::shared_ptr<ReminderPolicy> policy);
    static QCoro::Task<bool> show(PrimingActions actions);

    explicit PermissionPrimingSheet(PrimingActions actions, QObject *parent = nullptr);

    Q_INVOKABLE void enable();
    Q_INVOKABLE void maybeLater();

private:
    QCoro::Task<> _onEnable();
    QCoro::Task<> _onMaybeLater();

    PrimingActions _actions;
    bool _shown = true;
    bool _answering = false;
};
