// SPDX-License-Identifier: MIT
#include "utils/text/formatting.h"
#include "utils/diagnostics/memory_probe.h"
#include "utils/text/time.h"
#include "utils/text/uuid.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// Checks the text formatters, the memory probe's log line and the UUID generator against fixed
// strings and patterns. utc() supplies the instants, so an expectation depends on the machine's
// time zone only where a test asks for local time. Tests whose day text depends on the current
// year pin the shared Clock first and release it with nullopt at the end, because a pin left
// behind would reach later tests.
QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}
} // namespace

TEST(Formatting, FmtClock12_HourEdges)
{
    struct Case {
        int hour, minute;
        const char *expected;
    };
    const Case cases[] = {{0, 0, "12:00 AM"}, {11, 59, "11:59 AM"}, {12, 0, "12:00 PM"}, {13, 5, "1:05 PM"}, {23, 59, "11:59 PM"}};
    for (const Case &c : cases)
        EXPECT_EQ(fmtClock12(utc(2026, 5, 1, c.hour, c.minute), 0), QString::fromLatin1(c.expected)) << c.hour;
}

TEST(Formatting, AtCapture_OffsetCrossesMidnight_NextDayWallClock)
{
    // 23:30 UTC plus 120 minutes is 01:30 on 2 March, while minus 60 minutes is 22:30, still on 1
    // March.
    const QDateTime t = utc(2026, 3, 1, 23, 30);
    EXPECT_EQ(fmtClock12(t, 120), QStringLiteral("1:30 AM"));
    Clock::setNowForTest(utc(2026, 6, 1, 12, 0));
    EXPECT_EQ(fmtDayShort(t, 120), QStringLiteral("2 Mar"));
    EXPECT_EQ(fmtDayShort(t, -60), QStringLiteral("1 Mar"));
    Clock::setNowForTest(std::nullopt);
}

TEST(Formatting, AtCapture_NoOffset_DeviceLocalTime)
{
    const QDateTime t = utc(2026, 7, 4, 10, 15);
    const QDateTime local = t.toLocalTime();
    EXPECT_EQ(atCapture(t, std::nullopt).time(), local.time());
    // offsetFromUtc() is in seconds and the formatter takes minutes, hence the division: +02:00 is
    // 7200 / 60 = 120.
    EXPECT_EQ(fmtClock12(t), fmtClock12(local, local.offsetFromUtc() / 60));
}

TEST(Formatting, FmtDayShort_YearOnlyOutsideCurrentYear)
{
    Clock::setNowForTest(utc(2026, 6, 15, 12, 0));
    EXPECT_EQ(fmtDayShort(utc(2026, 3, 5, 12, 0), 0), QStringLiteral("5 Mar"));
    EXPECT_EQ(fmtDayShort(utc(2025, 12, 31, 12, 0), 0), QStringLiteral("31 Dec 2025"));
    EXPECT_EQ(fmtDayShort(utc(2024, 3, 5, 12, 0), 0), QStringLiteral("5 Mar 2024"));
    Clock::setNowForTest(std::nullopt);
}

TEST(MemoryProbeTest, FormatLine_SignOfChange)
{
    const std::int64_t mb = 1048576;
    // The current size comes first and the earlier one second: 150 − 138 gives +12.
    EXPECT_EQ(MemoryProbe::formatLine(150 * mb, 138 * mb, "startup (no models loaded)"),
              "🧠 [mem] 150 MB  (+12)  — startup (no models loaded)");
    EXPECT_EQ(MemoryProbe::formatLine(100 * mb, 120 * mb, "x"), "🧠 [mem] 100 MB  (-20)  — x");
    EXPECT_EQ(MemoryProbe::formatLine(100 * mb, 100 * mb, "x"), "🧠 [mem] 100 MB  (+0)  — x");
    // Halves round away from zero.
    EXPECT_EQ(MemoryProbe::formatLine(mb + mb / 2, 0, "x"), "🧠 [mem] 2 MB  (+2)  — x");
    EXPECT_TRUE(MemoryProbe::residentBytes().has_value());
}

TEST(Uuid, NewUuidV4_FormVersionVariant)
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newUuidV4();
        ASSERT_EQ(id.size(), 36);
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A set drops duplicates, so 200 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 200);
}
