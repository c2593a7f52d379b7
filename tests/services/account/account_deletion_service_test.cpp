// SPDX-License-Identifier: MIT
#include "services/account/account_deletion_service.h"
#include "support/json_printer.h"

#include "data/app_database.h"
#include "data/health_items_repository.h"
#include "data/owner_profile_service.h"
#include "services/analytics/analytics_outbox.h"
#include "services/analytics/analytics_service.h"
#include "services/identity/analytics_store.h"
#include "services/identity/account_identity.h"
#include "services/auth/auth_service.h"
#include "services/identity/auth_token_store.h"
#include "services/identity/cloud_gate.h"
#include "services/speaker/speaker_gate_service.h"
#include "support/cloud_standin_fixture.h"
#include "utils/files/app_files.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <utime.h>

namespace {

const std::string kDelete = "/api/v1/account/delete/";

class AccountDeletionTest : public CloudStandinTest
{
protected:
    void SetUp() override
    {
        CloudStandinTest::SetUp();
        AuthService::configure();
        AccountDeletionService::configure();
        runTask(AuthTokenStore::instance().load());
        // Opening the database creates its file. The failure tests need it there from the start,
        // or "still exists" after a failed run would prove nothing.
        runTask(AppDatabase::instance().db());
        runTask(OwnerProfileService().ensureOwnerId());
    }
    void TearDown() override
    {
        // Waits for analytics work still under way before the base fixture is torn down, so that
        // none of it runs on into the next test.
        runTask(AnalyticsService::instance().settled());
        CloudStandinTest::TearDown();
    }

    // Asks the store on each call instead of keeping the id, so a call after a wipe gives the new
    // identity. A store without an id gives an empty string.
    QString eventsId() { return runTask(AnalyticsStore::instance())->userId().value_or(QString()); }
    void signIn(const QString &token, const QString &account)
    {
        standin.seed({{"accounts", {{{"email", "a@b.c"}, {"user_id", account.toStdString()}, {"token", token.toStdString()}}}}});
        runTask(AuthTokenStore::instance().save(AuthSession{QStringLiteral("a@b.c"), token, account}));
    }
    AccountDeletionResult run() { return runTask(AccountDeletionService::instance().deleteAccount()); }
    // Looks at the file alone: asking AppDatabase for db() would create the file again and hide a
    // wipe.
    bool databaseExists() { return QFile::exists(AppDatabase::path()); }
};

TEST_F(AccountDeletionTest, SendsEachIdInOrderWithTheBearerOnlyForTheAccount)
{
    // One sign-in state and the requests it must cause. `bearers` has one entry for each expected
    // request, in sending order, telling whether that request carries the token.
    struct Case {
        const char *name;
        bool signedIn;
        bool restored;  // the usage-events id is the account's
        std::vector<bool> bearers;
    };
    // {false, true} stands for two requests: the usage-events id first without the token, then the
    // account id with it. When both ids are the same, a single request with the token covers them.
    for (const Case &c : {Case{"never signed in", false, false, {false}}, Case{"restored", true, true, {true}},
                          Case{"other install's account", true, false, {false, true}}}) {
        SCOPED_TRACE(c.name);
        // Empties the request log, so the counts below belong to this case alone.
        standin.reset();
        // Read before the run, because the wipe replaces this id and the old one is needed for the
        // comparisons.
        const QString own = eventsId();
        if (c.signedIn) {
            // The restored case signs in to an account whose id equals the usage-events id, so
            // there is one id to delete. The other case gives two different ids.
            const QString account = c.restored ? own : QStringLiteral("acct-other");
            signIn(QStringLiteral("tok-1"), account);
        }
        // Each case wipes; the next one starts from the fresh identity.
        const AccountDeletionResult result = run();
        EXPECT_EQ(result.outcome, AccountDeletionOutcome::success);
        const Json log = requestsTo(kDelete);
        // Ends the test on a mismatch, because the loop below uses the log's length to index
        // `bearers`.
        ASSERT_EQ(log.size(), c.bearers.size());
        for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i]["bearer"].get<bool>(), c.bearers[i]) << i;
        const Json deletions = standin.state()["deletions"];
        ASSERT_FALSE(deletions.empty());
        // The order matters here: the install's own id is deleted first and the account second.
        EXPECT_EQ(deletions[0]["user_id"], own.toStdString());
        if (c.bearers.size() == 2) EXPECT_EQ(deletions[1]["user_id"], "acct-other");
        EXPECT_TRUE(standin.state()["violations"].empty()) << standin.state()["violations"].dump();
        EXPECT_NE(eventsId(), own);  // a fresh identity after the wipe
        EXPECT_FALSE(AuthTokenStore::instance().isSignedIn());
        // The wipe removed the database file; it is created again so that the next case also
        // starts with one.
        runTask(AppDatabase::instance().db());
    }
}

TEST_F(AccountDeletionTest, AFailureWipesNothingAndStopsTheRest)
{
    // The account id differs from the usage-events id, so a run without a fault would send two
    // requests.
    signIn(QStringLiteral("tok-1"), QStringLiteral("acct-other"));
    // A fault without "times" applies to one request, as the single 401 further down shows. A
    // second request would get a normal answer, so the count of 1 below proves that the run
    // stopped by itself.
    standin.addFault({{"path", kDelete}, {"status", 500}});
    AccountDeletionResult result = run();
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::server);
    EXPECT_EQ(result.message, QStringLiteral("HTTP 500"));
    EXPECT_EQ(requestsTo(kDelete).size(), 1u);
    EXPECT_TRUE(databaseExists());
    EXPECT_TRUE(AuthTokenStore::instance().isSignedIn());

    // Unreachable service: a network outcome with the client's message.
    AccountDeletionService::configure(QStringLiteral("http://127.0.0.1:1/api/v1"));
    result = run();
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::network);
    // The wording comes from the network client and may vary, so the test only asks that there is
    // some text.
    EXPECT_TRUE(result.message && !result.message->isEmpty());
    EXPECT_TRUE(databaseExists());
}

// A cloud pass of another process on the same folder that does not let go: the deletion gives
// up at its deadline, sends nothing and wipes nothing, and says why.
TEST_F(AccountDeletionTest, AnotherProcessThatDoesNotLetGo_LeavesEverythingAsItWas)
{
    using namespace std::chrono_literals;
    // Held in a local until the end of the test, so the deletion finds the other pass in place
    // during its whole wait.
    const CloudPass other = runTask(CloudGate::enter(QStringLiteral("other process")));
    ASSERT_TRUE(other.admitted());
    // Shortens the wait for other processes to 400 ms, so that the test reaches the deadline
    // quickly.
    AccountDeletionService::setOthersDeadlineForTest(400ms);

    const AccountDeletionResult result = run();

    EXPECT_EQ(result.outcome, AccountDeletionOutcome::busy);
    ASSERT_TRUE(result.message);
    // Looks for two fragments instead of the whole text: one gives the reason, the other tells the
    // user that the data is still there.
    EXPECT_NE(result.message->indexOf(u"did not end its cloud requests"), -1) << result.message->toStdString();
    EXPECT_NE(result.message->indexOf(u"nothing was deleted"), -1) << result.message->toStdString();
    EXPECT_TRUE(requestsTo(kDelete).empty());
    EXPECT_TRUE(databaseExists());
    EXPECT_TRUE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("analytics_state.json"))));
    EXPECT_FALSE(other.stopping()) << "the other process goes on";
}

TEST_F(AccountDeletionTest, RefusedBearerIsRetriedOnceWithout)
{
    // With the account id equal to the usage-events id there is one id to delete, so a second
    // request in the log can only be the retry.
    signIn(QStringLiteral("tok-1"), eventsId());
    standin.addFault({{"path", kDelete}, {"status", 401}});
    EXPECT_EQ(run().outcome, AccountDeletionOutcome::success);
    Json log = requestsTo(kDelete);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0]["bearer"].get<bool>());
    EXPECT_FALSE(log[1]["bearer"].get<bool>());

    // Two refusals: the second answer counts.
    standin.reset();
    // The successful run above wiped the database. It is opened again so that the last check can
    // tell whether the refused run left it alone.
    runTask(AppDatabase::instance().db());
    // The id is read afresh, since the wipe gave the install a new one.
    signIn(QStringLiteral("tok-2"), eventsId());
    // Refuses both the request with the token and the retry without it, after which there is no
    // third attempt to rescue the run.
    standin.addFault({{"path", kDelete}, {"status", 401}, {"times", 2}});
    const AccountDeletionResult result = run();
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::server);
    EXPECT_EQ(result.message, QStringLiteral("HTTP 401"));
    EXPECT_TRUE(databaseExists());
}

TEST_F(AccountDeletionTest, WipeRemovesTheListedEntriesAndKeepsTheRest)
{
    // Creates the folders first, because QFile does not create missing parents when it opens a
    // file for writing.
    const auto put = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    };
    // Before the app's first start: the user's own files named as the app names its clips, and
    // a clip of an earlier layout that a row names (moved in keeping its time).
    const auto putLastMonth = [&](const QString &path) {
        put(path);
        // 30 * 86400 is 2,592,000 seconds, which is 30 days. The time is set after put(), since
        // writing the file would move its modification time back to now.
        const utimbuf lastMonth{.actime = ::time(nullptr) - 30 * 86400, .modtime = ::time(nullptr) - 30 * 86400};
        ::utime(QFile::encodeName(path).constData(), &lastMonth);
    };
    // These names have the same forms as the clips listed in `gone` below. Only their age, a month
    // before the first start, tells them apart, and that must be enough to keep them.
    const QStringList usersOwn{AppPaths::documentsFile(QStringLiteral("recordings/conv_1797490800074.opus")),
                               AppPaths::documentsFile(QStringLiteral("recordings/conv_1797490800076.pcm")),
                               AppPaths::documentsFile(QStringLiteral("voice_clips/1c9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.opus")),
                               AppPaths::documentsFile(QStringLiteral("voice_clips/onboarding_1797490800077.m4a"))};
    for (const QString &path : usersOwn) putLastMonth(path);
    const QString movedIn = AppPaths::documentsFile(QStringLiteral("recordings/conv_1772355000100.opus"));
    putLastMonth(movedIn);
    // This file is as old as the user's own and named alike, but a database row points to it. The
    // row alone makes it the app's, so it belongs in `gone`.
    runTask(HealthItemsRepository().saveCheckIn(CheckInRows{.clipPath = movedIn}));
    // Called between the two groups of files on purpose: those above are dated a month earlier,
    // those written by the loop below come after it.
    recordFirstStart();
    // Covers side files as well as the main ones: leftover temporary files, set-aside .bad copies,
    // partly written clips and the playback cache.
    const QStringList gone{AppPaths::appSupportFile(QStringLiteral("analytics_outbox.jsonl")),
                           AppPaths::appSupportFile(QStringLiteral(".onboarding_done")),
                           AppPaths::appSupportFile(QStringLiteral(".coachmark_pending")),
                           AppPaths::appSupportFile(QStringLiteral(".user_email")),
                           AppPaths::appSupportFile(QStringLiteral("speaker_enroll.json")),
                           AppPaths::appSupportFile(QStringLiteral("speaker_enroll.json.tmp-1-0")),
                           AppPaths::appSupportFile(QStringLiteral("analytics_state.json.bad-20260101T000000Z")),
                           AppPaths::appSupportFile(QStringLiteral("auth_store.json.bad-20260101T000000Z")),
                           AppPaths::appSupportFile(QStringLiteral("baseline_bundle.json")),
                           AppPaths::documentsFile(QStringLiteral("recordings/conv_1772355000123.opus")),
                           AppPaths::documentsFile(QStringLiteral("recordings/conv_1772355000124.pcm")),
                           AppPaths::documentsFile(QStringLiteral("voice_clips/onboarding_1772355000125.opus")),
                           AppPaths::documentsFile(QStringLiteral("voice_clips/0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.wav")),
                           AppPaths::documentsFile(QStringLiteral("voice_clips/0b9e5c3a-43c6-4d8e-9f1e-2a7b6c5d4e3f.part")),
                           AppPaths::tempFile(QStringLiteral("opus_playback_cache/conv_1772355000123.wav")),
                           movedIn};
    // Only the names the app makes: a file of the user's in a clip folder stays, and so does
    // its folder.
    const QStringList kept{AppPaths::appSupportFile(QStringLiteral("speaker_enroll_canonical_v1")),
                           AppPaths::appSupportFile(QStringLiteral("owner_profile.json.bad-20260101T000000Z")),
                           AppPaths::documentsFile(QStringLiteral("other.txt")),
                           AppPaths::documentsFile(QStringLiteral("voice_clips/notes.txt")),
                           AppPaths::documentsFile(QStringLiteral("voice_clips/conv_1.opus"))};
    for (const QString &path : gone + kept) {
        // Writing movedIn again would give it a current time, and its removal would no longer show
        // that the database row decides.
        if (path != movedIn) put(path);
    }
    // Gives the running speaker service a voiceprint of 192 values, so that the check after the
    // wipe covers what it holds in memory and not just files.
    ASSERT_TRUE(runTask(SpeakerGateService::instance()->adoptVoiceprint(std::vector<double>(192, 0.1))));

    EXPECT_EQ(run().outcome, AccountDeletionOutcome::success);
    EXPECT_FALSE(SpeakerGateService::instance()->voiceprint());
    for (const QString &path : gone) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString &path : kept + usersOwn) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // entryList() sorts by name by default, so the expected names stand in that order. The list
    // must match exactly, which also rules out any leftover clip in the folder.
    EXPECT_EQ(QDir(AppPaths::documentsFile(QStringLiteral("recordings"))).entryList(QDir::Files),
              (QStringList{"conv_1797490800074.opus", "conv_1797490800076.pcm"}))
        << "the user's files keep their folder";
    // The cache goes together with its folder, unlike the recordings folder, which stays for the
    // user's files in it.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::tempFile(QStringLiteral("opus_playback_cache"))));
    EXPECT_FALSE(databaseExists());
    EXPECT_FALSE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("analytics_state.json"))));
    EXPECT_FALSE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("auth_install.marker"))));
    EXPECT_TRUE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("owner_profile.json"))));
    QFile store(AppPaths::appSupportFile(QStringLiteral("auth_store.json")));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // The token store is emptied, not removed: the file is still there and holds an empty JSON
    // object.
    EXPECT_EQ(Json::parse(store.readAll().toStdString()), Json::object());
}

// The deleted identity leaves the whole process: usage events tracked after the wipe (the
// onboarding that follows) carry a new user id and a new usage session, and are still sent.
TEST_F(AccountDeletionTest, Wipe_LaterUsageEventsCarryTheNewIdentityAndSession)
{
    AnalyticsService &analytics = AnalyticsService::instance();
    runTask(analytics.initialize(apiBase()));
    analytics.track(QStringLiteral("app_open"), Json{{"source", "cold_launch"}});
    runTask(analytics.settled());
    const QString deletedId = eventsId();
    ASSERT_EQ(standin.state()["events"].size(), 1u);
    const Json sessionBefore = standin.state()["events"][0]["session_id"];

    ASSERT_EQ(run().outcome, AccountDeletionOutcome::success);
    // There is no second initialize(): the service that is already running has to take up the new
    // identity by itself.
    analytics.track(QStringLiteral("onboarding_started"));
    runTask(analytics.settled());

    // The service deleted the first one with its identity.
    const Json events = standin.state()["events"];
    ASSERT_EQ(events.size(), 1u) << events.dump();
    EXPECT_EQ(events[0]["event"], "onboarding_started");
    // Taken through AccountIdentity instead of eventsId(), so the event, the stored state and this
    // second way to the id must all agree.
    const QString newId = runTask(AccountIdentity::instance().userId());
    EXPECT_NE(newId, deletedId);
    EXPECT_EQ(events[0]["user_id"], newId.toStdString());
    EXPECT_NE(events[0]["session_id"], sessionBefore);
    // The new state is stored with the endpoint, as at start-up.
    QFile state(AppPaths::appSupportFile(QStringLiteral("analytics_state.json")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const Json stored = Json::parse(state.readAll().toStdString());
    EXPECT_EQ(stored["user_id"], newId.toStdString());
    // The endpoint is expected even though initialize() ran only before the wipe, so the running
    // service must have written it again.
    EXPECT_EQ(stored["endpoint"], apiBase().toStdString());
}

TEST_F(AccountDeletionTest, NotConfiguredSendsNothing)
{
    // Undoes the configure() of SetUp, which would otherwise give the service an address.
    AccountDeletionService::resetForTest();
    const AccountDeletionResult result = run();
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::notConfigured);
    EXPECT_EQ(result.message, QStringLiteral("Not configured."));
    EXPECT_TRUE(requestsTo(kDelete).empty());
    EXPECT_TRUE(databaseExists());
}

} // namespace

namespace {

// A loopback HTTP proxy that answers every request itself with 200 and keeps each request's
// head: a base address off loopback is tried without sending anything off this machine.
class RecordingProxy
{
public:
    // Collects the bytes of each connection until a request is complete, notes its head, answers
    // and closes. The handlers run on the event loop, so requests are served while the test waits
    // in runTask().
    RecordingProxy()
    {
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // Takes every waiting connection, since several may have queued up by the time the
            // handler runs.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces over several readyRead signals, so the bytes
                    // are added to what this socket sent before.
                    _pending[socket] += socket->readAll();
                    const QByteArray &data = _pending[socket];
                    const qsizetype end = data.indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QByteArray head = data.left(end);
                    // Header names may come in any case, hence the i flag; the m flag lets ^ match
                    // at the start of each header line.
                    const QRegularExpression lengthLine(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
                    const auto match = lengthLine.match(QString::fromLatin1(head));
                    const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
                    // The 4 is the length of the blank-line separator. A head of 200 bytes with
                    // Content-Length 30 is complete at 234 bytes; until then the handler returns
                    // and waits for more.
                    if (data.size() < end + 4 + length) return;
                    heads.push_back(head);
                    // `data` refers into the hash and must not be used after this line. `head` is
                    // a copy of its own.
                    _pending.remove(socket);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one; serverPort() below is therefore read
        // after listen().
        _server.listen(QHostAddress::LocalHost);
        // The application proxy holds for the whole process, so requests of the service under test
        // come here without the service knowing.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), _server.serverPort()));
    }
    // Turns the process-wide proxy off again, or later tests would go on sending to a server that
    // no longer exists.
    ~RecordingProxy() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }

    std::vector<QByteArray> heads;

private:
    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _pending;
};

} // namespace

TEST_F(AccountDeletionTest, BearerOnlyOverHttpsOrToLoopback)
{
    // GIVEN a signed-in install whose usage-events id is the account's
    signIn(QStringLiteral("tok-1"), eventsId());

    // WHEN the service address is plain http to a host off loopback
    RecordingProxy proxy;
    // The host is never looked up or reached, because the proxy answers in its place.
    AccountDeletionService::configure(QStringLiteral("http://cloud.example/api/v1"));
    testing::internal::CaptureStderr();
    const AccountDeletionResult result = run();
    const std::string log = testing::internal::GetCapturedStderr();

    // THEN the deletion goes, without the token
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::success);
    // The account and usage-events ids are the same, so one request is expected, and over https or
    // to loopback it would have carried the token.
    ASSERT_EQ(proxy.heads.size(), 1u);
    // A plain http request sent through a proxy names the full URL in its first line, which lets
    // the test check scheme and host too.
    EXPECT_TRUE(proxy.heads[0].startsWith("POST http://cloud.example/api/v1/account/delete/")) << proxy.heads[0].toStdString();
    // Lower-cased first, because the client may write the header name in any case.
    EXPECT_EQ(proxy.heads[0].toLower().indexOf("authorization"), -1) << proxy.heads[0].toStdString();
    // The log has to say that the token was left out, but must not contain the token itself.
    EXPECT_EQ(log.find("tok-1"), std::string::npos);
    EXPECT_NE(log.find("without the sign-in token"), std::string::npos) << log;
}
