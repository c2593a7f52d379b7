// SPDX-License-Identifier: MIT
// "velsa-cli delete-account" while another velsa-cli restores (its page held back by the
// service): the restore ends, and neither process makes anything of the deleted install again
// (the restore, which had not opened the store yet, made a new empty one after the wipe).
#include "support/cloud_standin_fixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

class DeleteBesideRestoreTest : public CloudStandinTest
{
protected:
    Json finish(QProcess &process, std::string *err = nullptr)
    {
        EXPECT_TRUE(process.waitForFinished(120000));
        const std::string errors = process.readAllStandardError().toStdString();
        if (err) *err = errors;
        const Json out = Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
        EXPECT_FALSE(out.is_discarded()) << errors;
        return out;
    }
};

TEST_F(DeleteBesideRestoreTest, TheRestoreEnds_AndNoStoreIsMadeAfterTheWipe)
{
    // Signed in as a user does it.
    finish(*startCli({QStringLiteral("auth"), QStringLiteral("request"), QStringLiteral("a@b.c")}));
    const std::optional<std::string> code = standin.code("a@b.c");
    ASSERT_TRUE(code);
    const Json verified = finish(*startCli({QStringLiteral("auth"), QStringLiteral("verify"), QStringLiteral("a@b.c"), QString::fromStdString(*code)}));
    const std::string account = verified.value("user_id", "");
    ASSERT_FALSE(account.empty()) << verified.dump();

    standin.addFault({{"method", "GET"}, {"path", "/api/v1/sync/"}, {"delay_ms", 3000}});
    const auto restore = startCli({QStringLiteral("restore"), QString::fromStdString(account)});
    ASSERT_TRUE(pumpUntil([&] { return !requestsTo("/api/v1/sync/").empty(); }, 60000));

    std::string deleteErr, restoreErr;
    const auto deletion = startCli({QStringLiteral("delete-account")});
    const Json deleted = finish(*deletion, &deleteErr);
    const Json restored = finish(*restore, &restoreErr);

    EXPECT_EQ(deleted["outcome"], "success") << deleteErr;
    EXPECT_EQ(restored["outcome"], "failed") << restoreErr;
    EXPECT_EQ(restore->exitCode(), 1);
    QStringList left;
    for (const QString &root : {dirs.appSupport(), dirs.documents()}) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) left << it.next().mid(dirs.root().size() + 1);
    }
    left.sort();
    // What the wipe keeps, and nothing made after it.
    EXPECT_EQ(left, (QStringList{QStringLiteral("support/auth_store.json"), QStringLiteral("support/cloud.lock"),
                                 QStringLiteral("support/owner_profile.json")}))
        << restoreErr;
}

} // namespace
