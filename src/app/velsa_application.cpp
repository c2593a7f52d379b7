// SPDX-License-Identifier: MIT
#include "app/velsa_application.h"

#include "app/startup_stand_ins.h"

#include <exception>

VelsaApplication::VelsaApplication(int &argc, char **argv) : QGuiApplication(argc, argv) {}

bool VelsaApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        FrameworkErrors::report(QStringLiteral("exception in an event handler: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        FrameworkErrors::report(QStringLiteral("non-standard exception in an event handler"));
    }
    return false;
}
