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
// Bounds (`HttpBounds`) limit what the answer may cost however steadily its bytes come: its
// size, the time from the end of the request to its last byte, and the least it must deliver in
// every window. An answer over a bound throws `HttpError` (kind `tooLarge` or `timeout`).
// The body is drained as it arrives (Qt's own buffer is kept small), so memory stays near the
// size cap for an answer held in memory and near nothing for a download to a file.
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
        file,
        tooLarge,   // the answer's body is over the size cap
        cancelled   // `HttpClient::cancelAll`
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

// At least `bytes` of the body in every `window` of the answer.
struct HttpRateFloor {
    qint64 bytes = 0;
    std::chrono::milliseconds window{0};
};

// What one answer may cost (each optional; none means no limit). The defaults suit a JSON
// answer; clients that take more (pages, the feed, clip files) say how much.
struct HttpBounds {
    static constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultDeadline{60'000};

    // The largest body in bytes: a declared "content-length" above it is refused before any of
    // the body is read, and a body that grows past it is cut off.
    std::optional<qint64> maxBodyBytes = kDefaultMaxBodyBytes;
    // From the end of the request (or the first sign of an answer, when that is sooner) to the
    // answer's last byte. The request body's own time is the send time-out's.
    std::optional<std::chrono::milliseconds> deadline = kDefaultDeadline;
    // Checked at the end of every window of the answer: a drip that keeps the receive
    // time-out from firing ends here rather than at the deadline.
    std::optional<HttpRateFloor> minRate;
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
    HttpBounds bounds = {};  // of every request unless the request names its own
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
    // GET with the answer's body streamed into `path` as it arrives, under `bounds` (the
    // client's when none). `path` is a new file (created owner-only, 0600 whatever the umask;
    // throws `HttpError` (kind `file`) when the name is taken, by a file or a link, before any
    // request is sent). The file is removed when the transfer fails (transport error,
    // time-out, a bound, cancelled, or a status the rule refuses); an answer of another status
    // under `everyStatus` keeps the body written, for the caller to judge.
    QCoro::Task<HttpResponse> getToFile(QUrl url, QString path, HttpHeaders headers = {},
                                        std::optional<HttpBounds> bounds = std::nullopt);
    // Ends every request of this client under way; each throws `HttpError` (kind `cancelled`).
    // A request whose body has gone out may still have been taken by the server.
    void cancelAll();

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};
