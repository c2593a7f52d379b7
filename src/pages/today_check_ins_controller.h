// SPDX-License-Identifier: MIT
// The page's handle on its list: `refresh` runs the reload the shown list attached (and
// completes with it), or completes at once when no list is attached.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

class TodayCheckInsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using Reload = std::function<QCoro::Task<>()>;
    explicit TodayCheckInsController(QObject *parent = nullptr) : QObject(parent) {}

    QCoro::Task<> refresh();
    // Replaces whatever was attached.
    void attach(std::shared_ptr<Reload> reload) { _reload = std::move(reload); }
    // Detaches only when `reload` is still the attached one.
    void detach(const std::shared_ptr<Reload> &reload)
    {
        if (_reload == reload) _reload.reset();
    }
    bool attached() const { return bool(_reload); }

private:
    std::shared_ptr<Reload> _reload;
};
