// SPDX-License-Identifier: MIT
// What the Today list needs of the cloud backup: pulling new and changed check-ins (a count,
// 0 on any failure) and a notice whenever restored clips arrive.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>

class ClipCountNotifier;

class TodayCloudSource : public QObject
{
    Q_OBJECT
public:
    static TodayCloudSource &instance();
    explicit TodayCloudSource(QObject *parent = nullptr) : QObject(parent) {}

    // Check-ins written by the pull, also those of the pages before a failed one.
    QCoro::Task<std::int64_t> pullNew();

Q_SIGNALS:
    // The number of restored clips changed.
    void restoredCountChanged();

private:
    // Connects to the download engine's clip count (again when the engine was replaced).
    void _followRestoredClips();

    QPointer<ClipCountNotifier> _notifier;
};
