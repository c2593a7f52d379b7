// SPDX-License-Identifier: MIT
#include "data/owner_profile_service.h"

#include "support/test_env.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
class OwnerProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(dirs.appSupport());
    }

    QString ownerFile() const { return dirs.appSupport() + QStringLiteral("/owner_profile.json"); }
    void givenOwnerFile(const QByteArray &content) const
    {
        QFile f(ownerFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray ownerFileContent() const
    {
        QFile f(ownerFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString givenKeychainWith(const char *id) const
    {
        const QString path = dirs.root() + QStringLiteral("/keychain.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("{\"owner_uuid\":\"") + id + "\"}");
        return path;
    }

    TempAppDirs dirs;
};

bool isOwnerIdForm(const QString &id)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{21}[AQgw]$"));
    return form.match(id).hasMatch();
}
} // namespace

TEST_F(OwnerProfileTest, EnsureOwnerId_FreshInstall_MakesAndStoresOneId)
{
    const QString id = runTask(OwnerProfileService().ensureOwnerId());
    EXPECT_TRUE(isOwnerIdForm(id)) << id.toStdString();
    EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"") + id.toLatin1() + "\"}");
    EXPECT_EQ(QDir(QFileInfo(ownerFile()).absolutePath()).entryList({QStringLiteral("*.tmp*")}, QDir::Files), QStringList());

    // A new run reads the same id from the file without rewriting it.
    const auto before = QFileInfo(ownerFile()).lastModified();
    OwnerProfileService::resetForTest();
    EXPECT_EQ(runTask(OwnerProfileService().ensureOwnerId()), id);
    EXPECT_EQ(QFileInfo(ownerFile()).lastModified(), before);
}

TEST_F(OwnerProfileTest, EnsureOwnerId_OverlappingCalls_OneId)
{
    auto many = []() -> QCoro::Task<QSet<QString>> {
        std::vector<QCoro::Task<QString>> tasks;
        for (int i = 0; i < 10; ++i) tasks.push_back(OwnerProfileService().ensureOwnerId());
        QSet<QString> ids;
        for (auto &t : tasks) ids.insert(co_await t);
        co_return ids;
    };
    EXPECT_EQ(runTask(many()).size(), 1);
}

TEST_F(OwnerProfileTest, EnsureOwnerId_OwnerFileCases)
{
    struct Case {
        const char *name;
        QByteArray content;
        bool keepsId;  // the stored id is yielded unchanged
    };
    const Case cases[] = {
        {"odd form kept", "{\"owner_uuid\":\"legacy id 1\"}", true},
        {"empty id", "{\"owner_uuid\":\"\"}", false},
        {"list", "[1,2]", false},
        {"not json", "{oops", false},
    };
    for (const Case &c : cases) {
        OwnerProfileService::resetForTest();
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

TEST_F(OwnerProfileTest, EnsureOwnerId_WriteFails_IdNotHandedOutAndNextCallRetries)
{
    // A folder where the owner file should be makes every write fail, even as root.
    QDir().mkpath(ownerFile());
    EXPECT_ANY_THROW(runTask(OwnerProfileService().ensureOwnerId()));
    EXPECT_ANY_THROW(runTask(OwnerProfileService().ensureOwnerId()));
    QDir(ownerFile()).removeRecursively();
    const QString id = runTask(OwnerProfileService().ensureOwnerId());
    EXPECT_EQ(ownerFileContent(), QByteArray("{\"owner_uuid\":\"") + id.toLatin1() + "\"}");
}

TEST_F(OwnerProfileTest, EnsureOwnerId_LegacyIdCannotBeCopied_StillUsed)
{
    auto keychain = std::make_shared<FileKeychain>(givenKeychainWith("KEYCHAIN-ID"));
    QDir().mkpath(ownerFile());
    EXPECT_EQ(runTask(OwnerProfileService(keychain).ensureOwnerId()), QStringLiteral("KEYCHAIN-ID"));
    OwnerProfileService::resetForTest();
    EXPECT_EQ(runTask(OwnerProfileService(keychain).ensureOwnerId()), QStringLiteral("KEYCHAIN-ID"));
}
