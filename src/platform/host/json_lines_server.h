// SPDX-License-Identifier: MIT
// A local socket that takes one JSON request a line (UTF-8) and answers each with one line: the
// owner-only socket file, the connections, the cap on a line and the lifetime of a reply, as
// the host channels and the automation socket share them. What a line means is the handler's.
#pragma once

#include "utils/text/json.h"

#include <QCoroTask>
#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;

class JsonLinesServer : public QObject
{
public:
    struct Options {
        QString path;
        // More than this buffered without an end of line closes the connection.
        qsizetype maxLineBytes = 1 << 16;
        QString label;           // names the socket in log lines ("host socket")
        std::string logTag;      // the log's category ("host")
        std::string listenIcon;  // the icon of the "listening" line
        std::string taskTag;     // names a request's task in failure logs
        // A socket file another process still answers on is left alone (listen fails) instead
        // of replaced.
        bool keepLiveSocket = false;
    };

    struct Reply {
        Json body;
        // Run once the reply is written; not when the client went away first.
        std::function<void()> afterWrite;
    };
    // One request line, end of line removed and never blank, to its reply.
    using Handler = std::function<QCoro::Task<Reply>(QByteArray line)>;

    // A request line read as a JSON object: refused before parsing when nested deeper than
    // `maxDepth`, none when it is not JSON or not an object.
    struct Request {
        std::optional<Json> object;
        bool tooDeep = false;
    };
    static Request parseRequest(const QByteArray &line, int maxDepth);

    JsonLinesServer(Options options, Handler handler, QObject *parent = nullptr);
    ~JsonLinesServer() override;

    // Replaces a stale socket file and listens; false (with a log line) when it cannot.
    bool listen();
    // Stops listening and removes the socket file, only while the file at the path is still the
    // one this server made: one another process put there since is left alone. The destructor
    // does the same.
    void close();
    const QString &path() const { return _options.path; }
    int clientCount() const { return static_cast<int>(_clients.size()); }

    // Writes one line to every connected client.
    void broadcast(const Json &message);

private:
    void _newServer();
    void _onConnection();
    void _onReadable(QLocalSocket *socket);

    Options _options;
    Handler _handler;
    // Held so that it can be let go unclosed: QLocalServer removes the file at its path when it
    // closes, whoever made it.
    std::unique_ptr<QLocalServer> _server;
    // The socket file made by listen(): its device and inode.
    std::optional<std::pair<quint64, quint64>> _madeFile;
    std::vector<QPointer<QLocalSocket>> _clients;
};
