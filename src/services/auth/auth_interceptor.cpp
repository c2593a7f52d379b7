// SPDX-License-Identifier: MIT
#include "services/auth/auth_interceptor.h"

#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

#include <QHostAddress>
#include <QNetworkRequest>

namespace {

// Decides whether a request gets the bearer token and adds it. The configured base address is
// parsed anew for each decision, so a changed configuration takes effect at once, and an unusable
// one means no token. mayCarryBearer first compares origins and then applies the transport rule;
// onRequest sets the header only if both hold and a token is stored, while onResponse only logs.
std::optional<QUrl> apiOrigin()
{
    const auto base = AuthService::apiBase();
    if (!base) return std::nullopt;
    const QUrl url(*base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

int portOf(const QUrl &url)
{
    // Fills in the scheme's default, so an address with an explicit port 443 matches the same
    // https address without one.
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // QHostAddress parses literals and does no name lookup, so a host name other than localhost
    // gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl &url, const QUrl &origin)
{
    return url.scheme().compare(origin.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().toLower() == origin.host().toLower() && portOf(url) == portOf(origin);
}

} // namespace

const AuthInterceptor &AuthInterceptor::instance()
{
    return ServiceInstance<const AuthInterceptor>::get();
}

std::optional<QString> AuthInterceptor::apiHost()
{
    const auto origin = apiOrigin();
    if (!origin) return std::nullopt;
    return origin->host().toLower();
}

bool AuthInterceptor::mayCarryBearer(const QUrl &url)
{
    const auto origin = apiOrigin();
    if (!origin || !sameOrigin(url, *origin)) return false;
    return transportAllowsBearer(url);
}

bool AuthInterceptor::transportAllowsBearer(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) return true;
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && isLoopback(url.host());
}

void AuthInterceptor::onRequest(QNetworkRequest &request) const
{
    if (!mayCarryBearer(request.url())) return;
    const auto &token = AuthTokenStore::instance().token;
    // Without a token the request still goes out, just without the header.
    if (!token || token->isEmpty()) return;
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
}

void AuthInterceptor::onResponse(const QNetworkRequest &request, const HttpResponse &response) const
{
    const auto origin = apiOrigin();
    if (response.status == 401 && origin && sameOrigin(request.url(), *origin))
        logWarning("🔐", "auth", QStringLiteral("401 from %1").arg(request.url().path()));
}
