// SPDX-License-Identifier: MIT
#include "platform/host/host_channel_socket.h"

#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"

namespace {
HostSocketServer *gDefaultServer = nullptr;  // lives for the process

// `id` is null when the request's own id could not be read or is not of an accepted type.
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
    // The initializer runs once per process, whatever its outcome: after a failed listen, later
    // calls return nullptr without another try.
    static const bool started = [] {
        auto *s = new HostSocketServer(defaultPath());
        if (s->listen()) {
            gDefaultServer = s;
        } else {
            delete s;
        }
        return true;
    }();
    (void)started;
    return gDefaultServer;
}

void HostSocketServer::stopDefault()
{
    // The server is closed but not deleted, so the pointer stays valid and its channel attachments
    // remain.
    if (gDefaultServer) gDefaultServer->close();
}

HostSocketServer::HostSocketServer(QString path, std::vector<HostChannel *> channels)
    : _channels(std::move(channels)),
      _lines({.path = std::move(path), .maxLineBytes = kMaxLineBytes, .label = QStringLiteral("host socket"), .logTag = "host", .listenIcon = "🔌", .taskTag = "host-socket", .keepLiveSocket = true},
             [this](QByteArray line) { return _reply(std::move(line)); })
{
    for (HostChannel *channel : _channels) {
        const std::string name = channel->name().toStdString();
        // Every message a channel sends its host goes out to all connected clients, tagged with
        // the channel's name. The name is captured by value because the callback outlives this
        // loop.
        const int token = channel->attachHost([this, name](const QString &method, const Json &args) {
            _lines.broadcast(Json{{"channel", name}, {"method", method.toStdString()}, {"args", args}});
        });
        _attachments.emplace_back(channel, token);
    }
}

HostSocketServer::~HostSocketServer()
{
    // The callbacks use `_lines` through `this`, so they are detached here, before the members are
    // destroyed.
    for (auto &[channel, token] : _attachments) channel->detachHost(token);
}

QCoro::Task<JsonLinesServer::Reply> HostSocketServer::_reply(QByteArray line)
{
    // The second field, the action to run after the write, stays empty: a channel reply needs
    // none.
    co_return JsonLinesServer::Reply{co_await answerLine(std::move(line)), {}};
}

QCoro::Task<Json> HostSocketServer::answerLine(QByteArray line)
{
    auto [request, tooDeep] = JsonLinesServer::parseRequest(line, kMaxNestingDepth);
    // Tested before `request`, which is empty in this case too and would be reported as "not a
    // JSON object".
    if (tooDeep) {
        logWarning("⚠️", "host", "host socket: request nested too deeply, refused");
        co_return errorReply(nullptr, QStringLiteral("badRequest"),
                             QStringLiteral("nested deeper than %1 levels").arg(kMaxNestingDepth));
    }
    if (!request) {
        logWarning("⚠️", "host", "host socket: malformed JSON line ignored");
        co_return errorReply(nullptr, QStringLiteral("badRequest"), QStringLiteral("not a JSON object"));
    }
    // The id is echoed with its type kept, so 7 and "7" stay distinct. A missing id becomes null
    // and the request is still answered; 1.5 or an object is refused.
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
    // Only the value of "args" is moved out; the entry stays in the object, so `methodIt` is still
    // good for the call below.
    Json args = request->contains("args") ? std::move((*request)["args"]) : Json(nullptr);
    try {
        // The call may suspend, and its failures become replies: a HostChannelError keeps its own
        // code, while another standard exception gets the general code "error" with its text.
        Json result = co_await channel->call(QString::fromStdString(methodIt->get<std::string>()), std::move(args));
        co_return Json{{"id", id}, {"result", result}};
    } catch (const HostChannelError &e) {
        co_return errorReply(id, e.code, e.message);
    } catch (const std::exception &e) {
        co_return errorReply(id, QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
}
