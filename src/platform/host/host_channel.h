// SPDX-License-Identifier: MIT
// Named method channels to the native host application ("quorvane/session", "quorvane/mic").
// Host → system: `call(method, args)` runs the installed handler and answers its result or a
// `HostChannelError` (code "notImplemented" for an unknown method or a missing handler).
// System → host: `invokeMethod(method, args)` is fire-and-forget to every attached host; a
// host's failure is ignored. Values are JSON (null, bool, number, text, list, map).
// Loop-affine.
#pragma once

#include "utils/text/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <stdexcept>

// An error answer: code and message, as the host receives them.
class HostChannelError : public std::runtime_error
{
public:
    HostChannelError(QString code, QString message);

    static HostChannelError notImplemented(const QString &message) { return {QStringLiteral("notImplemented"), message}; }
    static HostChannelError invalidArgument(const QString &message) { return {QStringLiteral("invalidArgument"), message}; }

    const QString code;
    const QString message;
};

class HostChannel
{
public:
    using Handler = std::function<QCoro::Task<Json>(QString method, Json args)>;
    using HostListener = std::function<void(const QString &method, const Json &args)>;

    static constexpr const char *kSessionName = "quorvane/session";
    static constexpr const char *kMicName = "quorvane/mic";

    static HostChannel &session();
    static HostChannel &mic();
    // One of the two channels by name; nullptr for any other name.
    static HostChannel *find(const QString &name);

    explicit HostChannel(QString name);
    HostChannel(const HostChannel &) = delete;
    HostChannel &operator=(const HostChannel &) = delete;

    const QString &name() const { return _name; }

    // Replaces any earlier handler.
    void setMethodCallHandler(Handler handler) { _handler = std::move(handler); }
    // Host → system. Errors reach the caller; a missing handler is "notImplemented".
    QCoro::Task<Json> call(QString method, Json args);

    // System → host, to every attached host, without waiting.
    void invokeMethod(const QString &method, const Json &args);
    int attachHost(HostListener listener);
    void detachHost(int token);

private:
    QString _name;
    Handler _handler;
    std::map<int, HostListener> _hosts;
    int _nextToken = 1;
};
