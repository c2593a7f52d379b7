// SPDX-License-Identifier: MIT
// The shared JSON-lines socket: one reply line per request line in order, blank lines skipped,
// the line cap, the after-write hook, broadcasts, and a live socket file left alone.
#include "platform/host/json_lines_server.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <gtest/gtest.h>

namespace {
// The line is taken by value so that the coroutine owns it. `afterWrites` may be null as long as
// the line is not "after".
QCoro::Task<JsonLinesServer::Reply> echo(QByteArray line, int *afterWrites)
{
    JsonLinesServer::Reply reply{Json{{"line", line.toStdString()}}, {}};
    if (line == "after") reply.afterWrite = [afterWrites] { ++*afterWrites; };
    co_return reply;
}

// The order of the members matters: the server's path comes from `dirs` and its handler points at
// `afterWrites`, so both are built before the server and outlive it.
struct LinesFixture : ::testing::Test {
    // Small, so that a test can hit the cap exactly with a short write.
    static constexpr qsizetype kCap = 64;
    TempAppDirs dirs;
    int afterWrites = 0;
    JsonLinesServer server{{.path = dirs.root() + QStringLiteral("/lines.sock"), .maxLineBytes = kCap, .label = QStringLiteral("test socket"), .logTag = "test", .listenIcon = "🔌", .taskTag = "test", .keepLiveSocket = true},
                           [this](QByteArray line) { return echo(std::move(line), &afterWrites); }};
    QLocalSocket client;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        client.connectToServer(server.path());
        ASSERT_TRUE(client.waitForConnected(2000));
        // Connecting on the client's side does not mean the server has registered it yet; a
        // broadcast before that would miss it.
        ASSERT_TRUE(waitFor([&] { return server.clientCount() == 1; }));
    }
    // Asks `done` once more after the loop, so the result is right even when the condition came
    // true in the last slice. Static, for tests without the fixture.
    template<typename F>
    static bool waitFor(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // Takes whatever has arrived, so it may return more than `count` lines, or fewer after 3 s;
    // callers check the size or use at().
    std::vector<Json> readLines(size_t count)
    {
        std::vector<Json> lines;
        waitFor([&] {
            while (client.canReadLine()) lines.push_back(parseJson(client.readLine().trimmed().toStdString()).value_or(Json("unparsable")));
            return lines.size() >= count;
        });
        return lines;
    }
};
} // namespace

TEST_F(LinesFixture, OneReplyPerLineInOrder_EndOfLineRemoved_BlankLinesSkipped_AfterWriteRuns)
{
    // Five lines, three replies: the empty one and the one of spaces get none, "first" loses its
    // "\r\n", and "second " keeps its trailing space.
    client.write("first\r\n\n   \r\nsecond \nafter\n");
    client.flush();
    const std::vector<Json> lines = readLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["line"], "first");
    EXPECT_EQ(lines[1]["line"], "second ") << "only the end of line is taken off";
    EXPECT_EQ(lines[2]["line"], "after");
    // The client may have read the reply before the server runs the hook, so the count is waited
    // for.
    EXPECT_TRUE(waitFor([&] { return afterWrites == 1; }));
    EXPECT_EQ(afterWrites, 1);
}

TEST_F(LinesFixture, LineCap_APartialLineUpToTheCapWaits_BeyondItClosesTheConnection)
{
    // 64 bytes without an end of line, exactly the cap. The event loop then runs, so the server
    // has its chance to read them and hang up wrongly.
    client.write(QByteArray(kCap, 'x'));
    client.flush();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(client.state(), QLocalSocket::ConnectedState) << "at the cap the line may still end";
    client.write("\n");
    client.flush();
    const std::vector<Json> lines = readLines(1);
    ASSERT_EQ(lines.size(), 1u);
    // The end of line does not count towards the cap: 64 bytes and a "\n" are still a valid line.
    EXPECT_EQ(lines[0]["line"], std::string(kCap, 'x'));

    // 65 bytes are refused without waiting for an end of line, since a peer that never sends one
    // would otherwise fill the buffer.
    client.write(QByteArray(kCap + 1, 'y'));
    client.flush();
    EXPECT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(waitFor([&] { return server.clientCount() == 0; }));
}

TEST_F(LinesFixture, Broadcast_ReachesEveryClient_ASecondServerLeavesTheLiveSocketAlone)
{
    QLocalSocket other;
    other.connectToServer(server.path());
    ASSERT_TRUE(other.waitForConnected(2000));
    ASSERT_TRUE(waitFor([&] { return server.clientCount() == 2; }));
    server.broadcast(Json{{"event", 1}});
    const std::vector<Json> expected{Json{{"event", 1}}};
    EXPECT_EQ(readLines(1), expected);
    ASSERT_TRUE(waitFor([&] { return other.canReadLine(); }));
    // Read raw, to pin the compact form and the single "\n" that parsing would hide.
    EXPECT_EQ(other.readLine(), QByteArray("{\"event\":1}\n"));

    // This server never gets to listen, so its handler never runs and needs no counter.
    JsonLinesServer second({.path = server.path(), .label = QStringLiteral("second"), .logTag = "test", .keepLiveSocket = true},
                           [](QByteArray line) { return echo(std::move(line), nullptr); });
    EXPECT_FALSE(second.listen());
    client.write("still\n");
    client.flush();
    EXPECT_EQ(readLines(1).at(0)["line"], "still");
}

// A server takes its own socket file away when it ends, and only its own: one that another
// server put at the path since stays and answers.
TEST(JsonLinesServerEnd, ItsOwnSocketFileGoes_AReplacementStaysAndAnswers)
{
    TempAppDirs dirs;
    const QString path = dirs.root() + QStringLiteral("/lines.sock");
    // Each call builds a new server on the same path, with `keepLiveSocket` left at its default.
    auto server = [&path] {
        return std::make_unique<JsonLinesServer>(JsonLinesServer::Options{.path = path, .label = QStringLiteral("test socket"), .logTag = "test"},
                                                 [](QByteArray line) { return echo(std::move(line), nullptr); });
    };
    auto first = server();
    ASSERT_TRUE(first->listen());
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(path));

    first = server();
    ASSERT_TRUE(first->listen());
    auto second = server();  // not keeping a live socket: it takes the path over
    ASSERT_TRUE(second->listen());
    // The first server ends while the file at the path belongs to the second. Removing by path
    // alone would cut the second one off from new clients.
    first.reset();
    ASSERT_TRUE(QFileInfo::exists(path));
    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write("still\n");
    client.flush();
    // The server answers from this thread's event loop, so a plain blocking read here would never
    // see the reply.
    ASSERT_TRUE(LinesFixture::waitFor([&] { return client.canReadLine(); }));
    EXPECT_EQ(client.readLine(), QByteArray("{\"line\":\"still\"}\n"));
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(JsonLinesServerRequest, ParseRequest_DepthCapObjectsOnly)
{
    // `object` is false both for a line that is no object and for one too deep; `tooDeep` tells
    // them apart. With a depth of 4, three lists around "{}" make 4 levels and are parsed, though
    // a list at the top is no object; four lists make 5 and are refused.
    const struct {
        const char *name;
        QByteArray line;
        bool object, tooDeep;
    } cases[] = {
        {"object", R"( {"a": [1, {"b": 2}]} )", true, false},
        {"a list", "[1, 2]", false, false},
        {"not JSON", "{nope", false, false},
        {"at the depth", QByteArray(3, '[') + "{}" + QByteArray(3, ']'), false, false},
        {"one past the depth", QByteArray(4, '[') + "{}" + QByteArray(4, ']'), false, true},
        {"deep object", QByteArray("{\"a\":").repeated(5) + "1" + QByteArray(5, '}'), false, true},
    };
    for (const auto &c : cases) {
        const JsonLinesServer::Request request = JsonLinesServer::parseRequest(c.line, 4);
        EXPECT_EQ(request.object.has_value(), c.object) << c.name;
        EXPECT_EQ(request.tooDeep, c.tooDeep) << c.name;
    }
}
