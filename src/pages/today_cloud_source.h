// SPDX-License-Identifier: MIT
// What the Today list needs of the cloud backup: pulling new and changed check-ins (a count,
// 0 on any failure) and a notice whenever restored clips arrive. Until cloud restore exists the
// pull finds nothing and no clip ever arrives.
#pragma once

#include <QCoroTask>
#include <QObject>

#include <cstdint>

class TodayCloudSource : public QObject
{
    Q_OBJECT
public:
    static TodayCloudSource &instance();
    explicit TodayCloudSource(QObject *parent = nullptr) : QObject(parent) {}

    // Check-ins written by the pull; failures count as 0.
    QCoro::Task<std::int64_t> pullNew();

Q_SIGNALS:
    // The number of restored clips changed.
    void restoredCountChanged();
};
