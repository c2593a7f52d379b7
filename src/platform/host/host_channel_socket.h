// SPDX-License-Identifier: MIT
// The host channels over a local socket, one JSON object per line (UTF-8), so that an external
// host or a script can drive the app. Host to system:
//   {"id": 1, "channel": "quorvane/session", "method": "state", "args": null}
// answered with {"id": 1, "result": …} or {"id": 1, "error": {"code": …, "message": …}}.
// System to host, to every connected client: {"channel": …, "method": …, "args": …}.
// The socket file ("velsa_host.sock" in application support) is reachable by its owner only.
#pragma once

#include "platform/host/host_channel.h"
#include "platform/host/json_lines_server.h"

#include <QObject>

#include <vector>

class HostSocketServer : public QObject
{
public:
    // A line longer than this closes the connection (no end of line in sight).
    static constexpr qsizetype kMaxLineBytes = 1 << 20;
    // A request nested deeper than this is refused ("badRequest") before it is parsed.
    static constexpr int kMaxNestingDepth = 64;

    static QString defaultPath();
    // The process's server on the default path, listening; nullptr when it could not listen.
    // Started once per process.
    static HostSocketServer *startDefault();
    // At the app's quit: the default server stops listening and its socket file goes (when it
    // is still this app's; see JsonLinesServer::close).
    static void stopDefault();

    explicit HostSocketServer(QString path, std::vector<HostChannel *> channels = {&HostChannel::session(), &HostChannel::mic()});
    ~HostSocketServer() override;

    // Replaces a stale socket file; a socket another process still answers on is left alone.
    // False (with a log line) when it is in use or listening fails.
    bool listen() { return _lines.listen(); }
    void close() { _lines.close(); }
    const QString &path() const { return _lines.path(); }
    int clientCount() const { return _lines.clientCount(); }

    // One request line to its reply object (exposed for tests).
    QCoro::Task<Json> answerLine(QByteArray line);

private:
    QCoro::Task<JsonLinesServer::Reply> _reply(QByteArray line);

    std::vector<HostChannel *> _channels;
    JsonLinesServer _lines;
    std::vector<std::pair<HostChannel *, int>> _attachments;
};
