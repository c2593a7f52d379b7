// SPDX-License-Identifier: MIT
#include "utils/files/state_file.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Puts chosen text into state.json and checks what StateFile returns, what it logs and what is
// left on disk. given() plants the text, file() builds a new StateFile on the same path at each
// call, and aside() lists the copies moved out of the way. An unreadable file leaves its place
// under a new name, so the absence of the original is part of the expected result. SetUp() makes
// the folder, which given() relies on.
class StateFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dirs.appSupport())); }

    QString path() const { return dirs.appSupport() + QStringLiteral("/state.json"); }
    StateFile file() const { return StateFile(path(), "🧪", "test", QStringLiteral("defaults used")); }
    void given(const QByteArray &text) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QStringList aside() const { return QDir(dirs.appSupport()).entryList({QStringLiteral("state.json.bad-*")}, QDir::Files); }
    static unsigned modeOf(const QString &path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    TempAppDirs dirs;
};
} // namespace

TEST_F(StateFileTest, Read_UnreadableIsLoggedAndKeptAsideOnceEach)
{
    using Status = StateFile::Status;
    struct Case {
        const char *name;
        std::optional<QByteArray> content;
        Status status;
        const char *log;  // empty: nothing logged
    };
    // Blank text counts as empty and stays in place; only unreadable content is moved. The 200
    // nested brackets are balanced, yet must be refused for their depth.
    const Case cases[] = {
        {"missing", std::nullopt, Status::missing, ""},
        {"object", R"({"a":1})", Status::object, ""},
        {"empty", "  \n", Status::empty, "🧪 [test] state.json is empty — defaults used"},
        {"not JSON", "{\"a\":", Status::unreadable, "🧪 [test] state.json could not be read (not JSON) — kept aside as state.json.bad-"},
        {"not an object", "[1]", Status::unreadable, "could not be read (not a JSON object)"},
        {"nested too deep", QByteArray(200, '[') + QByteArray(200, ']'), Status::unreadable, "(not JSON)"},
    };
    int asideBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without state.json, but the copies kept aside stay, which is why they
        // are counted against the previous case.
        QFile::remove(path());
        if (c.content) given(*c.content);
        testing::internal::CaptureStderr();
        const StateFile::Contents contents = file().read();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(contents.status, c.status);
        if (*c.log) {
            // Only a part of the line is compared, because the end of the kept-aside name varies.
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_TRUE(log.empty()) << log;
        }
        const bool keptAside = c.status == Status::unreadable;
        // Several files kept aside within one second get names of their own.
        ASSERT_EQ(aside().size(), asideBefore + (keptAside ? 1 : 0));
        asideBefore = int(aside().size());
        // The file remains only if it was planted and not moved: true for the blank text, false
        // for "[1]" and for the missing file.
        EXPECT_EQ(QFile::exists(path()), c.content && !keptAside);
    }
    // Three cases are unreadable, so three copies are checked here.
    for (const QString &name : aside()) EXPECT_EQ(modeOf(dirs.appSupport() + u'/' + name), 0600u) << name.toStdString();
}

TEST_F(StateFileTest, TextMap_ValuesAsTextAndAWrongTypedKeyIsUnreadable)
{
    given(R"({"name":"x","count":3,"flag":true})");
    // Only the listed key has to be text; the number and the boolean are converted.
    const QMap<QString, QString> map = file().readTextMap({"name"});
    EXPECT_EQ(map, (QMap<QString, QString>{{"name", "x"}, {"count", "3"}, {"flag", "true"}}));

    given(R"({"name":5,"count":3})");
    // One listed key of the wrong type discards the whole map, so the valid count is not returned
    // either.
    EXPECT_TRUE(file().readTextMap({"name"}).isEmpty());
    EXPECT_EQ(aside().size(), 1);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(StateFileTest, Write_ReplacesAWiderFileWithAnOwnerOnlyOne)
{
    given("{}");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0666), 0);
    const mode_t old = ::umask(0);
    // The umask is cleared around this call alone, so 0600 can only come from the write itself.
    file().writeTextMap({{"k", "v"}});
    ::umask(old);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(file().readTextMap({"k"}), (QMap<QString, QString>{{"k", "v"}}));
    // No temporary file may remain beside the finished one.
    EXPECT_TRUE(QDir(dirs.appSupport()).entryList({QStringLiteral("state.json.tmp*")}, QDir::Files | QDir::Hidden).isEmpty());
}
