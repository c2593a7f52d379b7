// SPDX-License-Identifier: MIT
#include "services/identity/auth_token_store.h"

#include "support/test_env.h"
#include "utils/text/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace {

// Exercises the token store against real files in a temporary app folder, looking at permission
// bits, file contents and the text logged to stderr. The helpers go around the store: they plant
// files before a call and read bytes and modes after it. The fixture creates the folder before
// each test because the tests write into it directly. One test follows a save and a clear, one
// runs a table of loads with a new store and folder per case, and the last shows that a second
// load on the same store reads nothing new.
unsigned modeOf(const QString &path)
{
    struct stat info {};
    // Zero stands for a failed stat, so a missing file fails a comparison with 0600 instead of
    // passing it.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A failed assertion here returns from this helper only; the calling test runs on with the
    // failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs with the umask cleared, so only the modes the store asks for protect the files.
class ClearedUmask
{
public:
    // umask() returns the mask it replaces, which the destructor puts back so that later tests in
    // the process are not affected.
    ClearedUmask() : _old(::umask(0)) {}
    ~ClearedUmask() { ::umask(_old); }

private:
    mode_t _old;
};

} // namespace

class AuthTokenStoreTest : public ::testing::Test
{
protected:
    QString folder() const { return dirs.appSupport(); }
    void SetUp() override { QDir().mkpath(folder()); }
    TempAppDirs dirs;
};

TEST_F(AuthTokenStoreTest, Save_FileIsOwnerOnlyAndAStaleTemporaryIsReplaced)
{
    ClearedUmask umask;
    ::chmod(QFile::encodeName(folder()).constData(), 0777);
    AuthTokenStore store(folder());
    // The leftover file is made writable for everyone below. If its mode were carried into the
    // stored file, the 0600 check after the save would fail.
    writeText(store.storePath() + ".tmp", "stale");
    ::chmod(QFile::encodeName(store.storePath() + ".tmp").constData(), 0666);

    runTask(store.save(AuthSession{"ana@example.com", "t1", "acct"}));

    EXPECT_EQ(modeOf(store.storePath()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_FALSE(QFileInfo::exists(store.storePath() + ".tmp"));
    EXPECT_EQ(Json::parse(readText(store.storePath()).toStdString()),
              Json::parse(R"({"auth_email": "ana@example.com", "auth_token": "t1", "auth_user_id": "acct"})"));

    runTask(store.clear());
    EXPECT_FALSE(store.isSignedIn());
    // Clearing leaves an empty object in the file rather than removing the file, and the mode
    // stays 0600.
    EXPECT_EQ(Json::parse(readText(store.storePath()).toStdString()), Json::object());
    EXPECT_EQ(modeOf(store.storePath()), 0600u);
}

TEST_F(AuthTokenStoreTest, Load_FreshInstallRuleAndUnreadableStores)
{
    struct Case {
        const char *name;
        bool marker;
        std::optional<QByteArray> store;  // none: no file
        bool signedIn;
        std::optional<QString> userId;
        bool keptAside;   // the file is moved beside, byte for byte
        const char *log;  // a line that tells the user's state
    };
    // "other" holds a number here, and the case without a marker expects it back as the text "5".
    const QByteArray session = R"({"auth_token": "t1", "auth_email": "a@b.c", "auth_user_id": "acct", "other": 5})";
    // The length is given because the data has a zero byte at index 3, where a plain C string
    // would end.
    const QByteArray randomBytes("\x1f\x8b\x08\x00\xde\xad\xbe\xef{\"auth_token\"", 19);
    const Case cases[] = {
        {"stored session", true, session, true, "acct", false, "loaded session: signedIn=true"},
        {"no marker: an earlier install's session", false, session, false, std::nullopt, false, "fresh install"},
        {"no file", true, std::nullopt, false, std::nullopt, false, "signedIn=false"},
        {"{}", true, "{}", false, std::nullopt, false, "signedIn=false"},
        {"empty token", true, R"({"auth_token": "", "auth_user_id": "acct"})", false, "acct", false, "signedIn=false"},
        {"empty file", true, "", false, std::nullopt, false, "auth_store.json is empty — treating as signed out"},
        {"random bytes", true, randomBytes, false, std::nullopt, true,
         "auth_store.json could not be read (not JSON) — kept aside as auth_store.json.bad-"},
        {"not an object", true, R"(["t1"])", false, std::nullopt, true, "could not be read (not a JSON object)"},
        {"token of the wrong type", true, R"({"auth_token": 12345, "auth_user_id": "acct"})", false, std::nullopt, true,
         "could not be read (\"auth_token\" is not text)"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps the marker and set-aside files of one case out of the next one's
        // checks.
        const QString dir = folder() + QStringLiteral("/case%1").arg(++n);
        QDir().mkpath(dir);
        AuthTokenStore store(dir);
        if (c.marker) writeText(store.markerPath(), "2026-01-01T00:00:00.000Z");
        if (c.store) writeText(store.storePath(), *c.store);

        testing::internal::CaptureStderr();
        runTask(store.load());
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(store.isSignedIn(), c.signedIn);
        EXPECT_EQ(store.userId, c.userId);
        // Holds for the case without a marker too, so the load itself has to write it.
        EXPECT_TRUE(QFileInfo::exists(store.markerPath()));
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        const QStringList aside = QDir(dir).entryList({QStringLiteral("auth_store.json.bad-*")}, QDir::Files);
        // Stops the test on a wrong count, since constFirst() below needs a non-empty list.
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
        if (c.keptAside) {
            EXPECT_EQ(readText(dir + u'/' + aside.constFirst()), *c.store);
            EXPECT_EQ(modeOf(dir + u'/' + aside.constFirst()), 0600u);
        }
        if (!c.marker) {
            // The three keys are gone; what else the file held stays.
            EXPECT_EQ(Json::parse(readText(store.storePath()).toStdString()), Json::parse(R"({"other": "5"})"));
        }
    }
}

TEST_F(AuthTokenStoreTest, Load_RunsOncePerProcess)
{
    AuthTokenStore store(folder());
    runTask(store.load());  // fresh install: marker written, signed out
    // With the marker now present, this token would sign the user in if the second load read the
    // file.
    writeText(store.storePath(), R"({"auth_token": "t1"})");
    runTask(store.load());
    EXPECT_FALSE(store.isSignedIn());
}
