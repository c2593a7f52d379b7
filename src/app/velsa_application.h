// SPDX-License-Identifier: MIT
// The GUI application object. An exception that escapes an event handler is reported as a
// framework error instead of ending the process.
#pragma once

#include <QGuiApplication>

class VelsaApplication : public QGuiApplication
{
public:
    VelsaApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
