// SPDX-License-Identifier: MIT
#include "utils/diagnostics/log.h"

#include "support/log_rules.h"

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
    // Text still buffered from before has to leave now, or it would land in the file and be taken
    // for output of `body`.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    body();
    // Flushed while the descriptor still points at the file; after the second dup2 any buffered
    // text would go to the real stderr.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the file, so the writes left it at the end;
    // without the rewind there would be nothing to read.
    file.seek(0);
    return file.readAll().toStdString();
}

} // namespace

TEST(LogLineTest, LogLine_AnyLevel_PrintsEmojiTagMessageByteForByte)
{
    const std::string out = stderrOf([] {
        logInfo("🔐", "auth", "fresh install — token store cleared");
        // The percent signs, quotes and backslash must come out as they are, which fails if the
        // message is ever used as a format string.
        logWarning("⚠️", "voice download", QStringLiteral("100% of \"a\\b\" %s"));
        // The length covers all ten bytes, and 0xff is not valid UTF-8: a detour through QString
        // would replace it.
        logCritical("❌", "db", std::string_view("raw \xff byte", 10));
        logDebug("🧠", "mem", std::string("150 MB  (+12)  — x"));
    });
    EXPECT_EQ(out, "🔐 [auth] fresh install — token store cleared\n"
                   "⚠️ [voice download] 100% of \"a\\b\" %s\n"
                   "❌ [db] raw \xff byte\n"
                   "🧠 [mem] 150 MB  (+12)  — x\n");
}

// The level is the call's, whatever the emoji: a "☁️" line of dropped data stays under
// "*.info=false", an "⚠️" line of routine state goes with the info lines. Each level is a rule
// of its own (Qt's): debug lines stay under "*.info=false".
TEST(LogLineTest, LogLine_TagOrLevelQuietedByRules_PrintsNothingForIt)
{
    EXPECT_EQ(logCategoryName("voice download"), "velsa.voice_download");
    // Five fixed calls run under each rule set. With "*.info=false", b and e go because both are
    // logInfo calls, while a (debug), c (warning) and d (critical) remain.
    const struct {
        const char *name;
        const char *rules;
        const char *expected;
    } cases[] = {
        {"nothing off", "", "🧠 [mem] a\n⚠️ [db] b\n☁️ [sync] c\n❌ [app] d\n🎧 [voice upload] e\n"},
        {"one tag off", "velsa.mem=false", "⚠️ [db] b\n☁️ [sync] c\n❌ [app] d\n🎧 [voice upload] e\n"},
        {"a tag with a space", "velsa.voice_upload.info=false", "🧠 [mem] a\n⚠️ [db] b\n☁️ [sync] c\n❌ [app] d\n"},
        {"debug off everywhere", "*.debug=false", "⚠️ [db] b\n☁️ [sync] c\n❌ [app] d\n🎧 [voice upload] e\n"},
        {"info off everywhere", "*.info=false", "🧠 [mem] a\n☁️ [sync] c\n❌ [app] d\n"},
        {"only warnings and errors", "velsa.*.debug=false\nvelsa.*.info=false", "☁️ [sync] c\n❌ [app] d\n"},
        {"warnings off", "velsa.*.warning=false", "🧠 [mem] a\n⚠️ [db] b\n❌ [app] d\n🎧 [voice upload] e\n"},
        {"everything off", "velsa.*=false", ""},
    };
    for (const auto &c : cases) {
        const ScopedLogRules rules(c.rules);
        const std::string out = stderrOf([] {
            logDebug("🧠", "mem", "a");
            logInfo("⚠️", "db", "b");
            logWarning("☁️", "sync", "c");
            logCritical("❌", "app", "d");
            logInfo("🎧", "voice upload", "e");
        });
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(LogLineTest, LogLine_StderrToJournal_StartsEachLineWithItsLevelsPriority)
{
    qputenv("JOURNAL_STREAM", "8:12345");
    const std::string out = stderrOf([] {
        logDebug("🧠", "mem", "a");
        logInfo("⚠️", "db", "b");
        logWarning("☁️", "sync", "c");
        logCritical("💥", "crash", "d");
    });
    // Unset before the check, so tests that run later in this process don't inherit the journal
    // prefixes.
    qunsetenv("JOURNAL_STREAM");
    // The digits are syslog priorities: 7 debug, 6 info, 4 warning, 3 error. A critical line goes
    // out as 3.
    EXPECT_EQ(out, "<7>🧠 [mem] a\n<6>⚠️ [db] b\n<4>☁️ [sync] c\n<3>💥 [crash] d\n");
}
