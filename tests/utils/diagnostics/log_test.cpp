// SPDX-License-Identifier: MIT
#include "utils/diagnostics/log.h"

#include <QLoggingCategory>
#include <QString>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// What the calls in `body` write to stderr, read back from a file stderr is pointed at.
template <typename Body>
std::string stderrOf(Body body)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return file.readAll().toStdString();
}

// Filter rules for the test's length; Qt's rules from the environment come back after it.
struct ScopedLogRules {
    explicit ScopedLogRules(const char *rules) { QLoggingCategory::setFilterRules(QString::fromUtf8(rules)); }
    ~ScopedLogRules() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

TEST(LogLineTest, LogLine_AnyLevel_PrintsEmojiTagMessageByteForByte)
{
    const std::string out = stderrOf([] {
        logLine("🔐", "auth", "fresh install — token store cleared");
        logLine("⚠️", "voice download", QStringLiteral("100% of \"a\\b\" %s"));
        logLine("❌", "db", std::string_view("raw \xff byte", 10));
    });
    EXPECT_EQ(out, "🔐 [auth] fresh install — token store cleared\n"
                   "⚠️ [voice download] 100% of \"a\\b\" %s\n"
                   "❌ [db] raw \xff byte\n");
}

TEST(LogLineTest, LogLine_TagOrLevelQuietedByRules_PrintsNothingForIt)
{
    EXPECT_EQ(logCategoryName("voice download"), "velsa.voice_download");
    const struct {
        const char *name;
        const char *rules;
        const char *expected;
    } cases[] = {
        {"one tag off", "velsa.auth=false", "⚠️ [db] b\nℹ️ [db] c\n☁️ [voice upload] d\n"},
        {"a tag with a space", "velsa.voice_upload.info=false", "🔐 [auth] a\n⚠️ [db] b\nℹ️ [db] c\n"},
        {"info off everywhere", "velsa.*.info=false", "⚠️ [db] b\n"},
        {"warnings of one tag off", "velsa.db.warning=false", "🔐 [auth] a\nℹ️ [db] c\n☁️ [voice upload] d\n"},
        {"everything off", "velsa.*=false", ""},
    };
    for (const auto &c : cases) {
        const ScopedLogRules rules(c.rules);
        const std::string out = stderrOf([] {
            logLine("🔐", "auth", "a");
            logLine("⚠️", "db", "b");
            logLine("ℹ️", "db", "c");
            logLine("☁️", "voice upload", "d");
        });
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(LogLineTest, LogLine_StderrToJournal_StartsEachLineWithItsPriority)
{
    qputenv("JOURNAL_STREAM", "8:12345");
    const std::string out = stderrOf([] {
        logLine("🔐", "auth", "a");
        logLine("⚠️", "db", "b");
        logLine("❌", "db", "c");
        logLine("💥", "crash", "d");
    });
    qunsetenv("JOURNAL_STREAM");
    EXPECT_EQ(out, "<6>🔐 [auth] a\n<4>⚠️ [db] b\n<3>❌ [db] c\n<3>💥 [crash] d\n");
}
