// SPDX-License-Identifier: MIT
#include "app/velsa_application.h"

#include "services/analytics/crash_capture.h"
#include "utils/diagnostics/framework_errors.h"

#include <QEvent>
#include <QMetaEnum>

#include <exception>

namespace {
// Builds the context for an error report. Either pointer may be null: a null receiver reads
// "nothing", a null event "an event".
QString delivery(QObject *receiver, QEvent *event)
{
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    // `valueToKey` gives null for a type without a name in the enum, such as a custom event's
    // number.
    const char *eventName = event ? types.valueToKey(event->type()) : nullptr;
    const char *className = receiver ? receiver->metaObject()->className() : "nothing";
    return QStringLiteral("while delivering %1 to %2")
        .arg(QString::fromLatin1(eventName ? eventName : "an event"), QString::fromLatin1(className));
}
} // namespace

// Qt keeps the reference to `argc`, so it must outlive the application object.
VelsaApplication::VelsaApplication(int &argc, char **argv) : QGuiApplication(argc, argv) {}

bool VelsaApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        // Called inside the handler, because `current_exception` is null outside it.
        const auto [type, message] = CrashCapture::describe(std::current_exception());
        FrameworkErrors::report({type, message, QStringLiteral("event dispatch"), delivery(receiver, event),
                                 CrashCapture::currentStack()});
    }
    // Tells Qt that the event was not handled.
    return false;
}
