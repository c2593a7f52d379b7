// SPDX-License-Identifier: MIT
#include "platform/host/host_channel_socket.h"

#include "services/host/desktop_session_bridge.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <gtest/gtest.h>

namespace {
// Server and client share the test's thread, so a reply arrives only while waitFor turns the event
// loop. Members go in reverse order: the client closes first, then the server, then the
// directories.
struct SocketFixture : ::testing::Test {
    TempAppDirs dirs;
    std::unique_ptr<HostSocketServer> server;
    QLocalSocket client;

    void SetUp() override
    {
        // The bridge answers on "quorvane/session", so it is installed before the server can take
        // a request.
        DesktopSessionBridge::install();
        server = std::make_unique<HostSocketServer>(HostSocketServer::defaultPath());
        ASSERT_TRUE(server->listen());
        client.connectToServer(server->path());
        ASSERT_TRUE(client.waitForConnected(2000));
        // The client can be connected before the server has picked it up in its event loop.
        // Without this wait a push could go out while the server still counts no client.
        waitFor([&] { return server->clientCount() == 1; });
    }

    // Gives up silently after 3 s, so callers must check their condition again.
    template<typename F>
    static void waitFor(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A missing or broken line comes back as a JSON text, which then shows up in the failed
    // comparison.
    Json nextLine()
    {
        waitFor([&] { return client.canReadLine(); });
        if (!client.canReadLine()) return Json("timeout");
        return parseJson(client.readLine().trimmed().toStdString()).value_or(Json("unparsable"));
    }
    // The next line is taken as the reply, so no earlier line may be left unread.
    Json send(const QByteArray &line)
    {
        client.write(line + '\n');
        client.flush();
        return nextLine();
    }
};
} // namespace

TEST_F(SocketFixture, Request_StateAndUnknown_ResultOrErrorWithSameId)
{
    // The id comes back with its own type, here a number and below a text; args may be null or
    // left out.
    EXPECT_EQ(send(R"({"id": 1, "channel": "quorvane/session", "method": "state", "args": null})"),
              (Json{{"id", 1}, {"result", Json{{"recording", false}}}}));
    EXPECT_EQ(send(R"({"id": "x", "channel": "quorvane/session", "method": "ping"})"),
              (Json{{"id", "x"}, {"error", Json{{"code", "notImplemented"}, {"message", "DesktopSessionBridge: ping"}}}}));
}

TEST_F(SocketFixture, Request_Malformed_ErrorReplyAndConnectionStaysUsable)
{
    const QByteArray bad[] = {"{not json", "[1,2]", R"({"id": 2, "channel": 5, "method": "state"})",
                              R"({"id": 3, "channel": "quorvane/other", "method": "state"})", R"({"id": 1.5, "channel": "quorvane/session", "method": "state"})"};
    // Paired with `bad` by index. The fourth line is well formed and only names a channel nobody
    // serves, hence its own code.
    const char *codes[] = {"badRequest", "badRequest", "badRequest", "unknownChannel", "badRequest"};
    for (int i = 0; i < 5; ++i) {
        const Json reply = send(bad[i]);
        // Stops here on "timeout", which has no "error" to index.
        ASSERT_TRUE(reply.contains("error")) << reply.dump();
        EXPECT_EQ(reply["error"]["code"], codes[i]) << bad[i].constData();
    }
    EXPECT_EQ(send(R"({"id": 9, "channel": "quorvane/session", "method": "state"})")["result"], (Json{{"recording", false}}));
}

TEST_F(SocketFixture, Send_SystemToHost_ReachesConnectedClientAsLine)
{
    // A push carries channel and method but no id, which tells it from a reply.
    DesktopSessionBridge::setWindowMode(false);
    EXPECT_EQ(nextLine(), (Json{{"channel", "quorvane/session"}, {"method", "windowMode"}, {"args", "compact"}}));
}

TEST_F(SocketFixture, Listen_SocketFile_OwnerOnly)
{
    const QFileInfo info(server->path());
    ASSERT_TRUE(info.exists());
    // Any group or other bit left after the mask fails the test.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(server->path().endsWith(QStringLiteral("/velsa_host.sock")));
}

// Deep "args" are refused before they are parsed (copying such a tree once overflowed the
// stack); brackets inside texts do not count, and the connection stays usable.
TEST_F(SocketFixture, Request_NestingDepths_DeepRefusedShallowAnswered)
{
    struct Case {
        const char *name;
        QByteArray args;
        bool refused;
    };
    const auto nested = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    // The request object is itself one level: 63 lists in args make 64 and pass, 64 make 65 and
    // are refused. The text case also holds an escaped quote, which must not end the text early.
    const Case cases[] = {
        {"10 levels", nested(10), false},
        {"64 levels with the request", nested(HostSocketServer::kMaxNestingDepth - 1), false},
        {"one level too many", nested(HostSocketServer::kMaxNestingDepth), true},
        {"100 000 levels", nested(100000), true},
        {"objects 1000 levels", QByteArray("{\"a\":").repeated(1000) + "1" + QByteArray(1000, '}'), true},
        {"brackets inside a text", '"' + QByteArray(100000, '[') + "\\\"[" + '"', false},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const Json reply = send("{\"id\": " + QByteArray::number(id) + R"(, "channel": "quorvane/session", "method": "state", "args": )" + c.args + "}");
        if (c.refused) {
            // The id is null although the line has one, because the refusal comes before parsing.
            EXPECT_EQ(reply, (Json{{"id", nullptr}, {"error", Json{{"code", "badRequest"}, {"message", "nested deeper than 64 levels"}}}}));
        } else {
            EXPECT_EQ(reply, (Json{{"id", id}, {"result", Json{{"recording", false}}}}));
        }
    }
}

// A second server on the same path (a second app) must not take the first one's socket away.
TEST_F(SocketFixture, Listen_PathInUse_RefusedAndFirstStillAnswers)
{
    HostSocketServer second(HostSocketServer::defaultPath());
    EXPECT_FALSE(second.listen());
    EXPECT_EQ(send(R"({"id": 4, "channel": "quorvane/session", "method": "state"})")["result"], (Json{{"recording", false}}));
    // The old connection would survive a removed socket file; only a new one shows that the path
    // still leads to the first server.
    QLocalSocket another;
    another.connectToServer(server->path());
    EXPECT_TRUE(another.waitForConnected(2000));
}
