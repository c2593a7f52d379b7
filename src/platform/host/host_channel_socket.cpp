// SPDX-License-Identifier: MIT
#include "platform/host/host_channel_socket.h"

#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"

#include <QFile>
#include <QLocalSocket>

#include <algorithm>

namespace {
Json errorReply(const Json &id, const QString &code, const QString &message)
{
    return Json{{"id", id}, {"error", Json{{"code", code.toStdString()}, {"message", message.toStdString()}}}};
}
} // namespace

QString HostSocketServer::defaultPath()
{
    return AppPaths::appSupportFile(QStringLiteral("velsa_host.sock"));
}

HostSocketServer *HostSocketServer::startDefault()
{
    static HostSocketServer *server = [] {
        auto *s = new HostSocketServer(defaultPath());  // lives for the process
        if (!s->listen()) {
            delete s;
            return static_cast<HostSocketServer *>(nullptr);
        }
        return s;
    }();
    return server;
}

HostSocketServer::HostSocketServer(QString path, std::vector<HostChannel *> channels)
    : _path(std::move(path)), _channels(std::move(channels))
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&_server, &QLocalServer::newConnection, this, [this] { _onConnection(); });
    for (HostChannel *channel : _channels) {
        const QString name = channel->name();
        const int token = channel->attachHost(
            [this, name](const QString &method, const Json &args) { _broadcast(name, method, args); });
        _attachments.emplace_back(channel, token);
    }
}

HostSocketServer::~HostSocketServer()
{
    for (auto &[channel, token] : _attachments) channel->detachHost(token);
    for (auto &client : _clients) {
        if (client) client->disconnect(this);
    }
    _server.close();
}

bool HostSocketServer::listen()
{
    // Only a socket file nobody answers on is stale; a live one belongs to another app.
    QLocalSocket probe;
    probe.connectToServer(_path);
    if (probe.waitForConnected(500)) {
        probe.abort();
        logLine("⚠️", "host", QStringLiteral("host socket %1 is in use by another running app").arg(_path));
        return false;
    }
    QLocalServer::removeServer(_path);
    if (!_server.listen(_path)) {
        logLine("⚠️", "host", QStringLiteral("host socket not available at %1: %2").arg(_path, _server.errorString()));
        return false;
    }
    logLine("🔌", "host", QStringLiteral("host socket listening at %1").arg(_path));
    return true;
}

void HostSocketServer::_onConnection()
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

void HostSocketServer::_onReadable(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        QPointer<QLocalSocket> guard(socket);
        spawn(
            [](HostSocketServer *self, QPointer<QLocalSocket> guard, QByteArray line) -> QCoro::Task<> {
                const Json reply = co_await self->answerLine(std::move(line));
                if (!guard || guard->state() != QLocalSocket::ConnectedState) co_return;
                guard->write(QByteArray::fromStdString(reply.dump()) + '\n');
            }(this, guard, std::move(line)),
            "host-socket");
    }
    if (socket->bytesAvailable() > kMaxLineBytes) {
        logLine("⚠️", "host", "host socket line too long — closing the connection");
        socket->abort();
    }
}

QCoro::Task<Json> HostSocketServer::answerLine(QByteArray line)
{
    const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
    if (jsonNestingDepth(text, kMaxNestingDepth) > kMaxNestingDepth) {
        logLine("⚠️", "host", "host socket: request nested too deeply, refused");
        co_return errorReply(nullptr, QStringLiteral("badRequest"),
                             QStringLiteral("nested deeper than %1 levels").arg(kMaxNestingDepth));
    }
    auto request = parseJson(text);
    if (!request || !request->is_object()) {
        logLine("⚠️", "host", "host socket: malformed JSON line ignored");
        co_return errorReply(nullptr, QStringLiteral("badRequest"), QStringLiteral("not a JSON object"));
    }
    Json id = request->contains("id") ? (*request)["id"] : Json(nullptr);
    if (!id.is_null() && !id.is_number_integer() && !id.is_string())
        co_return errorReply(nullptr, QStringLiteral("badRequest"), QStringLiteral("\"id\" must be an integer or a text"));
    const auto channelIt = request->find("channel");
    const auto methodIt = request->find("method");
    if (channelIt == request->end() || !channelIt->is_string() || methodIt == request->end() || !methodIt->is_string())
        co_return errorReply(id, QStringLiteral("badRequest"), QStringLiteral("\"channel\" and \"method\" must be texts"));
    const QString channelName = QString::fromStdString(channelIt->get<std::string>());
    HostChannel *channel = nullptr;
    for (HostChannel *c : _channels) {
        if (c->name() == channelName) channel = c;
    }
    if (!channel) co_return errorReply(id, QStringLiteral("unknownChannel"), QStringLiteral("no channel ") + channelName);
    Json args = request->contains("args") ? std::move((*request)["args"]) : Json(nullptr);
    try {
        Json result = co_await channel->call(QString::fromStdString(methodIt->get<std::string>()), std::move(args));
        co_return Json{{"id", id}, {"result", result}};
    } catch (const HostChannelError &e) {
        co_return errorReply(id, e.code, e.message);
    } catch (const std::exception &e) {
        co_return errorReply(id, QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
}

void HostSocketServer::_broadcast(const QString &channel, const QString &method, const Json &args)
{
    const QByteArray line =
        QByteArray::fromStdString(Json{{"channel", channel.toStdString()}, {"method", method.toStdString()}, {"args", args}}.dump()) + '\n';
    for (const auto &client : _clients) {
        if (client && client->state() == QLocalSocket::ConnectedState) client->write(line);
    }
}
