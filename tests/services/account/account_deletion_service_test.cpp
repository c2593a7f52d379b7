// SPDX-License-Identifier: MIT
#include "services/account/account_deletion_service.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "services/analytics/analytics_store.h"
#include "services/auth/auth_service.h"
#include "services/auth/auth_token_store.h"
#include "services/speaker/speaker_gate_service.h"
#include "support/cloud_standin_fixture.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>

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
        runTask(AppDatabase::instance().db());
        runTask(OwnerProfileService().ensureOwnerId());
    }
    void TearDown() override
    {
        CloudStandinTest::TearDown();
    }

    QString eventsId() { return runTask(AnalyticsStore::instance())->userId().value_or(QString()); }
    void signIn(const QString &token, const QString &account)
    {
        standin.seed({{"accounts", {{{"email", "a@b.c"}, {"user_id", account.toStdString()}, {"token", token.toStdString()}}}}});
        runTask(AuthTokenStore::instance().save(AuthSession{QStringLiteral("a@b.c"), token, account}));
    }
    AccountDeletionResult run() { return runTask(AccountDeletionService::instance().deleteAccount()); }
    bool databaseExists() { return QFile::exists(AppDatabase::path()); }
};

TEST_F(AccountDeletionTest, SendsEachIdInOrderWithTheBearerOnlyForTheAccount)
{
    struct Case {
        const char *name;
        bool signedIn;
        bool restored;  // the usage-events id is the account's
        std::vector<bool> bearers;
    };
    for (const Case &c : {Case{"never signed in", false, false, {false}}, Case{"restored", true, true, {true}},
                          Case{"other install's account", true, false, {false, true}}}) {
        SCOPED_TRACE(c.name);
        standin.reset();
        const QString own = eventsId();
        if (c.signedIn) {
            const QString account = c.restored ? own : QStringLiteral("acct-other");
            signIn(QStringLiteral("tok-1"), account);
        }
        // Each case wipes; the next one starts from the fresh identity.
        const AccountDeletionResult result = run();
        EXPECT_EQ(result.outcome, AccountDeletionOutcome::success);
        const Json log = requestsTo(kDelete);
        ASSERT_EQ(log.size(), c.bearers.size());
        for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i]["bearer"].get<bool>(), c.bearers[i]) << i;
        const Json deletions = standin.state()["deletions"];
        ASSERT_FALSE(deletions.empty());
        EXPECT_EQ(deletions[0]["user_id"], own.toStdString());
        if (c.bearers.size() == 2) EXPECT_EQ(deletions[1]["user_id"], "acct-other");
        EXPECT_TRUE(standin.state()["violations"].empty()) << standin.state()["violations"].dump();
        EXPECT_NE(eventsId(), own);  // a fresh identity after the wipe
        EXPECT_FALSE(AuthTokenStore::instance().isSignedIn());
        runTask(AppDatabase::instance().db());
    }
}

TEST_F(AccountDeletionTest, AFailureWipesNothingAndStopsTheRest)
{
    signIn(QStringLiteral("tok-1"), QStringLiteral("acct-other"));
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
    EXPECT_TRUE(result.message && !result.message->isEmpty());
    EXPECT_TRUE(databaseExists());
}

TEST_F(AccountDeletionTest, RefusedBearerIsRetriedOnceWithout)
{
    signIn(QStringLiteral("tok-1"), eventsId());
    standin.addFault({{"path", kDelete}, {"status", 401}});
    EXPECT_EQ(run().outcome, AccountDeletionOutcome::success);
    Json log = requestsTo(kDelete);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0]["bearer"].get<bool>());
    EXPECT_FALSE(log[1]["bearer"].get<bool>());

    // Two refusals: the second answer counts.
    standin.reset();
    runTask(AppDatabase::instance().db());
    signIn(QStringLiteral("tok-2"), eventsId());
    standin.addFault({{"path", kDelete}, {"status", 401}, {"times", 2}});
    const AccountDeletionResult result = run();
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::server);
    EXPECT_EQ(result.message, QStringLiteral("HTTP 401"));
    EXPECT_TRUE(databaseExists());
}

TEST_F(AccountDeletionTest, WipeRemovesTheListedEntriesAndKeepsTheRest)
{
    const auto put = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    };
    const QStringList gone{AppPaths::appSupportFile(QStringLiteral("analytics_outbox.jsonl")),
                           AppPaths::appSupportFile(QStringLiteral(".onboarding_done")),
                           AppPaths::appSupportFile(QStringLiteral(".coachmark_pending")),
                           AppPaths::appSupportFile(QStringLiteral(".user_email")),
                           AppPaths::appSupportFile(QStringLiteral("speaker_enroll.json")),
                           AppPaths::appSupportFile(QStringLiteral("speaker_enroll.json.tmp-1-0")),
                           AppPaths::appSupportFile(QStringLiteral("baseline_bundle.json")),
                           AppPaths::documentsFile(QStringLiteral("recordings/a.opus")),
                           AppPaths::documentsFile(QStringLiteral("voice_clips/b.wav")),
                           AppPaths::tempFile(QStringLiteral("opus_playback_cache/c.wav"))};
    const QStringList kept{AppPaths::appSupportFile(QStringLiteral("speaker_enroll_canonical_v1")),
                           AppPaths::documentsFile(QStringLiteral("other.txt"))};
    for (const QString &path : gone + kept) put(path);
    ASSERT_TRUE(runTask(SpeakerGateService::instance()->adoptVoiceprint(std::vector<double>(192, 0.1))));

    EXPECT_EQ(run().outcome, AccountDeletionOutcome::success);
    EXPECT_FALSE(SpeakerGateService::instance()->voiceprint());
    for (const QString &path : gone) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString &path : kept) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_FALSE(databaseExists());
    EXPECT_FALSE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("analytics_state.json"))));
    EXPECT_FALSE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("auth_install.marker"))));
    EXPECT_TRUE(QFile::exists(AppPaths::appSupportFile(QStringLiteral("owner_profile.json"))));
    QFile store(AppPaths::appSupportFile(QStringLiteral("auth_store.json")));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(Json::parse(store.readAll().toStdString()), Json::object());
}

TEST_F(AccountDeletionTest, NotConfiguredSendsNothing)
{
    AccountDeletionService::resetForTest();
    const AccountDeletionResult result = run();
    EXPECT_EQ(result.outcome, AccountDeletionOutcome::notConfigured);
    EXPECT_EQ(result.message, QStringLiteral("Not configured."));
    EXPECT_TRUE(requestsTo(kDelete).empty());
    EXPECT_TRUE(databaseExists());
}

} // namespace
