// SPDX-License-Identifier: MIT
#include "services/account/signup_service.h"

#include "services/analytics/analytics_service.h"
#include "services/identity/account_identity.h"
#include "services/cloud/cloud_config.h"
#include "utils/files/marker_files.h"

using namespace std::chrono_literals;

// An empty `tracker` is replaced by the AnalyticsService default here, so `submit` can call
// `_track` without testing it; calling an empty std::function would throw. The base address loses
// its trailing slash before "/api/waitlist" is joined on, which keeps a double slash out of the
// path.
SignupService::SignupService(Tracker tracker)
    : _client(std::make_shared<HttpClient>(
          HttpClientOptions{HttpTimeouts{6s, 6s, 6s}, HttpStatusRule::only2xx, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, {}})),
      _waitlistUrl(withoutTrailingSlash(cloudSiteBase()) + QStringLiteral("/api/waitlist")),
      _track(tracker ? std::move(tracker) : Tracker([](const QString &event, Json props) {
          AnalyticsService::instance().track(event, std::move(props));
      }))
{
}

QCoro::Task<bool> SignupService::submit(QString email)
{
    // The caller may be gone once this resumes: keep what is needed in the frame.
    const std::shared_ptr<HttpClient> client = _client;
    const Tracker track = _track;
    const QString waitlistUrl = _waitlistUrl;

    const QString address = email.trimmed();
    // Stands outside both try blocks, so a failed save reaches the awaiting caller as an
    // exception, not as false.
    co_await saveUserEmail(address);

    // The id is a bonus: a lookup that throws and an empty id both end as nullopt, the body then
    // has no "user_id", and the sign-up is still posted.
    std::optional<QString> userId;
    try {
        userId = co_await AccountIdentity::instance().userId();
    } catch (const std::exception &) {
        userId.reset();
    }
    if (userId && userId->isEmpty()) userId.reset();

    try {
        // The constructor leaves the path without a final slash, so "/api/waitlist" is posted as
        // "/api/waitlist/".
        const QString url = waitlistUrl.endsWith(u'/') ? waitlistUrl : waitlistUrl + u'/';
        Json body{{"email", address.toStdString()}, {"source", "mobile_app"}};
        if (userId) body["user_id"] = userId->toStdString();
        const HttpResponse answer = co_await client->postJson(QUrl(url), body);
        track(QStringLiteral("signup_submitted"), Json{{"success", true}, {"http_code", answer.status}});
        co_return true;
    } catch (const HttpError &) {
        track(QStringLiteral("signup_submitted"), Json{{"success", false}, {"error", "network"}});
    } catch (const std::exception &) {
        track(QStringLiteral("signup_submitted"), Json{{"success", false}, {"error", "unknown"}});
    }
    co_return false;
}
