// SPDX-License-Identifier: MIT
// In-process notice that the check-in log changed (a check-in saved, deleted or annotated, or
// rows restored). Writers call `notify()` after their write; the pages showing the log listen
// to `changed` and reload.
#pragma once

#include <QObject>

class LogChangeBus : public QObject
{
    Q_OBJECT
public:
    static LogChangeBus &instance();
    explicit LogChangeBus(QObject *parent = nullptr);

    void notify();

Q_SIGNALS:
    void changed();
};
