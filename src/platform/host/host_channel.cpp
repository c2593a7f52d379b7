// SPDX-License-Identifier: MIT
#include "platform/host/host_channel.h"

#include "utils/diagnostics/log.h"

// Carries named calls both ways between the system and its hosts. call() passes a request to the
// one installed handler and returns its answer, while invokeMethod() goes through the attached
// listeners in token order. The session and mic channels are created at first use and shared by
// the whole process.
HostChannelError::HostChannelError(QString code_, QString message_)
    : std::runtime_error(message_.toStdString()), code(std::move(code_)), message(std::move(message_))
{
}

HostChannel &HostChannel::session()
{
    static HostChannel channel(QString::fromLatin1(kSessionName));
    return channel;
}

HostChannel &HostChannel::mic()
{
    static HostChannel channel(QString::fromLatin1(kMicName));
    return channel;
}

HostChannel *HostChannel::find(const QString &name)
{
    if (name == QLatin1String(kSessionName)) return &session();
    if (name == QLatin1String(kMicName)) return &mic();
    return nullptr;
}

HostChannel::HostChannel(QString name) : _name(std::move(name)) {}

QCoro::Task<Json> HostChannel::call(QString method, Json args)
{
    if (!_handler) throw HostChannelError::notImplemented(_name + QStringLiteral(": no handler for ") + method);
    // A copy: the handler may be replaced while this call is suspended.
    Handler handler = _handler;
    co_return co_await handler(std::move(method), std::move(args));
}

void HostChannel::invokeMethod(const QString &method, const Json &args)
{
    const auto hosts = _hosts;  // a listener may detach itself
    // Because this walks the copy, a host detached during the round is still called in it, and one
    // attached meanwhile waits for the next call.
    for (const auto &[token, listener] : hosts) {
        try {
            listener(method, args);
        } catch (const std::exception &e) {
            logWarning("⚠️", "host", QStringLiteral("%1 %2 not delivered: %3").arg(_name, method, QString::fromUtf8(e.what())));
        }
    }
}

int HostChannel::attachHost(HostListener listener)
{
    // Tokens count up and are not reused, so detaching an old token twice cannot remove a newer
    // host.
    const int token = _nextToken++;
    _hosts.emplace(token, std::move(listener));
    return token;
}

void HostChannel::detachHost(int token)
{
    _hosts.erase(token);
}
