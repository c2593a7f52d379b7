// SPDX-License-Identifier: MIT
// The host channels over a local socket, one JSON object per line (UTF-8), so that an external
// host or a script can drive the app. Host to system:
//   {"id": 1, "channel": "quorvane/session", "method": "state", "args": null}
// answered with {"id": 1, "result": …} or {"id": 1, "error": {"code": …, "message": …}}.
// System to host, to every connected client: {"channel": …, "method": …, "args": …}.
// The socket file ("velsa_host.sock" in application support) is reachable by its owner only.
#pragma once

#include "platform/host/host_channel.h"

#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <vector>

class QLocalSocket;

class HostSocketServer : public QObject
{
public:
    // A line longer than this closes the connection (no end of line in sight).
    static constexpr qsizetype kMaxLineBytes = 1 << 20;
    // A request nested deeper than this is refused ("badRequest") before it is parsed.
    static constexpr int kMaxNestingDepth = 64;

    static QString defaultPath();
    // The process's server on the default path, listening; nullptr when it could not listen.
    static HostSocketServer *startDefault();

    explicit HostSocketServer(QString path, std::vector<HostChannel *> channels = {&HostChannel::session(), &HostChannel::mic()});
    ~HostSocketServer() override;

    // Replaces a stale socket file; a socket another process still answers on is left alone.
    // False (with a log line) when it is in use or listening fails.
    bool listen();
    const QString &path() const { return _path; }
    int clientCount() const { return static_cast<int>(_clients.size()); }

    // One request line to its reply object (exposed for tests).
    QCoro::Task<Json> answerLine(QByteArray line);

private:
    void _onConnection();
    void _onReadable(QLocalSocket *socket);
    void _broadcast(const QString &channel, const QString &method, const Json &args);

    QString _path;
    std::vector<HostChannel *> _channels;
    std::vector<std::pair<HostChannel *, int>> _attachments;
    QLocalServer _server;
    std::vector<QPointer<QLocalSocket>> _clients;
};
