// SPDX-License-Identifier: MIT
#include "services/sync/sync_engine.h"
#include "support/json_printer.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "data/sync_outbox.h"
#include "platform/system/connectivity_fake.h"
#include "services/identity/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/sync/sync_state.h"
#include "support/cloud_standin_fixture.h"
#include "support/log_rules.h"
#include "utils/files/paths.h"
#include "utils/text/time.h"

#include <QFile>
#include <QTcpServer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

const std::string kSyncPath = "/api/v1/sync/";

class SyncEngineTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        AuthService::configure();
        engine().configure();
    }
    void TearDown() override
    {
        // A pass may still be waiting on the network when a test ends early, for example after a
        // failed ASSERT. It gets the chance to finish before the base fixture takes away what it
        // uses.
        pumpUntil([] { return !SyncEngine::instance().running(); });
        CloudStandinTest::TearDown();
    }

    // Looks the instance up on each call instead of keeping a reference, because
    // resetInstanceForTest() replaces it in the middle of a test.
    static SyncEngine &engine() { return SyncEngine::instance(); }
    SQLite::Database &db() { return *runTask(AppDatabase::instance().db()); }
    // Gives an empty string when the install has no user id yet.
    std::string userId() { return runTask(AnalyticsStore::instance())->userId().value_or(QString()).toStdString(); }

    // Check-ins planted with plain SQL, so nothing is queued for them.
    void givenCheckIns(int n, const std::string &prefix = "c")
    {
        // One transaction covers the batch, so the rows appear together, and an exception on the
        // way rolls all of them back. The uuids are the prefix plus a counter (c0, c1 and so on);
        // a second call in the same test needs a different prefix to avoid repeats.
        SQLite::Transaction transaction(db());
        SQLite::Statement insert(db(), "INSERT INTO health_observations (description, reported_at, extracted_at, uuid) "
                                       "VALUES ('words', '2026-03-01T12:00:00.000Z', '2026-03-01T12:00:00.000Z', ?)");
        for (int i = 0; i < n; ++i) {
            insert.bind(1, prefix + std::to_string(i));
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped until it is reset,
            // so the next round depends on this call.
            insert.reset();
        }
        transaction.commit();
    }

    std::int64_t pending() { return runTask(SyncOutbox::count()); }
    // True when the uuid has a row and that row holds the given operation; a missing row and a row
    // with the other operation both give false.
    bool queued(const std::string &uuid, const std::string &op)
    {
        SQLite::Statement query(db(), "SELECT op FROM sync_outbox WHERE uuid = ?");
        query.bind(1, uuid);
        return query.executeStep() && query.getColumn(0).getString() == op;
    }

    Json posts() const
    {
        // Counts requests as they arrive, including those the service refuses or is still holding
        // back. That is what lets tests wait for a pass to be in flight.
        Json out = Json::array();
        for (const Json &entry : requestsTo(kSyncPath))
            if (entry["method"] == "POST") out.push_back(entry);
        return out;
    }
    // The stored documents of the install's user id.
    std::vector<Json> serverDocs()
    {
        std::vector<Json> out;
        // Read at the time of the call, so documents stored under a different id are left out.
        // This filter is what makes the count prove who the rows were pushed as.
        const std::string user = userId();
        // The named copy keeps the JSON alive through the loop; looping over a member of the
        // temporary could leave the range dangling.
        const Json state = standin.state();
        for (const Json &entry : state["documents"])
            if (entry["user_id"] == user) out.push_back(entry["doc"]);
        return out;
    }
    void expectNoViolations()
    {
        const Json state = standin.state();
        EXPECT_TRUE(state["violations"].empty()) << state["violations"].dump();
    }
};

// An address on which nothing listens.
QString closedBase()
{
    // Port 0 lets the system choose a free port. It has to be read before close(), as a server
    // that isn't listening reports port 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
}

} // namespace

TEST_F(SyncEngineTest, FirstEnable_BackfillsAndPushesOldest200ThenSyncNowDrainsTheRest)
{
    // GIVEN 250 check-ins that were never queued
    givenCheckIns(250);
    // Proves the starting point: the outbox is empty, so whatever is sent below was queued by the
    // backfill.
    ASSERT_EQ(pending(), 0);

    // WHEN sync is switched on
    runTask(engine().setEnabled(true));

    // THEN one POST of 200 went out and 50 wait; the backfill is recorded
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(serverDocs().size(), 200u);
    // One pass takes up to 200 rows, so 250 - 200 = 50 wait for the next trigger.
    EXPECT_EQ(pending(), 50);
    EXPECT_TRUE(runTask(SyncState::isBackfillDone()));
    EXPECT_EQ(engine().lastPass()->outcome, "sent");

    // WHEN sync now runs
    runTask(engine().requestSync());

    // THEN the service holds all 250, live, and the outbox is empty
    const auto docs = serverDocs();
    EXPECT_EQ(docs.size(), 250u);
    for (const Json &doc : docs) EXPECT_TRUE(doc["deleted_at"].is_null());
    EXPECT_EQ(pending(), 0);

    // AND switching off and on again queues nothing new
    runTask(engine().setEnabled(false));
    // The backfill is recorded as done, so switching on again doesn't queue the 250 check-ins a
    // second time. With nothing queued the pass sends no request, and the POST count stays at 2.
    runTask(engine().setEnabled(true));
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(posts().size(), 2u);
    expectNoViolations();
}

TEST_F(SyncEngineTest, SyncOff_PushesOnlyDeletions_StatusDecidesWhetherTheyStay)
{
    // Sync is left at its default, off, and deletions must still go out. A success, 404 or 422
    // settles the deletion; redirects, server errors, 401, 403, 408 and 429 keep it for another
    // try, so a 4xx status alone doesn't decide.
    const struct {
        int faultStatus;  // 0: the stand-in answers 200
        bool deletionStays;
    } cases[] = {{0, false}, {404, false}, {422, false}, {500, true}, {302, true}, {429, true}, {401, true}, {403, true}, {408, true}};
    givenCheckIns(3, "up");
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.faultStatus);
        // Clears and requeues the same three upserts, so each round starts alike whatever the last
        // one did.
        runTask(SyncOutbox::ack({"up0", "up1", "up2"}));
        for (int i = 0; i < 3; ++i) runTask(SyncOutbox::enqueueUpsert(QStringLiteral("up%1").arg(i)));
        // A new uuid per round ties each tombstone to one status; gone0 belongs to the round
        // without a fault.
        const std::string gone = "gone" + std::to_string(round++);
        runTask(SyncOutbox::enqueueDelete(QString::fromStdString(gone)));
        if (c.faultStatus) standin.addFault({{"path", kSyncPath}, {"status", c.faultStatus}, {"times", 1}});

        runTask(engine().requestSync());

        EXPECT_EQ(queued(gone, "delete"), c.deletionStays);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(queued("up" + std::to_string(i), "upsert"));
        // Removes a deletion that stayed queued, or the next round would push it along with its
        // own.
        runTask(SyncOutbox::ack({QString::fromStdString(gone)}));
    }
    // Only the tombstone of the one answered batch reached the service; no upsert did.
    const auto docs = serverDocs();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["_id"], "gone0");
    // A tombstone built without a check-in has no original creation time to carry, so both stamps
    // are equal and the transcript is null.
    EXPECT_EQ(docs[0]["deleted_at"], docs[0]["created_at"]);
    EXPECT_TRUE(docs[0]["transcript"].is_null());
    expectNoViolations();
}

TEST_F(SyncEngineTest, UpsertOfRemovedCheckIn_IsSentAsTombstone)
{
    // Stores the switch directly, without the backfill and pass that engine().setEnabled() brings,
    // so the test controls what is queued and when it goes.
    runTask(SyncState::setEnabled(true));
    // No check-in has this uuid. The document builder finds no row, and the engine sends a
    // deletion in its place, so the service doesn't keep a copy of something gone from the device.
    runTask(SyncOutbox::enqueueUpsert(QStringLiteral("vanished")));
    runTask(engine().requestSync());
    const auto docs = serverDocs();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["_id"], "vanished");
    EXPECT_FALSE(docs[0]["deleted_at"].is_null());
    EXPECT_EQ(pending(), 0);
}

TEST_F(SyncEngineTest, RequestsDuringAPass_CollapseIntoOneFollowUp)
{
    givenCheckIns(250);
    runTask(SyncState::setEnabled(true));
    runTask(SyncOutbox::backfillAll());
    // Holds one answer for half a second, long enough for more requests to arrive during the pass.
    standin.addFault({{"path", kSyncPath}, {"delay_ms", 500}, {"times", 1}});

    // WHEN three requests arrive while the first POST is held by the service
    QCoro::Task<> first = engine().requestSync();
    // Once the service has logged the POST, the first pass has taken its 200 rows and is waiting
    // for the answer. Requests made before that point wouldn't test the overlap.
    ASSERT_TRUE(pumpUntil([&] { return posts().size() == 1; }));
    // QCoro tasks start running when called, so these three register with the engine now; awaiting
    // them below only waits for the result.
    QCoro::Task<> a = engine().requestSync();
    QCoro::Task<> b = engine().requestSync();
    QCoro::Task<> c = engine().requestSync();
    runTask(std::move(first));
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));

    // THEN exactly one follow-up pass ran: 200, then 50
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(serverDocs().size(), 250u);
    EXPECT_EQ(pending(), 0);
    EXPECT_FALSE(engine().running());
}

TEST_F(SyncEngineTest, CheckInQueuedAgainDuringItsPass_IsNotLost)
{
    runTask(SyncState::setEnabled(true));
    givenCheckIns(1, "edited");
    Clock::setNowForTest(parseUtc(u"2026-03-01T10:00:00.000Z"));
    runTask(SyncOutbox::enqueueUpsert(QStringLiteral("edited0")));
    standin.addFault({{"path", kSyncPath}, {"delay_ms", 300}, {"times", 1}});

    // WHEN the check-in changes again while its push is in flight
    QCoro::Task<> pass = engine().requestSync();
    ASSERT_TRUE(pumpUntil([&] { return posts().size() == 1; }));
    // The clock moves on five seconds so the second enqueue carries a later time than the row in
    // flight. The acknowledgement of the first push must not remove this newer row.
    Clock::setNowForTest(parseUtc(u"2026-03-01T10:00:05.000Z"));
    runTask(SyncOutbox::enqueueUpsert(QStringLiteral("edited0")));
    runTask(std::move(pass));

    // THEN the newer row survives the acknowledgement and goes out with the next pass
    EXPECT_TRUE(queued("edited0", "upsert"));
    runTask(engine().requestSync());
    EXPECT_EQ(pending(), 0);
    const auto docs = serverDocs();
    // Both pushes concern the same uuid, so the service ends with one document after two POSTs.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(SyncEngineTest, Offline_KeepsRowsQueued_OnlineEdgeDrainsThem)
{
    runTask(SyncState::setEnabled(true));
    givenCheckIns(5);
    runTask(SyncOutbox::backfillAll());
    FakeConnectivity network;
    // The fake stands in for the system's network monitor; a report() call plays the part of a
    // change event.
    engine().startConnectivityWatch(&network);
    EXPECT_TRUE(network.started());

    // GIVEN the service unreachable: a sync keeps everything
    engine().configure(closedBase(), QStringLiteral("other"), QStringLiteral("1.0.0"));
    runTask(engine().requestSync());
    // A refused connection counts as temporary, so all five rows stay.
    EXPECT_EQ(pending(), 5);
    EXPECT_EQ(engine().lastPass()->outcome, "kept");

    // WHEN the service is back and the machine reports coming online
    engine().configure();
    // Reporting no network first makes the following wifi report a change from offline to online.
    // Going offline must not start a pass by itself.
    network.report({QStringLiteral("none")});
    EXPECT_FALSE(engine().running());
    network.report({QStringLiteral("wifi")});

    // THEN the queue drains without any other trigger
    ASSERT_TRUE(pumpUntil([&] { return !engine().running() && pending() == 0; }));
    EXPECT_EQ(serverDocs().size(), 5u);
}

TEST_F(SyncEngineTest, ConnectivityEvents_RequestASyncOnlyOnOfflineToOnlineEdges)
{
    runTask(SyncState::setEnabled(true));
    FakeConnectivity network;
    engine().startConnectivityWatch(&network);
    engine().startConnectivityWatch(&network);  // a second call subscribes nothing more

    // Only a change from offline to online may sync: a repeated wifi report does nothing, and a
    // list with none beside ethernet counts as online.
    const struct {
        QStringList kinds;
        bool syncs;
    } events[] = {
        {{"none"}, false},
        {{"wifi"}, true},
        {{"wifi"}, false},
        {{"none"}, false},
        {{"none", "ethernet"}, true},
    };
    int round = 0;
    for (const auto &e : events) {
        SCOPED_TRACE(e.kinds.join(u',').toStdString());
        // A queued row makes a requested pass wait on the network, so it is seen running.
        runTask(SyncOutbox::enqueueDelete(QStringLiteral("d%1").arg(round++)));
        const auto before = posts().size();
        network.report(e.kinds);
        // Checked before the event loop runs again, because the pass starts inside report() and
        // would be over after pumping.
        EXPECT_EQ(engine().running(), e.syncs);
        ASSERT_TRUE(pumpUntil([&] { return !engine().running(); }));
        // Rows from events without a sync pile up and leave with the next edge: d0 and d1 share
        // one POST, then d2, d3 and d4 share another. The count therefore grows by one, not by the
        // number of rows.
        EXPECT_EQ(posts().size(), before + (e.syncs ? 1 : 0));
    }
}

TEST_F(SyncEngineTest, FramesRepush_OnlyWithSyncOnAndOnce)
{
    givenCheckIns(3);

    // With sync off the call must also leave the done flag unset; setting it here would make the
    // later run, with sync on, skip the repush.
    runTask(engine().runFramesRepushIfNeeded());
    EXPECT_FALSE(runTask(SyncState::isFramesRepushDone()));
    EXPECT_EQ(pending(), 0);
    EXPECT_TRUE(posts().empty());

    runTask(SyncState::setEnabled(true));
    runTask(engine().runFramesRepushIfNeeded());
    EXPECT_TRUE(runTask(SyncState::isFramesRepushDone()));
    EXPECT_EQ(serverDocs().size(), 3u);
    EXPECT_EQ(pending(), 0);

    // The flag now stops the work before anything is queued, so the count stays at the one POST
    // that carried all three check-ins.
    runTask(engine().runFramesRepushIfNeeded());
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(SyncEngineTest, Unconfigured_SendsNothing)
{
    // Swaps in an engine on which configure() hasn't been called, undoing that part of SetUp. The
    // switch and the queued row are in place, so the missing configuration is what holds the pass
    // back.
    SyncEngine::resetInstanceForTest();
    runTask(SyncState::setEnabled(true));
    runTask(SyncOutbox::enqueueDelete(QStringLiteral("x")));
    runTask(engine().requestSync());
    EXPECT_EQ(engine().lastPass()->outcome, "unconfigured");
    EXPECT_EQ(pending(), 1);
    EXPECT_TRUE(posts().empty());
}

TEST_F(SyncEngineTest, TwoHundredAnswerThatIsNotTheServicesJson_KeepsTheRows)
{
    runTask(SyncState::setEnabled(true));
    givenCheckIns(3, "j");
    runTask(SyncOutbox::backfillAll());
    // A success status isn't enough to let rows go. Each body fails in its own way: HTML, broken
    // JSON, valid JSON that isn't an object, and no content at all.
    const struct {
        const char *name;
        Json fault;
    } bodies[] = {
        {"captive portal", Json{{"status", 200}, {"body", "<html><body>Sign in to the Wi-Fi</body></html>"}, {"headers", {{"Content-Type", "text/html"}}}}},
        {"broken JSON", Json{{"status", 200}, {"body", "{not json"}}},
        {"a list", Json{{"status", 200}, {"body", "[]"}}},
        {"a bare value", Json{{"status", 201}, {"body", "\"ok\""}}},
        {"no body", Json{{"status", 204}}},
    };
    for (const auto &c : bodies) {
        SCOPED_TRACE(c.name);
        // The table is const, so the path is added to a copy. Without a times entry the fault is
        // used up by one request, which is why the final pass gets a real answer without clearing
        // anything.
        Json fault = c.fault;
        fault["path"] = kSyncPath;
        standin.addFault(fault);
        runTask(engine().requestSync());
        EXPECT_EQ(pending(), 3);
        EXPECT_EQ(engine().lastPass()->outcome, "kept");
        EXPECT_NE(engine().lastPass()->detail.indexOf(u"not the service's JSON"), -1) << engine().lastPass()->detail.toStdString();
    }
    EXPECT_TRUE(serverDocs().empty());

    // The service's own answer lets them go.
    runTask(engine().requestSync());
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(serverDocs().size(), 3u);
    EXPECT_EQ(engine().lastPass()->outcome, "sent");
}

TEST_F(SyncEngineTest, RefusedBatch_IsDroppedOnlyForGoodAndTheLogNamesTheRows)
{
    // Rows dropped and rows kept back are warnings: they are logged with the info lines off.
    const ScopedLogRules rules("*.info=false");
    runTask(SyncState::setEnabled(true));
    // 400 and 422 judge the content, so sending the same rows again won't help and they are
    // dropped. 413 judges the size of the request, so the rows are kept.
    const struct {
        int status;
        bool dropped;
    } cases[] = {{400, true}, {422, true}, {413, false}};
    givenCheckIns(2, "r");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // The two check-ins stay in the database, so each round can queue them again after the
        // last one dropped or cleared them.
        runTask(SyncOutbox::backfillAll());
        // Times 0 keeps the fault armed until clearFaults(). The 413 case needs this: a one-time
        // fault would let the smaller batches of the same pass through.
        standin.addFault({{"path", kSyncPath}, {"status", c.status}, {"times", 0}});
        // GoogleTest allows one stderr capture at a time, so the matching read must follow in
        // every round before the next capture starts.
        testing::internal::CaptureStderr();
        runTask(engine().requestSync());
        const std::string log = testing::internal::GetCapturedStderr();
        standin.clearFaults();
        EXPECT_EQ(pending(), c.dropped ? 0 : 2);
        if (c.dropped) {
            EXPECT_NE(log.find("(status " + std::to_string(c.status) + "); dropped 2 row(s): r0, r1"), std::string::npos) << log;
            EXPECT_EQ(engine().lastPass()->outcome, "refused");
        } else {
            EXPECT_NE(log.find("kept for the next trigger"), std::string::npos) << log;
            EXPECT_EQ(engine().lastPass()->outcome, "kept");
        }
        runTask(SyncOutbox::ack({"r0", "r1"}));
    }
}

TEST_F(SyncEngineTest, BatchTooLarge_GoesAgainInSmallerBatchesThatStayForLaterPasses)
{
    // GIVEN a service that takes at most two documents per request
    runTask(SyncState::setEnabled(true));
    // The service refuses a larger batch itself, so unlike an armed fault it accepts the smaller
    // ones that follow.
    standin.setConfig({{"max_sync_batch", 2}});
    givenCheckIns(5, "big");
    runTask(SyncOutbox::backfillAll());

    // WHEN one pass runs
    runTask(engine().requestSync());

    // THEN the five went out as 2 + 2 + 1 after the refused five, nothing was lost
    EXPECT_EQ(posts().size(), 4u);
    // The four POSTs are the refused five plus 2 + 2 + 1, so a single refusal brings the size down
    // to two. The refused attempt leaves no trace in the outcome, which is still sent.
    EXPECT_EQ(serverDocs().size(), 5u);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(engine().lastPass()->outcome, "sent");

    // AND a later pass starts with the smaller size
    givenCheckIns(3, "more");
    runTask(SyncOutbox::backfillAll());
    // Four POSTs for eight rows leave no room for a refused first attempt, which shows that the
    // engine remembered the smaller size from the earlier pass.
    runTask(engine().requestSync());
    EXPECT_EQ(posts().size(), 4u + 4u);  // 8 queued again (5 + 3): 2 + 2 + 2 + 2
    EXPECT_EQ(pending(), 0);
    expectNoViolations();
}

// A signed-in install whose usage-event state was damaged pushes under the account's id, which
// the bearer owns, not under a new anonymous id.
TEST_F(SyncEngineTest, DamagedIdentityFileWhileSignedIn_PushesUnderTheAccountsId)
{
    standin.seed({{"accounts", {{{"email", "a@b.c"}, {"user_id", "acct-7"}, {"token", "tok-7"}}}}});
    runTask(AuthTokenStore::instance().load());
    // The saved session holds the account's id apart from the usage-event state, so the id can be
    // recovered once that file is unreadable.
    runTask(AuthTokenStore::instance().save(AuthSession{QStringLiteral("a@b.c"), QStringLiteral("tok-7"), QStringLiteral("acct-7")}));
    QFile state(AppPaths::appSupportFile(QStringLiteral("analytics_state.json")));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    // The explicit length covers all 21 bytes. The first two can't occur in UTF-8 and the object
    // is left unclosed, so the file fails both as text and as JSON.
    state.write(QByteArray("\xff\xfe{\"user_id\": garbage", 21));
    state.close();
    givenCheckIns(2);

    runTask(engine().setEnabled(true));

    ASSERT_EQ(posts().size(), 1u);
    // The request must carry the bearer token as well as the account's id; the documents counted
    // below are those stored under that same id.
    EXPECT_EQ(posts()[0]["bearer"], true);
    EXPECT_EQ(userId(), "acct-7");
    EXPECT_EQ(serverDocs().size(), 2u);
    expectNoViolations();
}
