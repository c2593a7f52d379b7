// SPDX-License-Identifier: MIT
#include "platform/host/json_lines_server.h"

#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QLocalSocket>

#include <algorithm>

JsonLinesServer::Request JsonLinesServer::parseRequest(const QByteArray &line, int maxDepth)
{
    const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
    if (jsonNestingDepth(text, maxDepth) > maxDepth) return {std::nullopt, true};
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object()) return {};
    return {std::move(parsed), false};
}

JsonLinesServer::JsonLinesServer(Options options, Handler handler, QObject *parent)
    : QObject(parent), _options(std::move(options)), _handler(std::move(handler))
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&_server, &QLocalServer::newConnection, this, [this] { _onConnection(); });
}

JsonLinesServer::~JsonLinesServer()
{
    for (auto &client : _clients) {
        if (client) client->disconnect(this);
    }
    _server.close();
}

bool JsonLinesServer::listen()
{
    const QString &path = _options.path;
    if (_options.keepLiveSocket) {
        // Only a socket file nobody answers on is stale; a live one belongs to another app.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            logWarning("⚠️", _options.logTag, QStringLiteral("%1 %2 is in use by another running app").arg(_options.label, path));
            return false;
        }
    }
    QLocalServer::removeServer(path);
    if (!_server.listen(path)) {
        logWarning("⚠️", _options.logTag,
                QStringLiteral("%1 not available at %2: %3").arg(_options.label, path, _server.errorString()));
        return false;
    }
    logInfo(_options.listenIcon, _options.logTag, QStringLiteral("%1 listening at %2").arg(_options.label, path));
    return true;
}

void JsonLinesServer::_onConnection()
{
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        _clients.emplace_back(socket);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            std::erase_if(_clients, [socket](const QPointer<QLocalSocket> &c) { return !c || c == socket; });
            socket->deleteLater();
        });
    }
}

void JsonLinesServer::_onReadable(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        spawn(
            [](QPointer<JsonLinesServer> self, QPointer<QLocalSocket> client, QByteArray line) -> QCoro::Task<> {
                // The handler is called, not captured: the task holds no reference into this frame.
                const Reply reply = co_await self->_handler(std::move(line));
                if (!self || !client || client->state() != QLocalSocket::ConnectedState) co_return;
                client->write(QByteArray::fromStdString(reply.body.dump()) + '\n');
                client->flush();
                if (reply.afterWrite) reply.afterWrite();
            }(this, socket, std::move(line)),
            _options.taskTag);
    }
    if (socket->bytesAvailable() > _options.maxLineBytes) {
        logWarning("⚠️", _options.logTag, QStringLiteral("%1 line too long — closing the connection").arg(_options.label));
        socket->abort();
    }
}

void JsonLinesServer::broadcast(const Json &message)
{
    const QByteArray line = QByteArray::fromStdString(message.dump()) + '\n';
    for (const auto &client : _clients) {
        if (client && client->state() == QLocalSocket::ConnectedState) client->write(line);
    }
}
