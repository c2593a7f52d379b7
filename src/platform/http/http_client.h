// SPDX-License-Identifier: MIT
// The one HTTP layer of the cloud clients, on Qt Network and QCoro.
//
// Each client is built with its own options: time-outs per phase, the status rule, default
// headers and interceptors. Redirects are never followed: a 3xx is an answer like any other, so
// no header (in particular no bearer token) ever travels to a redirect target.
//
// Status rule: `everyStatus` returns an answer of any status; `only2xx` returns 200..299 and
// throws `HttpError` (kind `status`) for any other. Transport failures (refused, reset, dropped
// mid-answer, time-outs, TLS) always throw `HttpError`, also when a status had already arrived.
//
// Time-outs (each optional; none means no limit of that phase):
//  - connect: from the start until the connection is up (the request written, or TLS done);
//    without one, the send time-out guards this phase;
//  - send: longest silence while the request body goes out;
//  - receive: longest silence while waiting for and reading the answer.
//
// Error messages and `redactedUrl` never contain a query (it carries user ids) nor a header.
// Requests run on the thread of the event loop; a client may be destroyed while requests run.
#pragma once

#include "utils/text/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkRequest;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    QByteArray body;         // empty for a download to a file
    HttpHeaders headers;     // names as received
    QUrl url;

    bool ok() const { return status >= 200 && status <= 299; }
    // The value of a header (case-insensitive name), none when absent.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The body as JSON, none when it does not parse.
    std::optional<Json> json() const;
    // At most 200 characters of the body, for a log line about a failed answer.
    QString bodyForLog() const;
};

class HttpError : public std::runtime_error
{
public:
    enum class Kind {
        connection,
        timeout,
        status,
        file
    };
    HttpError(Kind kind, const QString &message, int status = 0);
    Kind kind() const { return _kind; }
    // The status of a refused answer (kind `status`), else 0.
    int status() const { return _status; }

private:
    Kind _kind;
    int _status;
};

// Sees every request of a client before it leaves, and every answer.
class HttpInterceptor
{
public:
    virtual ~HttpInterceptor() = default;
    virtual void onRequest(QNetworkRequest &request) const = 0;
    virtual void onResponse(const QNetworkRequest &request, const HttpResponse &response) const = 0;
};

struct HttpTimeouts {
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> send;
    std::optional<std::chrono::milliseconds> receive;
};

enum class HttpStatusRule {
    everyStatus,
    only2xx
};

struct HttpClientOptions {
    HttpTimeouts timeouts;
    HttpStatusRule statusRule = HttpStatusRule::everyStatus;
    HttpHeaders defaultHeaders;  // e.g. {"content-type", "application/json"}
    // Not owned; must outlive the client (normally static constants).
    std::vector<const HttpInterceptor *> interceptors;
};

// A URL with query values percent-encoded (every reserved character, "+" included), in order.
QUrl urlWithQuery(const QString &address, const QList<QPair<QString, QString>> &query);
// The URL without its query, fragment and user info, for log lines and error messages.
QString redactedUrl(const QUrl &url);

class HttpClient
{
public:
    explicit HttpClient(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> postJson(QUrl url, Json body, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> putJson(QUrl url, Json body, HttpHeaders headers = {});
    // PUT with the body streamed from a file and an explicit "content-length" of `length`
    // bytes; throws `HttpError` (kind `file`) when the file cannot be opened or its size differs.
    QCoro::Task<HttpResponse> putFile(QUrl url, QString path, qint64 length, HttpHeaders headers = {});
    // GET with the answer's body streamed into `path`, a new file (created owner-only, 0600
    // whatever the umask; throws `HttpError` (kind `file`) when the name is taken, by a file or
    // a link, before any request is sent). The file is removed when the
    // transfer fails (transport error, time-out, or a status the rule refuses); an answer of
    // another status under `everyStatus` keeps the body written, for the caller to judge.
    QCoro::Task<HttpResponse> getToFile(QUrl url, QString path, HttpHeaders headers = {});

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};
