// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_service.h"

#include "utils/log.h"

QString analyticsTierText(AnalyticsTier tier)
{
    return tier == AnalyticsTier::reliability ? QStringLiteral("reliability")
                                              : QStringLiteral("engagement");
}

AnalyticsService &AnalyticsService::instance()
{
    static AnalyticsService service;
    return service;
}

void AnalyticsService::track(const QString &event, Json props, AnalyticsTier tier)
{
    // No outbox or transport yet: the event is only logged.
    logLine("📊", "analytics",
            QStringLiteral("%1 (%2) %3").arg(event, analyticsTierText(tier),
                                             QString::fromStdString(props.dump())));
}
