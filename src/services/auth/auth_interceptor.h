// SPDX-License-Identifier: MIT
// The one rule by which cloud clients attach the bearer token: "Authorization: Bearer <token>"
// goes only to the API origin (scheme, host ignoring case, and port of the configured base
// address), and only over https unless that host is loopback. Presigned storage addresses and
// every other host never see it. The token is read from the token store at each request.
// A 401 from the API origin is logged; it triggers no sign-out and no retry.
#pragma once

#include "platform/http/http_client.h"

#include <QString>
#include <QUrl>
#include <optional>

class AuthInterceptor final : public HttpInterceptor
{
public:
    // The stateless constant that clients add to their interceptor list.
    static const AuthInterceptor &instance();

    // The host of the sign-in base address in lower case; none before `configure` or when
    // the base cannot be parsed.
    static std::optional<QString> apiHost();
    // Whether a request to this address may carry the bearer token.
    static bool mayCarryBearer(const QUrl &url);
    // The transport half of that rule, for clients that set the header themselves: https, or
    // plain http to a loopback host.
    static bool transportAllowsBearer(const QUrl &url);

    void onRequest(QNetworkRequest &request) const override;
    void onResponse(const QNetworkRequest &request, const HttpResponse &response) const override;
};
