// SPDX-License-Identifier: MIT
// Today's check-ins, newest first, with their chips and previews and, with two or more, the
// comparison of the last two. Reloads on every change notice, on restored clips, through the
// page's controller (pull-to-refresh) and after each of its own actions.
#pragma once

#include "pages/check_in_list_state.h"
#include "pages/today_check_ins_controller.h"

#include <QPointer>
#include <QVariantMap>
#include <functional>

class TodayCheckInsController;

class TodayCheckInsState : public CheckInListState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TodayCheckInsController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QVariant delta READ delta NOTIFY contentChanged)  // TodayDeltaCardContent::forDelta, or null
    Q_PROPERTY(QString countLine READ countLine NOTIFY contentChanged)

public:
    explicit TodayCheckInsState(QObject *parent = nullptr);
    ~TodayCheckInsState() override;

    TodayCheckInsController *controller() const { return _controller; }
    void setController(TodayCheckInsController *controller);
    QVariant delta() const { return _delta; }
    // Empty when the check-ins could not be read: "Nothing yet" would claim there are none.
    QString countLine() const { return loadFailed() ? QString() : countLineFor(count()); }

    // "Nothing yet", "1 check-in", "3 check-ins".
    static QString countLineFor(int count);

    void start() override;
    // Pushes the compare page with today's delta and check-ins once that page exists.
    Q_INVOKABLE void openCompare();

Q_SIGNALS:
    void controllerChanged();

protected:
    QCoro::Task<std::vector<HealthObservation>> _fetch() override;
    QCoro::Task<QVariant> _readExtra(std::vector<HealthObservation> observations) override;
    // {card: TodayDeltaCardContent::forDelta, compare: ComparePageState::deltaToVariant}, or null.
    void _applyExtra(const QVariant &extra) override;

private:
    void _attach();
    void _detach();

    QPointer<TodayCheckInsController> _controller;
    QVariant _delta;         // what the delta card shows
    QVariantMap _compareDelta;  // the same comparison, handed to the compare page
    std::shared_ptr<std::function<QCoro::Task<>()>> _reloadHook;
};
