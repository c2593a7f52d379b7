// SPDX-License-Identifier: MIT
// velsa-cli auth request EMAIL | auth verify EMAIL CODE | signup EMAIL
// Talks to the service at VELSA_API_BASE (and VELSA_SITE_BASE for the waitlist) and prints
// the outcome as JSON. A verified session is saved in the app's token store. Codes and tokens
// are never printed.
#include "cli.h"

#include "services/identity/account_identity.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/account/signup_service.h"

namespace {

Json optionalInt(const std::optional<int> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

QCoro::Task<int> authRequest(QString email)
{
    AuthService::configure();
    co_await AuthTokenStore::instance().load();
    const AuthRequestResult result = co_await AuthService().requestCode(email);
    printJson(Json{{"outcome", authOutcomeText(result.outcome).toStdString()}, {"retry_after", optionalInt(result.retryAfter)}});
    co_return result.outcome == AuthOutcome::ok ? 0 : 1;
}

QCoro::Task<int> authVerify(QString email, QString code)
{
    AuthService::configure();
    co_await AuthTokenStore::instance().load();
    const QString localUserId = co_await AccountIdentity::instance().userId();
    const AuthVerifyResult result = co_await AuthService().verifyCode(code, email, localUserId);
    printJson(Json{{"outcome", authOutcomeText(result.outcome).toStdString()},
                   {"retry_after", optionalInt(result.retryAfter)},
                   {"user_id", result.userId ? Json(result.userId->toStdString()) : Json(nullptr)},
                   {"has_cloud_data", result.hasCloudData},
                   {"signed_in", AuthTokenStore::instance().isSignedIn()}});
    co_return result.outcome == AuthOutcome::ok ? 0 : 1;
}

const CliCommand authReg({"auth", "auth request EMAIL | auth verify EMAIL CODE",
                          "asks the service for a sign-in code, or verifies one and keeps the session"},
                         [](CliArgs cli) -> QCoro::Task<int> {
    QStringList args = cli.positional;
    const QString sub = args.isEmpty() ? QString() : args.takeFirst();
    if (sub == QLatin1String("request") && args.size() == 1) co_return co_await authRequest(args[0]);
    if (sub == QLatin1String("verify") && args.size() == 2) co_return co_await authVerify(args[0], args[1]);
    co_return cliError(QStringLiteral("usage: auth request EMAIL | auth verify EMAIL CODE"));
});

const CliCommand signupReg({"signup", "signup EMAIL", "registers an address with the waitlist"}, [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: signup EMAIL"));
    SignupService service;
    const bool submitted = co_await service.submit(args[0].trimmed().toLower());
    printJson(Json{{"submitted", submitted}});
    co_return submitted ? 0 : 1;
});

} // namespace
