// SPDX-License-Identifier: MIT
// Posts one batch of usage events to "<endpoint>/events/" as {"events": [...]}. All or none: a
// 2xx answer accepts every id of the batch; anything else accepts none and asks to retry later.
#pragma once

#include "services/analytics/analytics_event.h"
#include "platform/http/http_client.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

struct AnalyticsTransportResult {
    QSet<QString> acceptedIds;
    bool retryLater = false;
};

class AnalyticsTransport
{
public:
    AnalyticsTransport();

    // Never throws; an empty batch sends nothing.
    QCoro::Task<AnalyticsTransportResult> send(std::vector<AnalyticsEvent> events, QString endpoint);

private:
    std::shared_ptr<HttpClient> _client;
};
