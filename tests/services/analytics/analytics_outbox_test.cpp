// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_event.h"
#include "services/analytics/analytics_outbox.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks how analytics events turn into JSON and back, and how the outbox keeps them as lines of a
// file. The helpers build events with fixed fields and read or write that file directly, so a test
// can lay out damaged or very long queues and compare what is left. Outbox calls are tasks, and
// runTask waits for one before the file is looked at; the last test starts several without waiting
// to check their order.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items()) keys.push_back(key);
    return keys;
}

// An event created at this many milliseconds after the epoch.
AnalyticsEvent eventAt(std::int64_t epochMs, const QString &id)
{
    AnalyticsEvent e;
    e.id = id;
    e.userId = QStringLiteral("u1");
    e.event = QStringLiteral("tab_opened");
    e.eventDatetime = e.createdAt = MicroInstant(std::chrono::milliseconds(epochMs));
    e.appVersion = QStringLiteral("1.0.0");
    e.platform = AnalyticsEvent::currentPlatform();
    return e;
}

QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // A file that ends in a line break splits into one extra empty piece. Dropping it makes the
    // size the number of lines, while an unfinished last line still counts.
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

// ASSERT_TRUE returns only from this helper, so after a failed open the calling test runs on. The
// file closes on return, which puts the text on disk before an outbox opens it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class AnalyticsOutboxTest : public ::testing::Test
{
protected:
    void SetUp() override { QDir().mkpath(dirs.appSupport()); }
    QString path() const { return dirs.appSupport() + QStringLiteral("/analytics_outbox.jsonl"); }
    TempAppDirs dirs;
};

} // namespace

TEST(AnalyticsEventTest, ToJson_KeysInOrderAndTimeForms)
{
    AnalyticsEvent e = eventAt(0, QStringLiteral("e1"));
    e.sessionId = QStringLiteral("s1");
    e.tier = AnalyticsTier::reliability;
    e.props = Json{{"tab", "home"}};
    const Json json = e.toJson();
    // The order is compared, not only the set: user_id, session_id, event is not alphabetical, so
    // Json has to keep keys as they were inserted.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"id", "user_id", "session_id", "event", "tier", "event_datetime",
                                                      "created_at", "app_version", "platform", "props"}));
    EXPECT_EQ(json["tier"], "reliability");
    EXPECT_EQ(json["platform"], "macos");

    // Local wall-clock text with no zone; microseconds only when not zero.
    const MicroInstant local = *parseIsoInstant("2026-03-01T09:05:07.123");
    e.eventDatetime = local;
    e.createdAt = local + std::chrono::microseconds(456);
    e.sessionId.reset();
    const Json plain = e.toJson();
    EXPECT_EQ(plain["event_datetime"], "2026-03-01T09:05:07.123");
    EXPECT_EQ(plain["created_at"], "2026-03-01T09:05:07.123456");
    EXPECT_FALSE(plain.contains("session_id"));
    const auto back = AnalyticsEvent::fromJson(plain);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->createdAt, e.createdAt);
    EXPECT_EQ(back->props, e.props);
}

TEST(AnalyticsEventTest, FromJson_FallbacksAndFailures)
{
    // The only time here is ts: it fills event_datetime, and created_at in turn takes the event
    // time. Missing tier and props become engagement and an empty object.
    const Json old = Json{{"id", "a"}, {"user_id", ""}, {"event", "app_open"}, {"ts", "2026-03-01T10:00:00.000"}};
    const auto decoded = AnalyticsEvent::fromJson(old);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->eventDatetime, *parseIsoInstant("2026-03-01T10:00:00.000"));
    EXPECT_EQ(decoded->createdAt, decoded->eventDatetime);
    EXPECT_EQ(decoded->tier, AnalyticsTier::engagement);
    EXPECT_EQ(decoded->platform, "macos");
    EXPECT_EQ(decoded->props, Json::object());

    // Each row spoils one thing in a line that would otherwise decode. A missing created_at is
    // filled in, as above, but an unreadable one rejects the line.
    const struct {
        const char *why;
        Json line;
    } broken[] = {
        {"no id", Json{{"user_id", ""}, {"event", "x"}, {"event_datetime", "2026-03-01T10:00:00.000"}}},
        {"id not text", Json{{"id", 1}, {"user_id", ""}, {"event", "x"}, {"event_datetime", "2026-03-01T10:00:00.000"}}},
        {"no time", Json{{"id", "a"}, {"user_id", ""}, {"event", "x"}}},
        {"bad time", Json{{"id", "a"}, {"user_id", ""}, {"event", "x"}, {"event_datetime", "yesterday"}}},
        {"bad created_at", Json{{"id", "a"}, {"user_id", ""}, {"event", "x"}, {"event_datetime", "2026-03-01T10:00:00.000"}, {"created_at", "later"}}},
    };
    for (const auto &c : broken) EXPECT_FALSE(AnalyticsEvent::fromJson(c.line)) << c.why;
}

TEST_F(AnalyticsOutboxTest, Enqueue_TrimsOnlyPast500OnAMultipleOf32)
{
    // Trimming needs both more than 500 lines after the append and a creation millisecond
    // divisible by 32, and then keeps the newest 250. At 32001 ms the remainder is 1, so all 501
    // lines stay.
    const struct {
        int before;       // lines already queued
        std::int64_t ms;  // creation millisecond of the appended event
        int after;
    } cases[] = {
        {500, 32 * 1000, 250},      // 501 lines, divisible by 32: trimmed
        {499, 32 * 1000, 500},      // 500 lines: not past the bound
        {500, 32 * 1000 + 1, 501},  // not divisible by 32
        {600, 64, 250},
    };
    for (const auto &c : cases) {
        QByteArray text;
        for (int i = 0; i < c.before; ++i) text += QByteArray::fromStdString(eventAt(1, QStringLiteral("old%1").arg(i)).toJson().dump()) + '\n';
        writeText(path(), text);
        AnalyticsOutbox outbox(path());
        runTask(outbox.enqueue(eventAt(c.ms, QStringLiteral("new"))));
        const QList<QByteArray> lines = linesOf(path());
        ASSERT_EQ(lines.size(), c.after) << c.before << " lines, ms " << c.ms;
        EXPECT_TRUE(lines.constLast().contains("\"new\""));
        // The 250 kept lines are the new event and the last 249 old ones. From 500 old lines,
        // numbered 0 to 499, the first one left is 500 - 249 = old251.
        if (c.after == 250) EXPECT_TRUE(lines.constFirst().contains(QStringLiteral("\"old%1\"").arg(c.before - 249).toUtf8()));
    }
}

TEST_F(AnalyticsOutboxTest, SnapshotAndAck_SkipBrokenLines)
{
    const QByteArray a = QByteArray::fromStdString(eventAt(5, QStringLiteral("a")).toJson().dump());
    const QByteArray b = QByteArray::fromStdString(eventAt(6, QStringLiteral("b")).toJson().dump());
    // Six lines: two are blank and not counted, two hold events, and two count as broken, the
    // cut-off object and the array, which is valid JSON but not an event.
    writeText(path(), a + "\n\n   \n{\"id\": \"x\", broken\n" + b + "\n[1,2]\n");
    AnalyticsOutbox outbox(path());
    testing::internal::CaptureStderr();
    const auto events = runTask(outbox.snapshot());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("analytics_outbox.jsonl: 2 broken line(s) skipped"), std::string::npos) << log;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "a");
    EXPECT_EQ(events[1].id, "b");

    runTask(outbox.ack({QStringLiteral("a")}));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The ack rewrites the file with the remaining events only, so blank and broken lines go as
    // well.
    EXPECT_EQ(file.readAll(), b + "\n");

    runTask(outbox.ack({QStringLiteral("b")}));
    EXPECT_TRUE(runTask(outbox.snapshot()).empty());
    // QFileInfo reports 0 for an absent file too, so this holds whether the file is emptied or
    // removed.
    EXPECT_EQ(QFileInfo(path()).size(), 0);
}

// A last line without its line break (torn, or garbage) must not swallow the next event.
TEST_F(AnalyticsOutboxTest, Enqueue_AfterABrokenLastLine_StartsOnANewLine)
{
    const QByteArray a = QByteArray::fromStdString(eventAt(5, QStringLiteral("a")).toJson().dump());
    // The second tail starts with a zero byte, where a plain C string would end, so its length of
    // 10 is given.
    for (const QByteArray &tail : {QByteArray("{\"id\": \"torn"), QByteArray("\x00\xff garbage", 10), a.left(a.size() / 2)}) {
        SCOPED_TRACE(tail.toStdString());
        writeText(path(), a + "\n" + tail);
        AnalyticsOutbox outbox(path());
        runTask(outbox.enqueue(eventAt(7, QStringLiteral("b"))));
        runTask(outbox.enqueue(eventAt(9, QStringLiteral("c"))));

        std::vector<QString> ids;
        for (const AnalyticsEvent &e : runTask(outbox.snapshot())) ids.push_back(e.id);
        EXPECT_EQ(ids, (std::vector<QString>{"a", "b", "c"}));
        const QList<QByteArray> lines = linesOf(path());
        // These are a, the tail, b and c: the first append adds the missing line break, the second
        // finds one and adds no blank line. The tail stays in the file byte for byte.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[1], tail);
    }
}

TEST_F(AnalyticsOutboxTest, Operations_RunInCallOrder_AMissingFileIsEmpty)
{
    AnalyticsOutbox outbox(path());
    EXPECT_TRUE(runTask(outbox.snapshot()).empty());
    runTask(outbox.ack({QStringLiteral("nothing")}));
    EXPECT_FALSE(QFile::exists(path()));

    // Started without waiting: the snapshot still sees both appends and the ack between them.
    auto first = outbox.enqueue(eventAt(1, QStringLiteral("a")));
    // Run too early, this ack would find no a, and the snapshot would then hold two events. Only
    // the snapshot is waited for, so the order has to come from the outbox.
    auto dropped = outbox.ack({QStringLiteral("a")});
    auto second = outbox.enqueue(eventAt(2, QStringLiteral("b")));
    const auto events = runTask(outbox.snapshot());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "b");
}
