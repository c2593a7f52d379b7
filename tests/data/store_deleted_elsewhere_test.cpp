// SPDX-License-Identifier: MIT
// The store this process has open, deleted or replaced under it (as another process's account
// wipe does): the store and every file of the app are refused until a new install begins, so
// nothing of the deleted install is made again; this process's own close or deletion of the
// store is no loss.
#include "data/app_database.h"
#include "data/store_error.h"

#include "services/account/install_loss.h"
#include "services/identity/account_identity.h"
#include "services/identity/analytics_store.h"
#include "support/test_env.h"
#include "utils/files/atomic_file.h"
#include "utils/files/install_presence.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <functional>

namespace {

StoreFailure failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (...) {
        return storeFailureOf(std::current_exception());
    }
    ADD_FAILURE() << "no error";
    return StoreFailure::other;
}

TEST(StoreDeletedElsewhere, GoneOrReplaced_RefusesTheStoreAndEveryFile_UntilANewInstall)
{
    struct Case {
        const char *name;
        bool replaced;  // another file now has the store's name
    };
    for (const Case c : {Case{"deleted", false}, Case{"replaced by a new store", true}}) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        SQLite::Database *connection = runTask(AppDatabase::instance().db());
        const QString store = AppDatabase::path();
        const QString bundle = AppPaths::appSupportFile(QStringLiteral("baseline_bundle.json"));
        const QString recordings = AppPaths::documentsFile(QStringLiteral("recordings"));

        ASSERT_TRUE(QFile::remove(store));
        if (c.replaced) SQLite::Database(QFile::encodeName(store).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");

        // A write that reached the old connection says so too.
        EXPECT_EQ(failureOf([&] { connection->exec("INSERT INTO sync_state (key, value) VALUES ('k', 'v')"); }), StoreFailure::deleted);
        EXPECT_EQ(failureOf([&] { runTask(AppDatabase::instance().db()); }), StoreFailure::deleted);
        EXPECT_EQ(failureOf([&] { writeFileAtomically(bundle, "{}"); }), StoreFailure::deleted);
        EXPECT_EQ(failureOf([&] { ensureOwnFolder(recordings); }), StoreFailure::deleted);
        EXPECT_EQ(QFile::exists(store), c.replaced) << "no store made in its place";
        EXPECT_FALSE(QFile::exists(bundle));
        EXPECT_FALSE(QDir(recordings).exists());

        ASSERT_TRUE(pumpUntil([] { return InstallLoss::instance().isLost(); }));
        // Asked for meanwhile (a usage event), the identity cannot be stored.
        EXPECT_EQ(failureOf([] { runTask(AccountIdentity::instance().userId()); }), StoreFailure::deleted);

        InstallLoss::instance().beginNewInstall();
        if (c.replaced) QFile::remove(store);
        EXPECT_NO_THROW(runTask(AppDatabase::instance().db()));
        EXPECT_TRUE(QFile::exists(store));
        EXPECT_NO_THROW(writeFileAtomically(bundle, "{}"));
        // The new install's identity is stored, and nothing of it is taken for a loss.
        const QString identity = runTask(AccountIdentity::instance().userId());
        EXPECT_EQ(runTask(AnalyticsStore::instance())->storedUserId(), identity);
        EXPECT_FALSE(InstallPresence::instance().lost());
        AppDatabase::instance().close();
    }
}

TEST(StoreDeletedElsewhere, ClosedOrDeletedByThisProcess_IsNoLoss)
{
    struct Case {
        const char *name;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"account wipe", [] { runTask(AppDatabase::instance().closeAndDelete()); }},
        {"closed, then removed", [] {
             AppDatabase::instance().close();
             QFile::remove(AppDatabase::path());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        runTask(AppDatabase::instance().db());
        c.remove();
        EXPECT_FALSE(InstallPresence::instance().lost());
        EXPECT_NO_THROW(runTask(AppDatabase::instance().db()));
        EXPECT_TRUE(QFile::exists(AppDatabase::path()));
        AppDatabase::instance().close();
    }
}

} // namespace
