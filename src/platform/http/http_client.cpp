// SPDX-License-Identifier: MIT
#include "platform/http/http_client.h"

#include "utils/files/own_files.h"

#include <QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

constexpr int kLogBodyChars = 200;

struct Body {
    enum class Kind {
        none,
        bytes,
        file
    } kind = Kind::none;
    QByteArray bytes;
    QString path;
    qint64 length = 0;
};

// Qt reports HTTP error statuses as reply errors too (400 even as a "protocol" error); only
// these mean the transfer itself failed.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    if (code > 0 && code < 200) return true;  // connection, TLS, proxy, time-out, cancelled
    return error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QString sanitize(QString text, const QUrl &url)
{
    const QString redacted = redactedUrl(url);
    text.replace(url.toString(QUrl::FullyEncoded), redacted);
    text.replace(url.toString(), redacted);
    text.replace(url.toDisplayString(), redacted);
    return text;
}

// Arms one timer for the phase the transfer is in; re-armed on every sign of progress.
// `onAnswer` runs once, when the answer phase begins.
class PhaseTimer
{
public:
    enum class Phase {
        connecting,
        sending,
        receiving
    };

    PhaseTimer(HttpTimeouts limits, bool hasBody, std::function<void()> onAnswer)
        : _limits(limits), _hasBody(hasBody), _onAnswer(std::move(onAnswer))
    {
        _timer.setSingleShot(true);
        _timer.setTimerType(Qt::PreciseTimer);
    }

    QTimer &timer() { return _timer; }
    Phase phase() const { return _phase; }

    void start() { arm(Phase::connecting); }
    void onEncrypted()
    {
        if (_phase == Phase::connecting) arm(Phase::sending);
    }
    void onRequestSent()
    {
        if (_phase == Phase::receiving) return;
        arm(_hasBody && !_uploadDone ? Phase::sending : Phase::receiving);
    }
    void onUploadProgress(qint64 sent, qint64 total)
    {
        if (sent <= 0 || _phase == Phase::receiving) return;
        if (total > 0 && sent >= total) {
            _uploadDone = true;
            arm(Phase::receiving);
        } else {
            arm(Phase::sending);
        }
    }
    void onDownloadActivity() { arm(Phase::receiving); }
    void stop() { _timer.stop(); }

    static const char *name(Phase phase)
    {
        switch (phase) {
        case Phase::connecting: return "connect";
        case Phase::sending: return "send";
        case Phase::receiving: return "receive";
        }
        return "?";
    }
    std::optional<std::chrono::milliseconds> limit(Phase phase) const
    {
        switch (phase) {
        case Phase::connecting: return _limits.connect ? _limits.connect : _limits.send;
        case Phase::sending: return _limits.send;
        case Phase::receiving: return _limits.receive;
        }
        return std::nullopt;
    }

private:
    void arm(Phase phase)
    {
        _phase = phase;
        if (const auto ms = limit(phase)) {
            _timer.start(int(ms->count()));
        } else {
            _timer.stop();
        }
        if (phase == Phase::receiving && _onAnswer) std::exchange(_onAnswer, nullptr)();
    }

    HttpTimeouts _limits;
    bool _hasBody;
    bool _uploadDone = false;
    Phase _phase = Phase::connecting;
    std::function<void()> _onAnswer;
    QTimer _timer;
};

// The answer's deadline and rate floor, armed when the answer phase begins.
class AnswerClock
{
public:
    explicit AnswerClock(const HttpBounds &bounds) : _bounds(bounds)
    {
        for (QTimer *timer : {&_deadline, &_window}) timer->setTimerType(Qt::PreciseTimer);
        _deadline.setSingleShot(true);
    }

    QTimer &deadline() { return _deadline; }
    QTimer &window() { return _window; }

    void start()
    {
        if (_bounds.deadline) _deadline.start(int(_bounds.deadline->count()));
        if (_bounds.minRate && _bounds.minRate->window.count() > 0) _window.start(int(_bounds.minRate->window.count()));
    }
    void onBytes(qint64 n) { _inWindow += n; }
    // At the end of a window: the bytes it brought when they fall short of the floor.
    std::optional<qint64> shortfall()
    {
        const qint64 got = std::exchange(_inWindow, 0);
        if (!_bounds.minRate || got >= _bounds.minRate->bytes) return std::nullopt;
        return got;
    }
    void stop()
    {
        _deadline.stop();
        _window.stop();
    }

private:
    const HttpBounds &_bounds;
    qint64 _inWindow = 0;
    QTimer _deadline;
    QTimer _window;
};

// Qt's own buffer of unread answer bytes: small, so a fast server waits for the loop to drain
// it instead of filling memory.
constexpr qint64 kReadBufferBytes = 256 * 1024;

} // namespace

struct HttpClient::Shared {
    HttpClientOptions options;
    QNetworkAccessManager manager;
    // The cancel action of each request under way.
    std::map<quint64, std::function<void()>> cancels;
    quint64 nextRequest = 0;
};

namespace {

QCoro::Task<HttpResponse> perform(std::shared_ptr<HttpClient::Shared> shared, QByteArray verb, QUrl url,
                                  HttpHeaders headers, Body body, QString downloadPath, HttpBounds bounds)
{
    const HttpClientOptions &options = shared->options;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : options.defaultHeaders) request.setRawHeader(name, value);
    for (const auto &[name, value] : headers) request.setRawHeader(name, value);

    std::unique_ptr<QFile> upload;
    if (body.kind == Body::Kind::file) {
        upload = std::make_unique<QFile>(body.path);
        if (!upload->open(QIODevice::ReadOnly))
            throw HttpError(HttpError::Kind::file, QStringLiteral("cannot read %1: %2").arg(body.path, upload->errorString()));
        if (upload->size() != body.length)
            throw HttpError(HttpError::Kind::file, QStringLiteral("%1 holds %2 bytes, not %3")
                                                       .arg(body.path)
                                                       .arg(upload->size())
                                                       .arg(body.length));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.length);
    }
    std::unique_ptr<QFile> download;
    if (!downloadPath.isEmpty()) {
        // A new file, owner-only from the first byte: a name already taken (a file an earlier
        // attempt left, a link) is refused, never truncated or written through.
        const int fd = openNewOwnerOnlyFile(downloadPath);
        if (fd < 0)
            throw HttpError(HttpError::Kind::file, QStringLiteral("cannot write %1: %2").arg(downloadPath, QString::fromLocal8Bit(std::strerror(errno))));
        download = std::make_unique<QFile>(downloadPath);
        if (!download->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw HttpError(HttpError::Kind::file, QStringLiteral("cannot write %1: %2").arg(downloadPath, download->errorString()));
        }
    }
    for (const HttpInterceptor *interceptor : options.interceptors) interceptor->onRequest(request);

    QNetworkReply *reply = nullptr;
    switch (body.kind) {
    case Body::Kind::none: reply = shared->manager.sendCustomRequest(request, verb); break;
    case Body::Kind::bytes: reply = shared->manager.sendCustomRequest(request, verb, body.bytes); break;
    case Body::Kind::file:
        reply = shared->manager.sendCustomRequest(request, verb, upload.get());
        upload.release()->setParent(reply);
        break;
    }
    reply->setReadBufferSize(kReadBufferBytes);

    const QString where = QString::fromLatin1(verb) + u' ' + redactedUrl(url);
    // Why the transfer was given up; set when that is decided, then the reply is aborted.
    std::optional<HttpError> failure;
    // Qt reported an error on the reply: it has ended the transfer itself, and aborting it too
    // would report a second one (Qt warns "this method must only be called once").
    auto qtFailed = std::make_shared<bool>(false);
    // Aborting resumes this coroutine inside the abort; queue it so that never happens inside
    // the emission of the timer or reply signal that decided it (the frame owns both).
    auto fail = [reply, &failure, qtFailed](HttpError why) {
        if (failure) return;
        failure = std::move(why);
        if (reply->isFinished() || *qtFailed) return;
        QMetaObject::invokeMethod(
            reply, [reply, qtFailed] {
                if (!reply->isFinished() && !*qtFailed) reply->abort();
            },
            Qt::QueuedConnection);
    };
    const quint64 id = shared->nextRequest++;
    shared->cancels[id] = [fail, where] { fail(HttpError(HttpError::Kind::cancelled, where + QStringLiteral(": cancelled"))); };
    // Gone with this frame however it ends: the cancel points into it.
    const auto forgetCancel = qScopeGuard([&shared, id] { shared->cancels.erase(id); });

    AnswerClock clock(bounds);
    PhaseTimer phases(options.timeouts, body.kind != Body::Kind::none, [&clock] { clock.start(); });
    QByteArray held;       // the body of an answer held in memory
    qint64 received = 0;   // body bytes so far
    std::vector<QMetaObject::Connection> links;
    links.push_back(QObject::connect(&phases.timer(), &QTimer::timeout, reply, [&phases, fail, where] {
        const auto phase = phases.phase();
        fail(HttpError(HttpError::Kind::timeout, QStringLiteral("%1: %2 time-out after %3 ms")
                                                     .arg(where, QLatin1String(PhaseTimer::name(phase)))
                                                     .arg(phases.limit(phase)->count())));
    }));
    links.push_back(QObject::connect(&clock.deadline(), &QTimer::timeout, reply, [&bounds, fail, where] {
        fail(HttpError(HttpError::Kind::timeout, QStringLiteral("%1: the answer took longer than %2 ms").arg(where).arg(bounds.deadline->count())));
    }));
    links.push_back(QObject::connect(&clock.window(), &QTimer::timeout, reply, [&clock, &bounds, fail, where] {
        if (const auto got = clock.shortfall())
            fail(HttpError(HttpError::Kind::timeout, QStringLiteral("%1: the answer is too slow (%2 bytes in %3 ms, fewer than %4)")
                                                         .arg(where)
                                                         .arg(*got)
                                                         .arg(bounds.minRate->window.count())
                                                         .arg(bounds.minRate->bytes)));
    }));
    links.push_back(QObject::connect(reply, &QNetworkReply::encrypted, reply, [&phases] { phases.onEncrypted(); }));
    links.push_back(QObject::connect(reply, &QNetworkReply::requestSent, reply, [&phases] { phases.onRequestSent(); }));
    qint64 bodySent = 0;
    links.push_back(QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&phases, &bodySent](qint64 sent, qint64 total) {
        bodySent = std::max(bodySent, sent);
        phases.onUploadProgress(sent, total);
    }));
    // A declared length over the cap is refused before any of the body is read.
    links.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&phases, &bounds, reply, fail, where] {
        phases.onDownloadActivity();
        bool ok = false;
        const qint64 declared = reply->rawHeader("content-length").trimmed().toLongLong(&ok);
        if (ok && bounds.maxBodyBytes && declared > *bounds.maxBodyBytes)
            fail(HttpError(HttpError::Kind::tooLarge, QStringLiteral("%1: the answer declares %2 bytes, more than the %3 taken")
                                                          .arg(where)
                                                          .arg(declared)
                                                          .arg(*bounds.maxBodyBytes)));
    }));
    // Drains the reply as the bytes come: into the file, or into `held` up to the cap.
    auto drain = [&download, &held, &received, &clock, &bounds, &failure, &downloadPath, reply, fail, where] {
        if (failure) return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) return;
        received += chunk.size();
        clock.onBytes(chunk.size());
        if (bounds.maxBodyBytes && received > *bounds.maxBodyBytes) {
            fail(HttpError(HttpError::Kind::tooLarge,
                           QStringLiteral("%1: the answer runs past the %2 bytes taken").arg(where).arg(*bounds.maxBodyBytes)));
            return;
        }
        if (!download) {
            held += chunk;
        } else if (download->write(chunk) != chunk.size()) {
            fail(HttpError(HttpError::Kind::file, QStringLiteral("%1: cannot write %2: %3").arg(where, downloadPath, download->errorString())));
        }
    };
    links.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, [&phases, drain] {
        phases.onDownloadActivity();
        drain();
    }));
    // The transfer failed in Qt's words: a connection that broke before the answer says so
    // (Qt knows no more than "Unknown error"), and a request body cut short says how much went.
    auto qtFailure = [reply, &url, &where, &body, &bodySent] {
        QString why = reply->error() == QNetworkReply::UnknownNetworkError ? QStringLiteral("the connection broke before an answer was read")
                                                                           : sanitize(reply->errorString(), url);
        // Qt's words for a body that does not decode end in an empty detail ("Decompression
        // failed: "): the answer's encoding says more.
        if (reply->error() == QNetworkReply::UnknownContentError && reply->hasRawHeader("content-encoding")) {
            while (why.endsWith(u' ') || why.endsWith(u':')) why.chop(1);
            why += QStringLiteral(" (the answer's \"content-encoding\" body does not decode)");
        }
        const qint64 bodyBytes = body.kind == Body::Kind::file ? body.length : body.bytes.size();
        if (body.kind != Body::Kind::none && bodySent < bodyBytes)
            why += QStringLiteral(" (%1 of the %2 bytes of the request body sent)").arg(bodySent).arg(bodyBytes);
        return HttpError(HttpError::Kind::connection, QStringLiteral("%1: %2").arg(where, why));
    };
    // Resumes the frame: at the end of the reply, or when a Qt error ends it without one.
    QTimer wake;
    wake.setSingleShot(true);
    links.push_back(QObject::connect(reply, &QNetworkReply::finished, &wake, [&wake] { wake.start(0); }));
    // An answer of status 400 or more is reported as an error too, just before its end: that
    // one waits for its end (a moment at most). Any other error fails the request at once with
    // Qt's reason, also one that comes with an end (an answer whose body does not inflate).
    QTimer grace;
    grace.setSingleShot(true);
    auto giveUp = [reply, &failure, &wake, &phases, &clock, qtFailure] {
        if (reply->isFinished()) return;
        if (!failure) failure = qtFailure();
        phases.stop();
        clock.stop();
        wake.start(0);
    };
    links.push_back(QObject::connect(&grace, &QTimer::timeout, reply, giveUp));
    links.push_back(QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
                                     [reply, qtFailed, &grace, &failure, giveUp, qtFailure](QNetworkReply::NetworkError code) {
                                         *qtFailed = true;
                                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                                         if (!isTransportError(code) && status.isValid() && status.toInt() >= 400) {
                                             grace.start(1000);
                                             return;
                                         }
                                         if (!failure) failure = qtFailure();
                                         giveUp();
                                     }));
    phases.start();
    if (!reply->isFinished()) co_await qCoro(&wake, &QTimer::timeout);
    phases.stop();
    clock.stop();
    // The lambdas above point into this frame, which ends before the reply is deleted.
    for (const auto &link : links) QObject::disconnect(link);
    reply->deleteLater();

    drain();
    if (download && !failure && !download->flush())
        failure = HttpError(HttpError::Kind::file, QStringLiteral("%1: cannot write %2: %3").arg(where, downloadPath, download->errorString()));
    auto dropDownload = [&] {
        if (!download) return;
        download->close();
        QFile::remove(downloadPath);  // opened by descriptor: the QFile has no name
    };

    if (failure) {
        dropDownload();
        throw *failure;
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    if (isTransportError(reply->error()) || status == 0) {
        dropDownload();
        throw qtFailure();
    }

    HttpResponse response;
    response.status = status;
    response.url = url;
    for (const auto &pair : reply->rawHeaderPairs()) response.headers.append(pair);
    if (download) {
        download->close();
    } else {
        response.body = std::move(held);
    }
    // Qt can report an answer whose connection closed before its declared length as complete.
    const auto declared = response.header("content-length");
    bool lengthOk = false;
    const qint64 expected = declared ? declared->trimmed().toLongLong(&lengthOk) : 0;
    if (lengthOk && verb != "HEAD" && !response.header("content-encoding") && received != expected) {
        dropDownload();
        throw HttpError(HttpError::Kind::connection,
                        QStringLiteral("%1: answer cut short (%2 of %3 bytes)").arg(where).arg(received).arg(expected));
    }
    for (const HttpInterceptor *interceptor : options.interceptors) interceptor->onResponse(request, response);
    if (options.statusRule == HttpStatusRule::only2xx && !response.ok()) {
        dropDownload();
        throw HttpError(HttpError::Kind::status, QStringLiteral("%1: HTTP %2").arg(where).arg(status), status);
    }
    co_return response;
}

Body jsonBody(const Json &json)
{
    Body body;
    body.kind = Body::Kind::bytes;
    body.bytes = QByteArray::fromStdString(json.dump());
    return body;
}

HttpHeaders withJsonType(HttpHeaders headers)
{
    headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")});
    return headers;
}

} // namespace

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

std::optional<Json> HttpResponse::json() const
{
    return parseJson(std::string_view(body.constData(), size_t(body.size())));
}

QString HttpResponse::bodyForLog() const
{
    return QString::fromUtf8(body).left(kLogBodyChars);
}

HttpError::HttpError(Kind kind, const QString &message, int status)
    : std::runtime_error(message.toStdString()), _kind(kind), _status(status)
{
}

QUrl urlWithQuery(const QString &address, const QList<QPair<QString, QString>> &query)
{
    QUrl url(address);
    QByteArray encoded;
    for (const auto &[key, value] : query) {
        if (!encoded.isEmpty()) encoded += '&';
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    if (!encoded.isEmpty()) url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

QString redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

HttpClient::HttpClient(HttpClientOptions options) : _shared(std::make_shared<Shared>())
{
    _shared->options = std::move(options);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers)
{
    return perform(_shared, "GET", std::move(url), std::move(headers), {}, {}, _shared->options.bounds);
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, Json body, HttpHeaders headers)
{
    return perform(_shared, "POST", std::move(url), withJsonType(std::move(headers)), jsonBody(body), {}, _shared->options.bounds);
}

QCoro::Task<HttpResponse> HttpClient::putJson(QUrl url, Json body, HttpHeaders headers)
{
    return perform(_shared, "PUT", std::move(url), withJsonType(std::move(headers)), jsonBody(body), {}, _shared->options.bounds);
}

QCoro::Task<HttpResponse> HttpClient::putFile(QUrl url, QString path, qint64 length, HttpHeaders headers)
{
    Body body;
    body.kind = Body::Kind::file;
    body.path = std::move(path);
    body.length = length;
    return perform(_shared, "PUT", std::move(url), std::move(headers), std::move(body), {}, _shared->options.bounds);
}

QCoro::Task<HttpResponse> HttpClient::getToFile(QUrl url, QString path, HttpHeaders headers, std::optional<HttpBounds> bounds)
{
    return perform(_shared, "GET", std::move(url), std::move(headers), {}, std::move(path), bounds.value_or(_shared->options.bounds));
}

void HttpClient::cancelAll()
{
    // A copy: each cancel only queues its abort, but the map may change before this loop ends.
    const auto cancels = _shared->cancels;
    for (const auto &[id, cancel] : cancels) cancel();
}
