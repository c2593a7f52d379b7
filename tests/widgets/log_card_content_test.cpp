// SPDX-License-Identifier: MIT
// What the check-in card and the delta card show: heading and duration forms, chip colours,
// the reset line's title rule and the mover chips.
#include "data/repository_test_support.h"
#include "widgets/home/log_card_content.h"

#include <QTimeZone>
#include <gtest/gtest.h>

// Checks the values that the check-in card and the delta card receive as QVariantMaps: texts,
// colours, flags and spoken forms. The peer struct forwards to two underscore-prefixed static
// functions, so the duration and reset-line rules can be tried on a bare preview, while the other
// tests go through forCard and forDelta and read the map by key. Inputs are built in memory, with
// previewOf supplying the intervention previews. Tests whose texts contain clock times first fix
// the local zone, and the heading test also fixes the current time, so the results do not depend
// on the machine.
struct LogCardContentTestPeer {
    static QString durationLabel(const std::optional<InterventionPreview> &p) { return LogCardContent::_durationLabel(p); }
    static std::optional<InterventionLine> interventionLine(const std::optional<InterventionPreview> &p) { return LogCardContent::_interventionLine(p); }
};

namespace {
// Builds a preview from a duration and, when wanted, a title and a status. Without a title no
// recommendation is assigned, which is the case where interventionLine returns nothing; the status
// is passed on as given, unset included.
InterventionPreview previewOf(std::int64_t ms, std::optional<QString> title = std::nullopt, std::optional<QString> status = std::nullopt)
{
    InterventionPreview p;
    p.durationMs = ms;
    if (title) p.recommendation = InterventionRecommendation{QStringLiteral("sigh"), *title, QStringLiteral("…")};
    p.actionStatus = status;
    return p;
}
} // namespace

// The label carries its own leading separator, so it can be appended straight after the day in the
// heading. Milliseconds are cut, not rounded: 12 * 60000 + 34900 is 754900 ms, so 754 whole
// seconds, shown as 12m 34s. Zero and negative durations give no label, but 999 ms is positive and
// therefore shows 0s.
TEST(LogCardContent, DurationLabel_Forms)
{
    const struct {
        std::optional<std::int64_t> ms;
        const char *expected;
    } cases[] = {
        {std::nullopt, ""},
        {0, ""},
        {-5, ""},
        {999, "  ·  0s"},
        {42500, "  ·  42s"},
        {59999, "  ·  59s"},
        {60000, "  ·  1m 0s"},
        {192000, "  ·  3m 12s"},
        {12 * 60000 + 34900, "  ·  12m 34s"},
    };
    for (const auto &c : cases) {
        // An unset ms stands for no preview at all, which is a different input from a preview
        // whose duration is 0; both must end in an empty label.
        const auto preview = c.ms ? std::make_optional(previewOf(*c.ms)) : std::nullopt;
        // The expected text holds a middle dot outside ASCII, hence fromUtf8. The -1 only marks
        // the row without a preview in a failure message.
        EXPECT_EQ(LogCardContentTestPeer::durationLabel(preview), QString::fromUtf8(c.expected)) << c.ms.value_or(-1);
    }
}

TEST(LogCardContent, InterventionLine_TitleLosesTryAndOnlyCompletedIsTeal)
{
    const struct {
        std::optional<QString> status;
        const char *text;
        bool completed;
    } cases[] = {
        {std::nullopt, "Reset suggested · a physiological sigh", false},
        {QStringLiteral("dismissed"), "Reset suggested · a physiological sigh", false},
        {QStringLiteral("completed"), "Reset completed · a physiological sigh", true},
    };
    // The title is the same in each row, so a difference in the text or the flag can come only
    // from the status. A dismissed reset reads just like one with no status.
    for (const auto &c : cases) {
        const auto line = LogCardContentTestPeer::interventionLine(previewOf(1000, QStringLiteral("Try a physiological sigh"), c.status));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text, QString::fromUtf8(c.text));
        EXPECT_EQ(line->completed, c.completed);
    }
    // Two ways to have no line: no preview, and a preview that has a duration but no
    // recommendation.
    EXPECT_FALSE(LogCardContentTestPeer::interventionLine(std::nullopt));
    EXPECT_FALSE(LogCardContentTestPeer::interventionLine(previewOf(1000)));
}

TEST(LogCardContent, Chips_KeepOrderWithToneColours)
{
    HealthObservation o;
    o.id = 7;
    o.reportedAt = QDateTime(QDate(2026, 3, 5), QTime(14, 5), QTimeZone::utc());
    o.utcOffsetMinutes = -300;
    // Stress and Energy both point up but carry different tones, which shows that the colours
    // follow the tone and not the direction.
    const std::vector<LogMarkerChip> chips = {{"Energy", true, ChipTone::good}, {"Stress", true, ChipTone::gentle}, {"Fatigue", false, ChipTone::neutral}};
    const QVariantMap card = LogCardContent::forCard(o, chips, std::nullopt);
    const QVariantList shown = card.value("chips").toList();
    // Stops the test here on a wrong count, since the loop below indexes three entries.
    ASSERT_EQ(shown.size(), 3);
    const struct {
        const char *title;
        bool up;
        QRgb arrow, title_;
        const char *spoken;  // the arrow in words
    } expected[] = {{"Energy", true, 0x0F766E, 0x0D5F58, "Energy, up"},
                    {"Stress", true, 0xF59E0B, 0xB45309, "Stress, up"},
                    {"Fatigue", false, 0x94A3B8, 0x64748B, "Fatigue, down"}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap chip = shown[i].toMap();
        EXPECT_EQ(chip.value("title").toString(), QString::fromLatin1(expected[i].title));
        EXPECT_EQ(chip.value("isUp").toBool(), expected[i].up);
        // rgb() returns the alpha in its top byte, so an opaque 0xFF0F766E is masked to 0x0F766E
        // before it is compared.
        EXPECT_EQ(chip.value("arrowColor").value<QColor>().rgb() & 0xFFFFFF, expected[i].arrow) << i;
        EXPECT_EQ(chip.value("titleColor").value<QColor>().rgb() & 0xFFFFFF, expected[i].title_) << i;
        EXPECT_EQ(chip.value("spoken").toString(), QString::fromLatin1(expected[i].spoken));
    }
    // No preview was passed to forCard, so there is no reset to report.
    EXPECT_TRUE(card.value("resetLine").isNull());
    EXPECT_EQ(card.value("clipPath").toString(), QString());
}

TEST(LogCardContent, Heading_InTheViewersZoneWhateverTheCaptureOffset)
{
    ScopedTimeZone tz("Europe/Berlin");
    // Noon UTC on the day of the check-in, so the heading is worked out against a fixed present
    // and not the real date.
    Clock::setNowForTest(QDateTime(QDate(2026, 3, 6), QTime(12, 0), QTimeZone::utc()));
    // 04:30 UTC on 6 Mar is 05:30 on 6 Mar in Berlin (23:30 on 5 Mar at −300, where it was spoken).
    const QDateTime at(QDate(2026, 3, 6), QTime(4, 30), QTimeZone::utc());
    const struct {
        std::optional<int> offset;
        const char *time;
        const char *rest;
    } cases[] = {
        {-300, "5:30 AM", "  ·  6 Mar  ·  3m 12s"},
        {std::nullopt, "5:30 AM", "  ·  6 Mar  ·  3m 12s"},
    };
    // Both rows expect the same heading: the stored offset, set or unset, must not move the time
    // or the day.
    for (const auto &c : cases) {
        HealthObservation o;
        o.reportedAt = at;
        o.utcOffsetMinutes = c.offset;
        const QVariantMap card = LogCardContent::forCard(o, std::nullopt, previewOf(192000));
        EXPECT_EQ(card.value("time").toString(), QString::fromLatin1(c.time));
        EXPECT_EQ(card.value("dayAndDuration").toString(), QString::fromUtf8(c.rest));
        // Passing no chip list at all gives an empty list in the map.
        EXPECT_TRUE(card.value("chips").toList().isEmpty());
    }
    // The pinned time is not tied to a scope as the zone is, so it is cleared by hand for the
    // tests that follow. The loop uses only EXPECT checks, so a failed row cannot return before
    // this line.
    Clock::setNowForTest(std::nullopt);
}

TEST(TodayDeltaCardContent, ShowsTheTwoLargestMovesOrSteady)
{
    ScopedTimeZone tz("UTC");
    LogDelta delta;
    // Seven minutes past midnight covers the 12-hour form, where hour 0 is written as 12 AM.
    delta.beforeAt = QDateTime(QDate(2026, 3, 5), QTime(0, 7), QTimeZone::utc());
    delta.afterAt = QDateTime(QDate(2026, 3, 5), QTime(13, 45), QTimeZone::utc());
    // Already in falling order of size, sign ignored: 12, 9, 7, 5. The first two are the ones
    // expected as movers.
    delta.moved = {{"Stress", -12, true}, {"Energy", 9, false}, {"Fatigue", 7, false}, {"Breathing", 5, true}};
    QVariantMap shown = TodayDeltaCardContent::forDelta(delta);
    EXPECT_EQ(shown.value("beforeAt").toString(), QStringLiteral("12:07 AM"));
    EXPECT_EQ(shown.value("afterAt").toString(), QStringLiteral("1:45 PM"));
    EXPECT_FALSE(shown.value("steady").toBool());
    const QVariantList movers = shown.value("movers").toList();
    ASSERT_EQ(movers.size(), 2);
    const QVariantMap first = movers[0].toMap(), second = movers[1].toMap();
    // The text drops the minus sign, so the direction is left to isUp and to the spoken form.
    EXPECT_EQ(first.value("text").toString(), QStringLiteral("Stress  12%"));
    EXPECT_EQ(first.value("spoken").toString(), QStringLiteral("Stress, down 12"));  // the arrow is only drawn
    EXPECT_FALSE(first.value("isUp").toBool());
    // Colour follows the third field of the entry: true gives this teal pair for a move down,
    // false gives amber for Energy although it went up. QColor built from a plain RGB number is
    // opaque, so no masking is needed.
    EXPECT_EQ(first.value("fill").value<QColor>(), QColor(0xF0FDFA));
    EXPECT_EQ(first.value("border").value<QColor>(), QColor(0x99F6E4));
    EXPECT_EQ(second.value("text").toString(), QStringLiteral("Energy  9%"));
    EXPECT_EQ(second.value("spoken").toString(), QStringLiteral("Energy, up 9"));
    EXPECT_TRUE(second.value("isUp").toBool());
    EXPECT_EQ(second.value("fill").value<QColor>(), QColor(0xFEF3C7));
    EXPECT_EQ(second.value("textColor").value<QColor>(), QColor(0xB45309));

    // With nothing moved the card turns to its steady form, and the movers list is empty rather
    // than missing two entries.
    delta.moved.clear();
    shown = TodayDeltaCardContent::forDelta(delta);
    EXPECT_TRUE(shown.value("steady").toBool());
    EXPECT_TRUE(shown.value("movers").toList().isEmpty());
}
