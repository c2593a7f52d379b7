// SPDX-License-Identifier: MIT
#include "platform/host/json_lines_server.h"

#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QFile>
#include <QLocalSocket>

#include <algorithm>

#include <sys/stat.h>

namespace {
// The device and inode of what is at `path`; none when nothing is.
std::optional<std::pair<quint64, quint64>> fileAt(const QString &path)
{
    struct stat info {};
    // Any failure of lstat counts as nothing there, not just a missing file. A link is not
    // followed: its own inode is what gets compared.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return std::pair<quint64, quint64>(info.st_dev, info.st_ino);
}
} // namespace

JsonLinesServer::Request JsonLinesServer::parseRequest(const QByteArray &line, int maxDepth)
{
    const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
    // The limit itself is allowed: with `maxDepth` 64, 64 levels pass and 65 are refused.
    if (jsonNestingDepth(text, maxDepth) > maxDepth) return {std::nullopt, true};
    auto parsed = parseJson(text);
    // Valid JSON such as [1] or 5 ends here as well, with `tooDeep` false, so the caller can tell
    // the two refusals apart.
    if (!parsed || !parsed->is_object()) return {};
    return {std::move(parsed), false};
}

JsonLinesServer::JsonLinesServer(Options options, Handler handler, QObject *parent)
    : QObject(parent), _options(std::move(options)), _handler(std::move(handler))
{
    _newServer();
}

void JsonLinesServer::_newServer()
{
    _server = std::make_unique<QLocalServer>();
    // The access option takes effect when listening starts, so it is set on each new server before
    // listen() can be called.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(_server.get(), &QLocalServer::newConnection, this, [this] { _onConnection(); });
}

JsonLinesServer::~JsonLinesServer()
{
    for (auto &client : _clients) {
        // The sockets are children of this object and are deleted after `_clients` is gone; a
        // "disconnected" signal then must not reach the lambda that edits that list.
        if (client) client->disconnect(this);
    }
    close();
}

void JsonLinesServer::close()
{
    if (!_server->isListening()) return;
    const auto made = std::exchange(_madeFile, std::nullopt);
    const auto there = fileAt(_options.path);
    // Device and inode must both match: a file made as (5, 100) and found as (5, 200) is
    // another's. With no file at the path there is nothing to lose by closing.
    if (!there || there == made) {
        _server->close();  // removes the file
        return;
    }
    // Replaced by someone else: closing would remove what is there now. The listening socket is
    // let go instead, open until the process ends; nothing reaches it through the path any more.
    logWarning("⚠️", _options.logTag, QStringLiteral("%1 %2 was replaced by another — left alone").arg(_options.label, _options.path));
    _server->disconnect(this);
    (void)_server.release();
    // A fresh server takes the place of the released one, so `_server` is never null and listen()
    // can be called again.
    _newServer();
}

bool JsonLinesServer::listen()
{
    const QString &path = _options.path;
    if (_options.keepLiveSocket) {
        // Only a socket file nobody answers on is stale; a live one belongs to another app.
        QLocalSocket probe;
        probe.connectToServer(path);
        // This blocks the calling thread for up to 500 ms. The probe only needs to know that
        // someone accepts, so it hangs up at once.
        if (probe.waitForConnected(500)) {
            probe.abort();
            logWarning("⚠️", _options.logTag, QStringLiteral("%1 %2 is in use by another running app").arg(_options.label, path));
            return false;
        }
    }
    // A socket file left behind by a process that died would make listening fail with the address
    // in use.
    QLocalServer::removeServer(path);
    if (!_server->listen(path)) {
        logWarning("⚠️", _options.logTag,
                QStringLiteral("%1 not available at %2: %3").arg(_options.label, path, _server->errorString()));
        return false;
    }
    // Recorded as soon as the file exists, since close() compares against it to decide whether the
    // file may be removed.
    _madeFile = fileAt(path);
    logInfo(_options.listenIcon, _options.logTag, QStringLiteral("%1 listening at %2").arg(_options.label, path));
    return true;
}

void JsonLinesServer::_onConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        // A pending socket belongs to the QLocalServer at first; taking it over keeps the
        // connection independent of that server's lifetime.
        socket->setParent(this);
        _clients.emplace_back(socket);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            std::erase_if(_clients, [socket](const QPointer<QLocalSocket> &c) { return !c || c == socket; });
            // Deleted later because the socket is still emitting the signal that runs this.
            socket->deleteLater();
        });
    }
}

void JsonLinesServer::_onReadable(QLocalSocket *socket)
{
    // One signal may bring several lines or part of one; an unfinished line stays in the socket's
    // buffer until the rest comes.
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        // The loop does not wait for the reply, so a later line can be answered before an earlier
        // one whose handler suspends. The values are passed as parameters because those live in
        // the coroutine's frame, while captures would go with the temporary lambda.
        spawn(
            [](QPointer<JsonLinesServer> self, QPointer<QLocalSocket> client, QByteArray line) -> QCoro::Task<> {
                // The handler is called, not captured: the task holds no reference into this frame.
                const Reply reply = co_await self->_handler(std::move(line));
                // Both the server and the client may have gone while the handler was suspended.
                if (!self || !client || client->state() != QLocalSocket::ConnectedState) co_return;
                client->write(QByteArray::fromStdString(reply.body.dump()) + '\n');
                client->flush();
                if (reply.afterWrite) reply.afterWrite();
            }(this, socket, std::move(line)),
            _options.taskTag);
    }
    // Whole lines have been taken out by now, so this counts the unfinished tail alone: at the
    // default of 65536, exactly that many bytes are still tolerated.
    if (socket->bytesAvailable() > _options.maxLineBytes) {
        logWarning("⚠️", _options.logTag, QStringLiteral("%1 line too long — closing the connection").arg(_options.label));
        socket->abort();
    }
}

void JsonLinesServer::broadcast(const Json &message)
{
    // The dump escapes line breaks inside texts, so a message always fills exactly one line.
    const QByteArray line = QByteArray::fromStdString(message.dump()) + '\n';
    for (const auto &client : _clients) {
        if (client && client->state() == QLocalSocket::ConnectedState) client->write(line);
    }
}
