// SPDX-License-Identifier: MIT
#include "utils/diagnostics/framework_errors.h"

#include "utils/diagnostics/log.h"

namespace {
// Keeps one process-wide handler in a function-local static, starting as logReport, and sends each
// report through it.
FrameworkErrors::Handler &slot()
{
    static FrameworkErrors::Handler handler = &FrameworkErrors::logReport;
    return handler;
}
} // namespace

FrameworkErrors::Handler FrameworkErrors::handler()
{
    return slot();
}

void FrameworkErrors::setHandler(Handler handler)
{
    slot() = std::move(handler);
}

void FrameworkErrors::report(const FrameworkErrorReport &report)
{
    // Called through a copy, so a handler that calls setHandler does not destroy the function
    // object it is running in.
    const Handler current = slot();
    if (current) {
        current(report);
    } else {
        logReport(report);
    }
}

void FrameworkErrors::logReport(const FrameworkErrorReport &report)
{
    QString line = report.message;
    if (report.context) line += QStringLiteral(" (%1)").arg(*report.context);
    logWarning("⚠️", report.library ? report.library->toStdString() : std::string("ui"), line);
}
