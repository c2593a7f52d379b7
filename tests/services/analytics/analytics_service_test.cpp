// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/analytics/analytics_transport.h"
#include "services/auth/auth_service.h"
#include "support/json_printer.h"

#include "support/cloud_standin_fixture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

class AnalyticsServiceTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        QDir().mkpath(dirs.appSupport());
        AuthService::configure();
    }
    void TearDown() override
    {
        settle();
        CloudStandinTest::TearDown();
    }

    static AnalyticsService &service() { return AnalyticsService::instance(); }
    static void settle() { runTask(AnalyticsService::instance().settled()); }

    // The stand-in writes a request's status after the answer has gone out: wait for all of them.
    Json eventPosts() const
    {
        Json posts;
        // The log is fetched anew on each turn. An empty log passes at once, so this waits for the
        // status of requests already logged, not for a request to arrive; settle first.
        pumpUntil([&] {
            posts = requestsTo("/api/v1/events/");
            return std::all_of(posts.begin(), posts.end(), [](const Json &entry) { return !entry["status"].is_null(); });
        });
        return posts;
    }
    QString outboxPath() const { return dirs.appSupport() + QStringLiteral("/analytics_outbox.jsonl"); }
    // Counts line breaks, so a missing file gives 0 and an unfinished last line is left out.
    int outboxLines() const
    {
        QFile file(outboxPath());
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return int(file.readAll().count('\n'));
    }
    // Has to run before initialize(), so that the service starts from this state.
    void writeState(const Json &state)
    {
        QFile file(dirs.appSupport() + QStringLiteral("/analytics_state.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(state.dump()));
    }
};

} // namespace

TEST_F(AnalyticsServiceTest, Flush_WhileRefusedKeepsEverything_ThenSendsInBatchesOf100)
{
    // The service refuses every batch after reading it, so each batch's size is logged.
    standin.setConfig({{"events_status", 500}});
    runTask(service().initialize(apiBase()));
    for (int i = 0; i < 250; ++i) service().track(QStringLiteral("tab_opened"), Json{{"tab", "home"}, {"from", "resets"}});
    settle();

    const Json refused = eventPosts();
    ASSERT_FALSE(refused.empty());
    // Only the upper bound matters here; the exact split is checked below, where all 250 events
    // are queued before the flush.
    for (const auto &entry : refused) {
        EXPECT_EQ(entry["status"], 500);
        EXPECT_LE(entry["event_count"].get<int>(), 100);
    }
    // A refused batch is not taken off the queue.
    EXPECT_EQ(outboxLines(), 250);
    EXPECT_TRUE(standin.state()["events"].empty());

    standin.setConfig({{"events_status", 0}});
    runTask(service().flush());
    settle();

    const Json state = standin.state();
    EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();  // no POST of over 100
    ASSERT_EQ(state["events"].size(), 250u);
    QSet<QString> ids;
    for (const auto &event : state["events"]) ids.insert(QString::fromStdString(event["id"].get<std::string>()));
    // 250 arrivals with 250 different ids: none was lost and none stored twice.
    EXPECT_EQ(ids.size(), 250);
    // The log still holds the refused posts, so only those answered with 200 count: 250 events
    // make 100 + 100 + 50.
    std::vector<int> sizes;
    for (const auto &entry : eventPosts())
        if (entry["status"] == 200) sizes.push_back(entry["event_count"].get<int>());
    EXPECT_EQ(sizes, (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(outboxLines(), 0);
    EXPECT_TRUE(runTask(runTask(AnalyticsOutbox::instance())->snapshot()).empty());
}

TEST_F(AnalyticsServiceTest, OptOut_DropsEngagementButKeepsReliability)
{
    writeState(Json{{"version", 1}, {"user_id", "u-opt"}, {"opt_out", true}, {"endpoint", nullptr}, {"app_version", "1.0.0"}});
    runTask(service().initialize(apiBase()));
    // No tier is passed, so this counts as engagement, which the opt-out drops.
    service().track(QStringLiteral("app_open"), Json{{"source", "cold_launch"}});
    service().track(QStringLiteral("app_crash"), Json{{"type", "X"}}, AnalyticsTier::reliability);
    service().track(QStringLiteral("app_boot_complete"), Json{{"duration_ms_bucket", "<500ms"}}, AnalyticsTier::reliability);
    settle();
    runTask(service().flush());
    settle();

    std::vector<std::string> names;
    const Json state = standin.state();
    for (const auto &event : state["events"]) {
        names.push_back(event["event"]);
        EXPECT_EQ(event["user_id"], "u-opt");
        EXPECT_EQ(event["tier"], "reliability");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"app_boot_complete", "app_crash"}));
}

TEST_F(AnalyticsServiceTest, Track_BeforeInitializeOrWithoutEndpoint_SendsNothing)
{
    service().track(QStringLiteral("app_open"));
    settle();
    EXPECT_FALSE(QFile::exists(outboxPath()));

    // No base address and none stored: queued, never posted.
    runTask(service().initialize(QString()));
    service().track(QStringLiteral("app_open"));
    settle();
    runTask(service().flush());
    settle();
    // One line, not two: the event tracked before initialize() was dropped, not held until later.
    EXPECT_EQ(outboxLines(), 1);
    EXPECT_TRUE(requestsTo("/api/v1/events/").empty());
}

TEST_F(AnalyticsServiceTest, Session_EndsAfterMoreThanThirtyMinutes)
{
    using namespace std::chrono;
    const MicroInstant start = *parseIsoInstant("2026-03-01T10:00:00.000");
    // The limit itself still belongs to the session: exactly 30 minutes keeps the id, one
    // microsecond more gives a new one. The times are passed in, so nothing has to wait.
    const struct {
        microseconds gap;
        bool same;
    } cases[] = {
        {minutes(29), true},
        {minutes(30), true},
        {minutes(30) + microseconds(1), false},
        {minutes(31), false},
    };
    for (const auto &c : cases) {
        AnalyticsService fresh;
        fresh._touchSession(start);
        const auto first = fresh.sessionId();
        ASSERT_TRUE(first);
        fresh._touchSession(start + c.gap);
        EXPECT_EQ(fresh.sessionId() == first, c.same) << c.gap.count() << " µs";
    }
    // Touches keep a session alive past 30 minutes in total.
    AnalyticsService chained;
    chained._touchSession(start);
    const auto first = chained.sessionId();
    // Each gap is 20 minutes although the last touch lies 40 after the start, so the idle time has
    // to be measured from the latest touch.
    chained._touchSession(start + minutes(20));
    chained._touchSession(start + minutes(40));
    EXPECT_EQ(chained.sessionId(), first);
}

TEST_F(AnalyticsServiceTest, Transport_AllOrNoneAndNeverThrows)
{
    AnalyticsEvent e;
    e.id = QStringLiteral("t1");
    e.event = QStringLiteral("app_open");
    e.platform = AnalyticsEvent::currentPlatform();
    AnalyticsTransport transport;

    // With no events there is nothing to post and nothing to retry.
    const auto empty = runTask(transport.send({}, apiBase()));
    EXPECT_FALSE(empty.retryLater);
    EXPECT_TRUE(requestsTo("/api/v1/events/").empty());

    // A trailing slash on the endpoint: still one slash before "events".
    const auto ok = runTask(transport.send({e}, apiBase() + u'/'));
    EXPECT_EQ(ok.acceptedIds, QSet<QString>{QStringLiteral("t1")});
    EXPECT_FALSE(ok.retryLater);
    EXPECT_EQ(requestsTo("/api/v1/events/").size(), 1u);

    // An error answer accepts no id and asks for a retry, so the caller can keep the whole batch
    // queued.
    standin.addFault({{"path", "/api/v1/events/"}, {"status", 500}});
    const auto refused = runTask(transport.send({e}, apiBase()));
    EXPECT_TRUE(refused.acceptedIds.isEmpty());
    EXPECT_TRUE(refused.retryLater);

    // Listening briefly gets a free port from the system; after close() nothing listens there. The
    // port is read before closing because serverPort() gives 0 on a server that is not listening.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString deadBase = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closed.serverPort());
    closed.close();
    const auto unreachable = runTask(transport.send({e}, deadBase));
    EXPECT_TRUE(unreachable.acceptedIds.isEmpty());
    EXPECT_TRUE(unreachable.retryLater);
}
