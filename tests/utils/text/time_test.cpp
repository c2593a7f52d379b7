// SPDX-License-Identifier: MIT
#include "utils/text/time.h"

#include <QTimeZone>
#include <gtest/gtest.h>

// Checks how instants become UTC text and back, and how the clock can be replaced. The formatting
// tests fix the digits written, the parsing table fixes which texts are accepted, and the round
// trip joins the two. The Clock tests change shared state, a pinned or moved clock, so they hand
// it back with nullopt before they end.
TEST(UtcText, FormatUtc_MillisecondInstant_ThreeFractionDigitsAndZ)
{
    const QDateTime t(QDate(2026, 3, 1), QTime(23, 30, 0, 7), QTimeZone::utc());
    EXPECT_EQ(formatUtc(t), QStringLiteral("2026-03-01T23:30:00.007Z"));
    // A local instant is written in UTC.
    EXPECT_EQ(formatUtc(t.toOffsetFromUtc(7200)), QStringLiteral("2026-03-01T23:30:00.007Z"));
}

TEST(UtcText, FormatUtcMicros_SubMillisecond_SixDigitsOnlyWhenNeeded)
{
    const std::int64_t base = QDateTime(QDate(2026, 3, 1), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(formatUtcMicros(base + 123000), QStringLiteral("2026-03-01T23:30:00.123Z"));
    EXPECT_EQ(formatUtcMicros(base + 123456), QStringLiteral("2026-03-01T23:30:00.123456Z"));
    // −1 µs lies before the epoch, so the split must round down: millisecond −1 plus 999 µs.
    // Rounding toward zero would leave a negative fraction.
    EXPECT_EQ(formatUtcMicros(-1), QStringLiteral("1969-12-31T23:59:59.999999Z"));
}

TEST(UtcText, ParseUtc_Table)
{
    struct Case {
        const char *text;
        std::optional<qint64> epochMs;
    };
    const qint64 t0 = QDateTime(QDate(2026, 3, 1), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    // Offsets are subtracted to reach UTC (01:30 at +02:00 is 23:30 the day before), and digits
    // past the millisecond do not count, so .123456 gives 123 ms.
    const Case cases[] = {
        {"2026-03-01T23:30:00.000Z", t0},
        {"2026-03-01T23:30:00Z", t0},
        {"2026-03-01T23:30:00.5Z", t0 + 500},
        {"2026-03-01T23:30:00.123456Z", t0 + 123},
        {"2026-03-02T01:30:00.000+02:00", t0},
        {"2026-03-01T21:30:00-0200", t0},
        {"2026-03-01T23:30:00.000", std::nullopt},  // no zone
        {"2026-02-30T23:30:00.000Z", std::nullopt}, // no such day
        {"2026-03-01T23:30:00.000Zjunk", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto parsed = parseUtc(QString::fromLatin1(c.text));
        // ASSERT, so that a mismatch ends the test before parsed is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.epochMs.has_value()) << c.text;
        if (c.epochMs) EXPECT_EQ(parsed->toMSecsSinceEpoch(), *c.epochMs) << c.text;
    }
}

TEST(UtcText, ParseUtc_RoundTripsFormat)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1767225600123, QTimeZone::utc());
    EXPECT_EQ(parseUtc(formatUtc(t))->toMSecsSinceEpoch(), t.toMSecsSinceEpoch());
}

TEST(ClockTest, SetNowForTest_PinsAndReleases)
{
    const QDateTime pinned(QDate(2030, 1, 2), QTime(3, 4), QTimeZone::utc());
    Clock::setNowForTest(pinned);
    EXPECT_EQ(Clock::now(), pinned);
    Clock::setNowForTest(std::nullopt);
    EXPECT_GT(Clock::now().date().year(), 2025);
}

TEST(ClockTest, VelsaNow_StartsAtTheInstantAndAdvancesInRealTime)
{
    struct Case {
        const char *value;
        bool accepted;
    };
    const Case cases[] = {{"2026-03-01T08:30:00.000Z", true}, {"2026-03-01T09:30:00+01:00", true}, {"yesterday", false}};
    for (const Case &c : cases) {
        qputenv("VELSA_NOW", c.value);
        EXPECT_EQ(Clock::applyEnvironment(), c.accepted) << c.value;
        const QDateTime now = Clock::now();
        if (c.accepted) {
            // Both accepted texts name this instant, since 09:30 at +01:00 is 08:30 UTC.
            const QDateTime start = *parseUtc(QStringLiteral("2026-03-01T08:30:00.000Z"));
            EXPECT_GE(now, start) << c.value;
            EXPECT_LT(start.msecsTo(now), 5000) << c.value;
            QDateTime later = Clock::now();
            while (later == now) later = Clock::now();  // the clock moves on by itself
            EXPECT_GT(later, now);
        } else {
            EXPECT_LT(std::abs(now.msecsTo(QDateTime::currentDateTimeUtc())), 5000) << "the system clock stays";
        }
        // Without this the rejected case would run on the clock moved by the case before it and
        // fail its comparison with system time.
        Clock::startAt(std::nullopt);
    }
    qunsetenv("VELSA_NOW");
}
