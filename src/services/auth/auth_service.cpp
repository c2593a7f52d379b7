// SPDX-License-Identifier: MIT
#include "services/auth/auth_service.h"

#include "services/identity/auth_token_store.h"
#include "services/cloud/cloud_config.h"
#include "utils/diagnostics/log.h"

using namespace std::chrono_literals;

namespace {

// One base address shared by the static functions and every AuthService. As a function-local
// static it is built on first use, so configure() has to run before a request; until a base is
// set, both sign-in calls answer `server` without touching the network.
CloudBase &base()
{
    static CloudBase value;
    return value;
}

QString normalisedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

void logAuth(const QString &message)
{
    logWarning("🔐", "auth", message);
}

} // namespace

void AuthService::configure() { base().configure(); }
void AuthService::configure(const QString &baseAddress) { base().configure(baseAddress); }

std::optional<QString> AuthService::apiBase()
{
    return base();
}

HttpTimeouts AuthService::defaultTimeouts()
{
    return HttpTimeouts{10s, 10s, 15s};
}

// A null `store` is kept as null and resolved in verifyCode, so building the service does not
// create the process-wide store. Every status has to come back as a response, because the two
// requests tell 429, 502 and 400 apart themselves.
AuthService::AuthService(AuthTokenStore *store, HttpTimeouts timeouts)
    : _store(store),
      _client(HttpClientOptions{timeouts, HttpStatusRule::everyStatus, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, {}})
{
}

// Dereferences the base, so callers check `!base()` first. "verify" gives "<base>/auth/verify/",
// with the closing slash.
QUrl AuthService::_url(const QString &name)
{
    return QUrl(*base() + QStringLiteral("/auth/") + name + u'/');
}

std::optional<int> AuthService::_retryAfter(const HttpResponse &answer)
{
    const auto header = answer.header("retry-after");
    if (!header) return std::nullopt;
    const QByteArray text = header->trimmed();
    // Digits only: "120" gives 120, while "-5", "+5" and the date form of the header give none.
    // toInt alone would accept a sign.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // A digit string too large for int, such as "99999999999", fails the conversion and gives
    // none.
    return ok ? std::optional<int>(seconds) : std::nullopt;
}

// The e-mail is taken by value because the coroutine may outlive the caller's string. The service
// itself must stay alive until the task ends, since `_client` is used across the wait.
QCoro::Task<AuthRequestResult> AuthService::requestCode(QString email)
{
    if (!base()) co_return AuthRequestResult{AuthOutcome::server, std::nullopt};
    try {
        const HttpResponse answer = co_await _client.postJson(_url(QStringLiteral("request")),
                                                              Json{{"email", normalisedEmail(email).toStdString()}});
        if (answer.ok()) co_return AuthRequestResult{AuthOutcome::ok, std::nullopt};
        // 429 and 502 have outcomes of their own; any other failing status is logged and becomes
        // `server`. An exception means no usable answer came back and becomes `network`.
        if (answer.status == 429) co_return AuthRequestResult{AuthOutcome::tooManyAttempts, _retryAfter(answer)};
        if (answer.status == 502) co_return AuthRequestResult{AuthOutcome::emailSendFailed, std::nullopt};
        logAuth(QStringLiteral("request failed: %1 %2").arg(answer.status).arg(answer.bodyForLog()));
        co_return AuthRequestResult{AuthOutcome::server, std::nullopt};
    } catch (const std::exception &e) {
        logAuth(QStringLiteral("request error: %1").arg(QString::fromUtf8(e.what())));
        co_return AuthRequestResult{AuthOutcome::network, std::nullopt};
    }
}

QCoro::Task<AuthVerifyResult> AuthService::verifyCode(QString code, QString email, std::optional<QString> localUserId)
{
    // Starts as `server` with no user id and no cloud data, so each early return below only sets
    // what differs.
    AuthVerifyResult result;
    if (!base()) co_return result;
    // Chosen before the first wait and used after it, so the store must outlive the whole
    // verification.
    AuthTokenStore *store = _store ? _store : &AuthTokenStore::instance();
    const QString address = normalisedEmail(email);
    Json body{{"email", address.toStdString()}, {"code", code.trimmed().toStdString()}};
    // The key is left out altogether when there is no local id, rather than sent as empty text.
    if (localUserId && !localUserId->isEmpty()) body["local_user_id"] = localUserId->toStdString();
    HttpResponse answer;
    try {
        answer = co_await _client.postJson(_url(QStringLiteral("verify")), body);
    } catch (const std::exception &e) {
        logAuth(QStringLiteral("verify error: %1").arg(QString::fromUtf8(e.what())));
        result.outcome = AuthOutcome::network;
        co_return result;
    }
    if (answer.status == 429) {
        result.outcome = AuthOutcome::tooManyAttempts;
        result.retryAfter = _retryAfter(answer);
        co_return result;
    }
    if (answer.status == 400) {
        result.outcome = AuthOutcome::invalidCode;
        co_return result;
    }
    if (!answer.ok()) {
        logAuth(QStringLiteral("verify failed: %1 %2").arg(answer.status).arg(answer.bodyForLog()));
        co_return result;
    }
    // An answer that cannot sign in is said why; the token itself is never logged.
    const auto json = answer.json();
    if (!json || !json->is_object()) {
        // Only the status and at most 60 characters of the content type are logged here, not the
        // body.
        const QString type = QString::fromUtf8(answer.header("content-type").value_or("none")).left(60);
        logAuth(QStringLiteral("verify answer (status %1, content type %2) is not a JSON object").arg(answer.status).arg(type));
        co_return result;
    }
    const Json &token = (*json)["token"];
    const Json &userId = (*json)["user_id"];
    // The first failing test names the reason. The order matters: get<std::string>() throws on a
    // value that is not text, so is_string() has to come before the empty check.
    const char *unusable = !token.is_string()                ? "its \"token\" is not text"
                           : token.get<std::string>().empty() ? "its \"token\" is empty"
                           : !userId.is_string()              ? "its \"user_id\" is not text"
                                                              : nullptr;
    if (unusable) {
        logAuth(QStringLiteral("verify answer (status %1) cannot sign in: %2").arg(answer.status).arg(QLatin1String(unusable)));
        co_return result;
    }

    AuthSession session{address, QString::fromStdString(token.get<std::string>()),
                        QString::fromStdString(userId.get<std::string>())};
    // Saved before the outcome becomes `ok`, so a caller that sees `ok` finds the session in the
    // store. An exception while writing the file is logged by the store and does not undo the
    // sign-in.
    co_await store->save(session);
    result.outcome = AuthOutcome::ok;
    result.userId = session.userId;
    // Only a JSON true counts; a missing key, the text "true" or the number 1 gives false.
    result.hasCloudData = json->contains("has_cloud_data") && (*json)["has_cloud_data"].is_boolean() &&
                          (*json)["has_cloud_data"].get<bool>();
    co_return result;
}
