// SPDX-License-Identifier: MIT
// Client of the two sign-in endpoints, "<base>/auth/request/" and "<base>/auth/verify/".
// Every answer becomes an `AuthOutcome`; nothing is thrown. Sign-in requests never carry a
// bearer token. A successful verification saves the session in the token store.
#pragma once

#include "services/auth/auth_outcome.h"
#include "platform/http/http_client.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

class AuthTokenStore;

class AuthService
{
public:
    // Takes the service base address (cloudApiBase()) with one trailing "/" removed; an empty
    // setting leaves sign-in unconfigured. Called at start-up before the token store loads; the
    // bearer rule derives the API origin from it.
    static void configure();
    static void configure(const QString &baseAddress);
    static std::optional<QString> apiBase();

    // `store`: where a verified session goes; the process-wide store when null.
    explicit AuthService(AuthTokenStore *store = nullptr, HttpTimeouts timeouts = defaultTimeouts());
    static HttpTimeouts defaultTimeouts();

    QCoro::Task<AuthRequestResult> requestCode(QString email);
    QCoro::Task<AuthVerifyResult> verifyCode(QString code, QString email, std::optional<QString> localUserId = std::nullopt);

    // The whole-number value of "retry-after"; none when absent or not a plain integer.
    static std::optional<int> _retryAfter(const HttpResponse &answer);

private:
    static QUrl _url(const QString &name);

    AuthTokenStore *_store;
    HttpClient _client;
};
