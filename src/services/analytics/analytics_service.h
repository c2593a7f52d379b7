// SPDX-License-Identifier: MIT
// The one entry point for usage events. Callers never wait: `track` queues the event and returns.
#pragma once

#include "utils/json.h"

#include <QString>

enum class AnalyticsTier { reliability, engagement };

QString analyticsTierText(AnalyticsTier tier);

class AnalyticsService
{
public:
    static AnalyticsService &instance();

    // Records one event; does nothing before the service is initialised.
    void track(const QString &event, Json props = Json::object(),
               AnalyticsTier tier = AnalyticsTier::engagement);
};
