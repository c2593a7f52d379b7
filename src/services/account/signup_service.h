// SPDX-License-Identifier: MIT
// The waitlist sign-up: saves the address on the device (".user_email"), posts it with the
// install's user id to the site's "/api/waitlist/" and reports "signup_submitted". No bearer
// token is sent; only a 2xx answer counts as accepted. Callers start it without waiting; it
// may finish after its caller is gone.
#pragma once

#include "platform/http/http_client.h"
#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class SignupService
{
public:
    // Receives each usage event; the default hands it to AnalyticsService.
    using Tracker = std::function<void(const QString &event, Json props)>;

    explicit SignupService(Tracker tracker = {});

    // True when the service accepted the address. Fails only when the address cannot be saved
    // locally (then nothing is posted or tracked).
    QCoro::Task<bool> submit(QString email);

    const QString &waitlistUrl() const { return _waitlistUrl; }

private:
    std::shared_ptr<HttpClient> _client;
    QString _waitlistUrl;
    Tracker _track;
};
