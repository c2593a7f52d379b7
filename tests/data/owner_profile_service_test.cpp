// SPDX-License-Identifier: MIT
#include "data/owner_profile_service.h"

#include "data/app_database.h"
#include "support/test_env.h"
#include "utils/text/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// Runs ensureOwnerId() against a real owner file, an optional keychain and stored rows in a
// temporary folder, and checks both the id it yields and the bytes left on disk. Tests plant their
// inputs with the given... helpers, run the coroutine to its end through runTask, then read the
// file back. The service remembers its id beyond a single object, so a test calls resetForTest()
// before a call that must behave like a new run of the app.
class OwnerProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QFile creates a missing file but not its missing folder, so this must come before
        // givenOwnerFile() or mkpath-free writes.
        QDir().mkpath(dirs.appSupport());
    }

    QString ownerFile() const { return dirs.appSupport() + QStringLiteral("/owner_profile.json"); }
    void givenOwnerFile(const QByteArray &content) const
    {
        QFile f(ownerFile());
        // A failed ASSERT leaves only this helper, not the calling test. Closing happens when f
        // goes out of scope, so the content is on disk once the helper returns.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray ownerFileContent() const
    {
        QFile f(ownerFile());
        // A file that cannot be opened reads as empty, so a missing file and an empty one look
        // alike to the caller.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString givenKeychainWith(const char *id) const
    {
        const QString path = dirs.root() + QStringLiteral("/keychain.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The id is spliced in without escaping, so it must hold no quotes or backslashes.
        f.write(QByteArray("{\"owner_uuid\":\"") + id + "\"}");
        return path;
    }

    // A store whose check-ins carry these owner ids (only the column the lookup reads).
    void givenStoredCheckInsOf(const std::vector<std::string> &owners) const
    {
        // Case loops call this repeatedly: without the removal, CREATE TABLE would throw on the
        // second call and old rows would mix with new ones.
        QFile::remove(AppDatabase::path());
        SQLite::Database db(QFile::encodeName(AppDatabase::path()).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE health_observations (id INTEGER PRIMARY KEY, owner_id TEXT NOT NULL DEFAULT '')");
        // An empty list leaves a table without rows, which differs from having no store at all.
        for (const std::string &owner : owners) {
            SQLite::Statement insert(db, "INSERT INTO health_observations (owner_id) VALUES (?)");
            insert.bind(1, owner);
            insert.exec();
        }
    }
    QStringList keptAside() const
    {
        // Gives bare file names, so callers put the folder in front before opening or removing
        // one.
        return QDir(dirs.appSupport()).entryList({QStringLiteral("owner_profile.json.bad-*")}, QDir::Files);
    }

    TempAppDirs dirs;
};

bool isOwnerIdForm(const QString &id)
{
    // Expects 16 bytes as unpadded base64url: 21 characters carry 126 bits, and the last one
    // carries the remaining 2 bits followed by four zeros. Its value is thus 0, 16, 32 or 48,
    // which are A, Q, g and w.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{21}[AQgw]$"));
    return form.match(id).hasMatch();
}
} // namespace

TEST_F(OwnerProfileTest, EnsureOwnerId_FreshInstall_MakesAndStoresOneId)
{
    const QString id = runTask(OwnerProfileService().ensureOwnerId());
    EXPECT_TRUE(isOwnerIdForm(id)) << id.toStdString();
    // Compares exact bytes, so added whitespace or a trailing newline in the written file would
    // fail here.
    EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"") + id.toLatin1() + "\"}");
    EXPECT_EQ(QDir(QFileInfo(ownerFile()).absolutePath()).entryList({QStringLiteral("*.tmp*")}, QDir::Files), QStringList());

    // A new run reads the same id from the file without rewriting it.
    const auto before = QFileInfo(ownerFile()).lastModified();
    // Without the reset the second call could be answered from memory and would prove nothing
    // about the file.
    OwnerProfileService::resetForTest();
    EXPECT_EQ(runTask(OwnerProfileService().ensureOwnerId()), id);
    EXPECT_EQ(QFileInfo(ownerFile()).lastModified(), before);
}

TEST_F(OwnerProfileTest, EnsureOwnerId_OverlappingCalls_OneId)
{
    auto many = []() -> QCoro::Task<QSet<QString>> {
        std::vector<QCoro::Task<QString>> tasks;
        // All ten tasks are created before the first is awaited, so the calls can overlap. Each
        // service object is a temporary, so the shared id cannot come from state held in one
        // instance.
        for (int i = 0; i < 10; ++i) tasks.push_back(OwnerProfileService().ensureOwnerId());
        QSet<QString> ids;
        for (auto &t : tasks) ids.insert(co_await t);
        co_return ids;
    };
    // The set drops duplicates, so a size of 1 means all ten calls agreed.
    EXPECT_EQ(runTask(many()).size(), 1);
}

TEST_F(OwnerProfileTest, EnsureOwnerId_OwnerFileCases)
{
    struct Case {
        const char *name;
        QByteArray content;
        bool keepsId;  // the stored id is yielded unchanged
    };
    // The first id has spaces and would fail isOwnerIdForm(), yet it is kept: the form describes
    // newly made ids and is no condition on stored ones.
    const Case cases[] = {
        {"odd form kept", "{\"owner_uuid\":\"legacy id 1\"}", true},
        {"empty id", "{\"owner_uuid\":\"\"}", false},
        {"list", "[1,2]", false},
        {"not json", "{oops", false},
    };
    for (const Case &c : cases) {
        OwnerProfileService::resetForTest();
        // The cases share one folder, so files set aside by an earlier case are cleared first.
        for (const QString &name : keptAside()) QFile::remove(dirs.appSupport() + u'/' + name);
        givenOwnerFile(c.content);
        const QString id = runTask(OwnerProfileService().ensureOwnerId());
        if (c.keepsId) {
            EXPECT_EQ(id, QStringLiteral("legacy id 1")) << c.name;
            EXPECT_EQ(ownerFileContent(), c.content) << c.name;
        } else {
            EXPECT_TRUE(isOwnerIdForm(id)) << c.name;
            EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"") + id.toLatin1() + "\"}") << c.name;
        }
    }
}

TEST_F(OwnerProfileTest, EnsureOwnerId_OtherMembers_KeptAsText)
{
    givenOwnerFile("{\"theme\":\"dark\",\"count\":3}");
    const QString id = runTask(OwnerProfileService().ensureOwnerId());
    const auto json = parseJson(ownerFileContent().toStdString());
    ASSERT_TRUE(json && json->is_object());
    EXPECT_EQ((*json)["theme"], "dark");
    // The number 3 comes back as the text "3": other members survive the rewrite, but not their
    // JSON type.
    EXPECT_EQ((*json)["count"], "3");
    EXPECT_EQ((*json)["owner_uuid"], id.toStdString());
}

TEST_F(OwnerProfileTest, EnsureOwnerId_LegacyKeychainItem_CopiedOnce)
{
    auto keychain = std::make_shared<FileKeychain>(givenKeychainWith("KEYCHAIN-ID"));
    EXPECT_EQ(runTask(OwnerProfileService(keychain).ensureOwnerId()), QStringLiteral("KEYCHAIN-ID"));
    EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"KEYCHAIN-ID\"}"));
    // Later runs take it from the file, even without the keychain.
    OwnerProfileService::resetForTest();
    EXPECT_EQ(runTask(OwnerProfileService().ensureOwnerId()), QStringLiteral("KEYCHAIN-ID"));
}

// Another process creates the owner file after this one found none: its id is adopted, never
// written over (two ids would hide one process's check-ins from the other).
TEST_F(OwnerProfileTest, EnsureOwnerId_FileCreatedByAnotherProcessMeanwhile_AdoptsItsId)
{
    // The keychain is read once the file came up empty: the other process wins right then.
    struct RacingKeychain final : Keychain {
        std::function<void()> otherProcess;
        std::optional<QString> read(const QString &) override
        {
            // Runs inside read(), so the winner's file appears after the service's first look at
            // the file and before it stores an id of its own.
            otherProcess();
            return std::nullopt;
        }
    };
    auto keychain = std::make_shared<RacingKeychain>();
    keychain->otherProcess = [this] { givenOwnerFile(R"({"owner_uuid":"WINNER-ID"})"); };

    EXPECT_EQ(runTask(OwnerProfileService(keychain).ensureOwnerId()), QStringLiteral("WINNER-ID"));
    EXPECT_EQ(ownerFileContent(), QByteArray(R"({"owner_uuid":"WINNER-ID"})"));
}

TEST_F(OwnerProfileTest, EnsureOwnerId_WriteFails_IdNotHandedOutAndNextCallRetries)
{
    // A folder where the owner file should be makes every write fail, even as root.
    QDir().mkpath(ownerFile());
    EXPECT_ANY_THROW(runTask(OwnerProfileService().ensureOwnerId()));
    // The second throw shows that a failed write leaves no remembered id to hand out.
    EXPECT_ANY_THROW(runTask(OwnerProfileService().ensureOwnerId()));
    QDir(ownerFile()).removeRecursively();
    // There is no resetForTest() here on purpose: the same process must recover once the folder is
    // gone.
    const QString id = runTask(OwnerProfileService().ensureOwnerId());
    EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"") + id.toLatin1() + "\"}");
}

TEST_F(OwnerProfileTest, EnsureOwnerId_LegacyIdCannotBeCopied_StillUsed)
{
    auto keychain = std::make_shared<FileKeychain>(givenKeychainWith("KEYCHAIN-ID"));
    QDir().mkpath(ownerFile());
    // Unlike a newly made id, this one can be read from the keychain again on the next run, so a
    // failed copy does not lose it.
    EXPECT_EQ(runTask(OwnerProfileService(keychain).ensureOwnerId()), QStringLiteral("KEYCHAIN-ID"));
    OwnerProfileService::resetForTest();
    EXPECT_EQ(runTask(OwnerProfileService(keychain).ensureOwnerId()), QStringLiteral("KEYCHAIN-ID"));
}

// A damaged owner file must not hide the stored check-ins behind a new id: it is logged and kept
// aside, and the id comes back from the rows when they all carry one.
TEST_F(OwnerProfileTest, EnsureOwnerId_DamagedOrEmptyFile_RecoversTheStoredRowsOwner)
{
    struct Case {
        const char *name;
        QByteArray content;
        std::vector<std::string> rowOwners;
        bool recovered;   // the rows' one owner id is yielded; else a new id
        bool keptAside;   // the old file is kept beside, byte for byte
        const char *log;  // a line that says what happened
    };
    // The explicit length is needed because a plain C string would end at the zero byte, after ten
    // bytes. The 20 counts 19 written bytes and the literal's terminating null.
    const QByteArray randomBytes("\x89PNG\r\n\x1a\n\xff\xfe\x00\x13garbage", 20);
    // Files with nothing in them to lose ("" and {}) are not kept aside; those with unusable
    // content are. Two rows of the same owner count as one owner, while two different owners leave
    // no single id to recover.
    const Case cases[] = {
        {"empty", "", {"OLD-OWNER", "OLD-OWNER"}, true, false, "owner_profile.json is empty"},
        {"{}", "{}", {"OLD-OWNER"}, true, false, "owner id recovered from the stored check-ins"},
        {"wrong type", R"({"owner_uuid":12345})", {"OLD-OWNER"}, true, true, "\"owner_uuid\" is not text"},
        {"null id", R"({"owner_uuid":null})", {"OLD-OWNER"}, true, true, "\"owner_uuid\" is not text"},
        {"random bytes", randomBytes, {"OLD-OWNER"}, true, true, "owner_profile.json could not be read (not JSON) — kept aside as"},
        {"rows of two owners", randomBytes, {"OLD-OWNER", "OTHER"}, false, true, "belong to 2 owner ids — a new owner id is made"},
        {"no rows", randomBytes, {}, false, true, "no stored check-ins to take the owner id from"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnerProfileService::resetForTest();
        for (const QString &name : keptAside()) QFile::remove(dirs.appSupport() + u'/' + name);
        givenStoredCheckInsOf(c.rowOwners);
        givenOwnerFile(c.content);

        // Captures only the call under test, and ends before the checks so that their own messages
        // still reach the console.
        testing::internal::CaptureStderr();
        const QString id = runTask(OwnerProfileService().ensureOwnerId());
        const std::string log = testing::internal::GetCapturedStderr();

        if (c.recovered) {
            EXPECT_EQ(id, QStringLiteral("OLD-OWNER"));
        } else {
            EXPECT_TRUE(isOwnerIdForm(id)) << id.toStdString();
        }
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"") + id.toLatin1() + "\"}");
        const QStringList aside = keptAside();
        // Must be an ASSERT, since constFirst() below needs a non-empty list.
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0) << aside.join(u' ').toStdString();
        if (c.keptAside) {
            QFile kept(dirs.appSupport() + u'/' + aside.constFirst());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.content);
        }
        // The next run reads the id from the rewritten file.
        OwnerProfileService::resetForTest();
        // With no rows or rows of two owners, the stored check-ins cannot supply this id, so a
        // match proves that the file did.
        EXPECT_EQ(runTask(OwnerProfileService().ensureOwnerId()), id);
    }
}
