// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_transport.h"

#include "services/auth/auth_interceptor.h"
#include "utils/diagnostics/log.h"

using namespace std::chrono_literals;

// Sends a batch as one JSON request and turns the outcome into a set of accepted ids or a wish to
// retry. The client is built once, with its timeouts, header and interceptor, and serves each
// `send`.
AnalyticsTransport::AnalyticsTransport()
    : _client(std::make_shared<HttpClient>(
          HttpClientOptions{HttpTimeouts{6s, 8s, 8s}, HttpStatusRule::only2xx, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, {&AuthInterceptor::instance()}}))
{
}

QCoro::Task<AnalyticsTransportResult> AnalyticsTransport::send(std::vector<AnalyticsEvent> events, QString endpoint)
{
    AnalyticsTransportResult result;
    if (events.empty()) co_return result;
    // The coroutine's own reference keeps the client alive through the await, even if the
    // transport is destroyed meanwhile.
    const std::shared_ptr<HttpClient> client = _client;

    QString base = endpoint;
    // One trailing slash is dropped, so "base" and "base/" both give "base/events/".
    if (base.endsWith(u'/')) base.chop(1);
    const QUrl url(base + QStringLiteral("/events/"));
    Json list = Json::array();
    for (const AnalyticsEvent &event : events) list.push_back(event.toJson());
    try {
        const HttpResponse answer = co_await client->postJson(url, Json{{"events", std::move(list)}});
        if (answer.ok()) {
            for (const AnalyticsEvent &event : events) result.acceptedIds.insert(event.id);
            co_return result;
        }
        logWarning("⚠️", "analytics", QStringLiteral("events refused: %1 %2").arg(answer.status).arg(answer.bodyForLog()));
    } catch (const std::exception &e) {
        logWarning("⚠️", "analytics", QStringLiteral("events not sent: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        logWarning("⚠️", "analytics", "events not sent: non-standard error");
    }
    // Refusals and exceptions both end here, with no id accepted.
    result.retryLater = true;
    co_return result;
}
