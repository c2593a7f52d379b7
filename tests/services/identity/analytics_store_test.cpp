// SPDX-License-Identifier: MIT
#include "services/identity/analytics_store.h"

#include "services/identity/auth_token_store.h"
#include "support/test_env.h"
#include "utils/text/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The ASSERT returns from this helper only, so the calling test goes on after a failure. The file
// is closed on return, so the text is on disk before a store reads it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// No value when the file cannot be opened, which lets a caller tell a missing file from its
// contents.
std::optional<Json> readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseJson(file.readAll().toStdString());
}

// The third group must start with 4 for the version and the fourth with 8, 9, a or b for the
// variant. Upper-case digits do not match.
bool isUuidV4(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return re.match(text).hasMatch();
}

// Keeps the order in which the object is walked, so the test can check the order of the fields as
// well as their names.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items()) keys.push_back(key);
    return keys;
}

} // namespace

class AnalyticsStoreTest : public ::testing::Test
{
protected:
    // Finds the damaged files that were moved away, by the state file's own name followed by
    // ".bad-" and any ending.
    static QStringList keptAside(const QString &path)
    {
        const QFileInfo info(path);
        return info.absoluteDir().entryList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
    }

    // Each number gets its own folder, so a file kept aside in one case is not counted in another.
    QString statePath(int n) const
    {
        const QString dir = dirs.appSupport() + QStringLiteral("/case%1").arg(n);
        QDir().mkpath(dir);
        return dir + QStringLiteral("/analytics_state.json");
    }
    TempAppDirs dirs;
};

TEST_F(AnalyticsStoreTest, Load_ReadsTheStateFileOrStartsOver)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;  // none: no file
        std::optional<QString> userId;   // none: a new anonymous id
        bool optOut;
        std::optional<QString> endpoint;
        QString appVersion;
        // Whether load saves the state. When false, the JSON on disk must equal what the test
        // wrote, without any fields filled in.
        bool rewritten;
        bool keptAside = false;  // unreadable: moved beside the new file, byte for byte
    };
    // A missing or null user_id falls back to install_id. With neither, a new id is made but the
    // other fields are kept. One field of the wrong type discards the whole file, so opt_out goes
    // back to false in the "user_id a number" case. Empty and blank files count as no file and are
    // not kept aside. The random bytes need an explicit length because they contain a zero byte.
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt, false, std::nullopt, "", true},
        {"empty", QByteArray(""), std::nullopt, false, std::nullopt, "", true},
        {"blank", QByteArray(" \n"), std::nullopt, false, std::nullopt, "", true},
        {"complete",
         QByteArray(R"({"version": 1, "user_id": "u1", "opt_out": true, "endpoint": "http://e/api/v1", "app_version": "1.0.0"})"),
         "u1", true, "http://e/api/v1", "1.0.0", false},
        {"install_id", QByteArray(R"({"install_id": "x"})"), "x", false, std::nullopt, "", false},
        {"null user_id", QByteArray(R"({"user_id": null, "install_id": "x", "opt_out": null})"), "x", false, std::nullopt, "", false},
        {"no id keeps the rest", QByteArray(R"({"opt_out": true, "app_version": "0.9"})"), std::nullopt, true, std::nullopt, "0.9", true},
        {"{}", QByteArray("{}"), std::nullopt, false, std::nullopt, "", true},
        {"bad JSON", QByteArray("{\"user_id\": \"u1\""), std::nullopt, false, std::nullopt, "", true, true},
        {"random bytes", QByteArray("\xde\xad\xbe\xef\x00\x01garbage", 13), std::nullopt, false, std::nullopt, "", true, true},
        {"not an object", QByteArray(R"(["u1"])"), std::nullopt, false, std::nullopt, "", true, true},
        {"user_id a number", QByteArray(R"({"user_id": 5, "opt_out": true})"), std::nullopt, false, std::nullopt, "", true, true},
        {"opt_out as text", QByteArray(R"({"user_id": "u1", "opt_out": "yes"})"), std::nullopt, false, std::nullopt, "", true, true},
        {"endpoint a number", QByteArray(R"({"user_id": "u1", "endpoint": 3, "opt_out": true})"), std::nullopt, false, std::nullopt, "", true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = statePath(++n);
        if (c.file) writeText(path, *c.file);

        AnalyticsStore store(path);
        runTask(store.load());

        // Every case ends with an id, and the checks below dereference it.
        ASSERT_TRUE(store.userId());
        if (c.userId) {
            EXPECT_EQ(*store.userId(), *c.userId);
        } else {
            EXPECT_TRUE(isUuidV4(*store.userId())) << store.userId()->toStdString();
        }
        EXPECT_EQ(store.optOut(), c.optOut);
        EXPECT_EQ(store.endpoint(), c.endpoint);
        EXPECT_EQ(store.appVersion(), c.appVersion);
        const auto written = readJson(path);
        ASSERT_TRUE(written);
        if (c.rewritten) {
            // A rewritten file holds all five fields in this order, even those that have no value.
            EXPECT_EQ(keysOf(*written), (std::vector<std::string>{"version", "user_id", "opt_out", "endpoint", "app_version"}));
            EXPECT_EQ((*written)["version"], 1);
            EXPECT_EQ((*written)["user_id"], store.userId()->toStdString());
            EXPECT_EQ((*written)["opt_out"], c.optOut);
            // None of the rewritten cases keeps an endpoint, and its absence is written as null
            // and not left out.
            EXPECT_TRUE((*written)["endpoint"].is_null());
        } else {
            EXPECT_EQ(*written, Json::parse(c.file->toStdString()));
        }
        const QStringList aside = keptAside(path);
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
        if (c.keptAside) {
            QFile kept(QFileInfo(path).absolutePath() + u'/' + aside.constFirst());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), *c.file);
        }
    }
}

// A signed-in install whose usage-event state is lost or damaged takes the account's id: a new
// anonymous id would send usage events and sync under an id the account does not own.
TEST_F(AnalyticsStoreTest, Load_LostStateWhileSignedIn_TakesTheAccountsId)
{
    QDir().mkpath(dirs.appSupport());
    // The sign-in files are written once and shared by all the cases. Only the state file differs
    // between them.
    writeText(dirs.appSupport() + QStringLiteral("/auth_install.marker"), "2026-01-01T00:00:00.000Z");
    writeText(dirs.appSupport() + QStringLiteral("/auth_store.json"),
              R"({"auth_token": "tok", "auth_email": "a@b.c", "auth_user_id": "acct-9"})");
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        bool keptAside;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty", QByteArray(""), false},
        {"{}", QByteArray("{}"), false},
        {"wrong type", QByteArray(R"({"user_id": 12345})"), true},
        {"random bytes", QByteArray("\x00\xff\x10garbage", 10), true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = statePath(++n);
        if (c.file) writeText(path, *c.file);

        // Captures the log around the load alone. The capture has to end before the checks, or
        // their own output would be swallowed with it.
        testing::internal::CaptureStderr();
        AnalyticsStore store(path);
        runTask(store.load());
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(store.userId(), QStringLiteral("acct-9"));
        // The account's id must also reach the file, or the next start would find the state lost
        // again.
        EXPECT_EQ((*readJson(path))["user_id"], "acct-9");
        EXPECT_NE(log.find("the signed-in account's id"), std::string::npos) << log;
        // Taking the account's id does not change what happens to the old file: damaged content is
        // still moved aside, while an absent, empty or {} file leaves nothing behind.
        EXPECT_EQ(keptAside(path).size(), c.keptAside ? 1 : 0);
    }
}

TEST_F(AnalyticsStoreTest, Changes_RewriteOnlyWhenTheyChangeSomething)
{
    const QString path = statePath(1);
    writeText(path, R"({"install_id": "anon"})");
    AnalyticsStore store(path);
    runTask(store.load());

    struct Step {
        const char *name;
        // A function and not a ready task, so that the change starts only after the loop has
        // removed the file.
        std::function<QCoro::Task<>()> run;
        bool writes;
    };
    // The steps share one store and build on each other. The id is still "anon" for the second
    // step, and the padded id is trimmed to "acct-1" for the rest. A blank id is ignored. An unset
    // app version equals the empty one loaded from the file, so it writes nothing.
    const Step steps[] = {
        {"adopt blank", [&] { return store.adoptUserId(QStringLiteral("   ")); }, false},
        {"adopt the same id", [&] { return store.adoptUserId(QStringLiteral("anon")); }, false},
        {"same app version", [&] { return store.setAppVersion(QString()); }, false},
        {"adopt padded", [&] { return store.adoptUserId(QStringLiteral("  acct-1 ")); }, true},
        {"new app version", [&] { return store.setAppVersion(QStringLiteral("1.0.0")); }, true},
        {"endpoint, even unchanged", [&] { return store.setEndpoint(QString()); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // With the file gone, its return is the sign that the step wrote it.
        QFile::remove(path);
        runTask(step.run());
        EXPECT_EQ(QFileInfo::exists(path), step.writes);
    }
    runTask(store.setEndpoint(QStringLiteral("  http://e/api/v1 ")));
    // The endpoint is trimmed too, and the file holds the sum of all the steps above.
    EXPECT_EQ(*readJson(path), Json::parse(R"({"version": 1, "user_id": "acct-1", "opt_out": false,
                                                "endpoint": "http://e/api/v1", "app_version": "1.0.0"})"));
}

TEST_F(AnalyticsStoreTest, Instance_ConcurrentCallersShareOneLoadedStore)
{
    AnalyticsStore *first = nullptr;
    AnalyticsStore *second = nullptr;
    // The lambda is kept in a named variable because the coroutine reaches its captures through
    // it, so it has to live until the task has finished.
    auto both = [&]() -> QCoro::Task<> {
        auto a = AnalyticsStore::instance();
        // The second request is made before the first is awaited, so it can arrive while the store
        // is still loading. Both must end up with the same pointer.
        auto b = AnalyticsStore::instance();
        first = co_await a;
        second = co_await b;
    };
    runTask(both());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->statePath(), dirs.appSupport() + "/analytics_state.json");
    // The id is already on disk when the callers get the store, so it would survive a restart from
    // that moment.
    EXPECT_EQ((*readJson(first->statePath()))["user_id"], first->userId()->toStdString());
}
