// SPDX-License-Identifier: MIT
#include "app/startup_stand_ins.h"

#include "utils/log.h"

namespace {
// A base address is stored without one trailing "/".
QString trimmedBase(QString base)
{
    // Removes one slash at most: "/api/v1/" becomes "/api/v1", and a double slash at the end keeps
    // one.
    if (base.endsWith(u'/')) base.chop(1);
    return base;
}

// The single handler slot, shared by `setHandler` and `report`. It is created empty on first use,
// so it is ready whatever the order of static initialisation.
FrameworkErrors::Handler &frameworkHandler()
{
    static FrameworkErrors::Handler handler;
    return handler;
}

QString describe(std::exception_ptr error)
{
    // An `exception_ptr` can be read only by rethrowing it. A null one is not thrown and falls
    // through to "unknown error" below.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("non-standard error");
    }
    return QStringLiteral("unknown error");
}
} // namespace

QCoro::Task<> AutoUpdateStandIn::init()
{
    logLine("⬆️", "update", "self-update not built yet — no feed, no check");
    co_return;
}

QCoro::Task<> AnalyticsStandIn::initialize(QString endpoint)
{
    logLine("📊", "analytics", QStringLiteral("usage events logged only (endpoint %1)").arg(trimmedBase(endpoint)));
    co_return;
}

void CrashCaptureStandIn::onZoneError(std::string_view tag, std::exception_ptr error)
{
    // The tag is a `string_view`, which need not end in a null byte, so its length is passed
    // along.
    logLine("💥", "crash", QStringLiteral("uncaught error in %1: %2")
                              .arg(QString::fromUtf8(tag.data(), qsizetype(tag.size())), describe(error)));
}

void CrashCaptureStandIn::onFrameworkError(const QString &message)
{
    logLine("💥", "crash", QStringLiteral("framework error: %1").arg(message));
}

void CrashCaptureStandIn::install()
{
    // Replaces whatever handler was set before.
    FrameworkErrors::setHandler(&CrashCaptureStandIn::onFrameworkError);
}

void FrameworkErrors::setHandler(Handler handler)
{
    // Setting an empty handler brings back plain logging in `report`.
    frameworkHandler() = std::move(handler);
}

void FrameworkErrors::report(const QString &message)
{
    // Calling an empty `std::function` would throw, so it is tested first.
    if (frameworkHandler()) {
        frameworkHandler()(message);
    } else {
        logLine("⚠️", "ui", message);
    }
}
