// SPDX-License-Identifier: MIT
// Stand-ins for the services start-up configures before they exist: each keeps the real entry
// point's name and shape and only logs. When a service lands, its start-up step in
// startup_sequence.cpp calls the real one and its stand-in here goes.
#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <string_view>

struct AutoUpdateStandIn {
    static QCoro::Task<> init();
};

struct AnalyticsStandIn {
    static QCoro::Task<> initialize(QString endpoint);
};

// Crash capture: where errors of unawaited work (the zone) and framework errors end up.
struct CrashCaptureStandIn {
    static void onZoneError(std::string_view tag, std::exception_ptr error);
    static void onFrameworkError(const QString &message);
    // Routes framework errors (QML warnings, exceptions out of event handlers) here.
    static void install();
};

// Framework errors before crash capture is installed are only logged.
namespace FrameworkErrors {
using Handler = std::function<void(const QString &message)>;
void setHandler(Handler handler);
void report(const QString &message);
} // namespace FrameworkErrors
